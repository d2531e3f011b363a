#pragma once

// The advice rules, one function each, grouped by the area of the report they
// look at. Each adds at most one advice to ctx.advice; ComputeAdvice runs them
// in one fixed order.

#include <cstdint>
#include <string>
#include <utility>

#include "report/advice/advice.h"
#include "report/context.h"
#include "report/histograms.h"

namespace tarv::advice_rules {

inline AdviceValue CountValue(const char* key, uint64_t n) { return AdviceValue{key, n}; }
inline AdviceValue ShareValue(const char* key, double share) { return AdviceValue{key, share}; }
inline AdviceValue TextValue(const char* key, std::string text) { return AdviceValue{key, std::move(text)}; }

// Appends "longestMinutes" and "longestFrom" of the longest of `runs` (the
// first of equal length); nothing for an empty list.
void AppendLongestRun(const ReportContext& ctx, const std::vector<MinuteRun>& runs,
                      std::vector<AdviceValue>& values);

// Errors: status codes, failing URLs, broken links, concentration.
void ServerErrorRate(ReportContext& ctx);
void FailingUrl(ReportContext& ctx);
void GatewayTimeout(ReportContext& ctx);
void BrokenLinks(ReportContext& ctx);
void ConcentratedClient(ReportContext& ctx);
void OneAgent(ReportContext& ctx);

// Requests HTTP.sys refused or dropped before a site saw them.
void HttpSysServiceUnavailable(ReportContext& ctx);
void AppPoolAbandoned(ReportContext& ctx);
void HttpSysParseRejections(ReportContext& ctx);

// Performance: percentiles, long requests, time hogs, disconnects.
void P95High(ReportContext& ctx);
void LongRequests(ReportContext& ctx);
void UrlDominatesTime(ReportContext& ctx);
void SlowByClientNetwork(ReportContext& ctx);

// Latency by hour: over the hours of the day, and against earlier days.
void SlowerOverTime(ReportContext& ctx);
void SlowerThanUsual(ReportContext& ctx);

// Server nodes.
void UnbalancedNodes(ReportContext& ctx);
void ServerSlower(ReportContext& ctx);

// Availability, traffic, clients, caching and bandwidth.
void BadMinutes(ReportContext& ctx);
void ClientsGaveUp(ReportContext& ctx);
void PlainHttp(ReportContext& ctx);
void LowCacheRevalidation(ReportContext& ctx);
void LoadBalancerWithoutXff(ReportContext& ctx);
void CompressionCandidates(ReportContext& ctx);

// Security.
void AttackPatterns(ReportContext& ctx);
void SensitiveFiles(ReportContext& ctx);
void Scanners(ReportContext& ctx);
void LoginAttack(ReportContext& ctx);
void CardNumbers(ReportContext& ctx);
void SecretsInQuery(ReportContext& ctx);
void HighRate(ReportContext& ctx);
void ScannerAgents(ReportContext& ctx);
void UnusualMethods(ReportContext& ctx);

// The agents' server context: application pool failures and certificates.
// `now` is Unix seconds.
void AppPoolFailures(ReportContext& ctx);
void Certificates(ReportContext& ctx, int64_t now);

// Logging: fields, bad lines, clocks and gaps.
void MissingResponseTime(ReportContext& ctx);
void MissingFields(ReportContext& ctx);
void BadLines(ReportContext& ctx);
void OutOfOrder(ReportContext& ctx);
void SkewedClocks(ReportContext& ctx);
void Gaps(ReportContext& ctx);

}  // namespace tarv::advice_rules
