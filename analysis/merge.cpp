#include <limits>

#include "analysis/analysis.h"

namespace tarv {
namespace {

template <typename Payload>
void MergeTable(FlatTable<Payload>& target, const FlatTable<Payload>& part) {
  for (const auto& entry : part) MergePayload(target.FindOrAdd(entry.hash, entry.key), entry.payload);
}

template <typename T>
void AddElements(std::vector<T>& target, const std::vector<T>& part) {
  size_t n = target.size() < part.size() ? target.size() : part.size();
  for (size_t i = 0; i < n; ++i) target[i] += part[i];
}

void MergeDay(DayStats& target, const DayStats& part) {
  AddElements(target.statusMinutes, part.statusMinutes);
  AddElements(target.bytesOutMinutes, part.bytesOutMinutes);
  AddElements(target.bytesInMinutes, part.bytesInMinutes);
  size_t minutes = target.latencyMinutes.size() < part.latencyMinutes.size() ? target.latencyMinutes.size()
                                                                             : part.latencyMinutes.size();
  for (size_t m = 0; m < minutes; ++m) {
    for (int b = 0; b < kMinuteBuckets; ++b) target.latencyMinutes[m][b] += part.latencyMinutes[m][b];
  }
  AddElements(target.requestsPerSecond, part.requestsPerSecond);
  AddElements(target.concurrencyDeltas, part.concurrencyDeltas);
  size_t registers = target.hourRegisters.size() < part.hourRegisters.size() ? target.hourRegisters.size()
                                                                             : part.hourRegisters.size();
  MaxRegisters(target.hourRegisters.data(), part.hourRegisters.data(), registers);
  HllMerge(target.clientSketch, part.clientSketch);
  MergeTable(target.nodeMinutes, part.nodeMinutes);
}

void MergeDays(Analysis& target, const Analysis& part) {
  for (const DayStats& day : part.days) {
    size_t i = 0;
    while (i < target.days.size() && target.days[i].date != day.date) ++i;
    if (i == target.days.size()) {
      target.days.push_back(day);
    } else {
      MergeDay(target.days[i], day);
    }
  }
}

}  // namespace

void MergeAnalysis(Analysis& target, const Analysis& part) {
  FlushFieldPresence(target);

  target.outsideWindow += part.outsideWindow;
  target.lines += part.lines;
  target.badLines += part.badLines;
  target.fieldsDirectives += part.fieldsDirectives;
  target.linesRead += part.linesRead;

  MergeSamplesAndHits(target, part);

  target.outOfOrder += part.outOfOrder;
  target.timeTakenSum += part.timeTakenSum;
  target.timeTakenCount += part.timeTakenCount;
  target.bytesOutSum += part.bytesOutSum;
  target.bytesOutCount += part.bytesOutCount;
  target.bytesInSum += part.bytesInSum;
  target.bytesInCount += part.bytesInCount;
  target.attackRequests += part.attackRequests;
  target.cardRequests += part.cardRequests;
  target.secretRequests += part.secretRequests;
  target.sensitiveRequests += part.sensitiveRequests;
  target.sensitiveServed += part.sensitiveServed;
  target.adminRequests += part.adminRequests;
  target.attackSql += part.attackSql;
  target.attackScript += part.attackScript;
  target.attackTraversal += part.attackTraversal;
  target.attackCommand += part.attackCommand;
  for (int f = 0; f < kFieldCount; ++f) target.fieldCounts[f] += part.fieldCounts[f];

  // The part's own run of field presence that it has not flushed yet.
  for (int b = 0; b < kFieldCount; ++b) {
    if (part.presenceMask & (1u << b)) target.fieldCounts[b] += part.presencePending;
  }

  for (int m = 0; m < kMethodCount; ++m) target.methodCounts[m] += part.methodCounts[m];
  AddElements(target.statusCounts, part.statusCounts);
  AddElements(target.responseTimes, part.responseTimes);

  MergeDays(target, part);

  MergeTable(target.endpoints, part.endpoints);
  MergeTable(target.endpointDays, part.endpointDays);
  MergeTable(target.clients, part.clients);
  MergeTable(target.clientRisk, part.clientRisk);
  MergeTable(target.userAgents, part.userAgents);
  MergeTable(target.referrerHosts, part.referrerHosts);
  MergeTable(target.referrerLinks, part.referrerLinks);
  MergeTable(target.brokenLinks, part.brokenLinks);
  MergeTable(target.queryParameters, part.queryParameters);
  MergeTable(target.campaigns, part.campaigns);
  MergeTable(target.secretParameters, part.secretParameters);
  MergeTable(target.secretValues, part.secretValues);
  MergeTable(target.cardEndpoints, part.cardEndpoints);
  MergeTable(target.cardNumbers, part.cardNumbers);
  MergeTable(target.ports, part.ports);
  MergeTable(target.protocolVersions, part.protocolVersions);
  MergeTable(target.attacks, part.attacks);
  MergeTable(target.users, part.users);
  MergeTable(target.fileTypes, part.fileTypes);
  MergeTable(target.statusCombos, part.statusCombos);
  MergeTable(target.nodes, part.nodes);
  MergeTable(target.sites, part.sites);
  MergeTable(target.hosts, part.hosts);

  HllMerge(target.clientSketch, part.clientSketch);
  HllMerge(target.sessionSketch, part.sessionSketch);

  MergeHttpErrStats(target.httpErr, part.httpErr);

  target.fileNodes.insert(target.fileNodes.end(), part.fileNodes.begin(), part.fileNodes.end());

  ClearAnalysisCaches(target);
}

}  // namespace tarv
