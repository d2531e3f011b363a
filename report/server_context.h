#pragma once

// The agents' server context that a report input carries: clock skews, server
// events, certificates and worker-process series of the machines whose logs
// are reported. The agent and the server fill them; the report passes them on
// unchanged to the advice rules and the chapter writers.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv {

struct ClockSkew {
  std::string machine;
  int64_t skewSeconds = 0;  // positive: the agent's clock is ahead of the server's
};

struct ReportServerEvent {
  int64_t time = 0;  // Unix seconds
  std::string machine;
  std::string kind;  // "deploy", "recycle", "rapidFail", ...
  std::string appPool;
  std::string site;
  std::string detail;
  int64_t count = 0;
};

struct ReportCertificate {
  std::string machine;
  std::string binding;
  std::string subject;
  std::string error;     // empty when the certificate could be read
  int64_t notAfter = 0;  // Unix seconds
};

// Per-minute figures of one application pool on one day; a negative value is
// a minute without a sample.
struct ReportWorkerSeries {
  std::string machine;
  std::string site;
  std::string appPool;
  std::string day;  // the day of the context that holds the series
  std::vector<int32_t> cpuPermille;
  std::vector<int32_t> memoryMb;
};

}  // namespace tarv
