// Compiles the input as a query and matches it against a few fixed records;
// reads the same bytes as a time bound and as a duration.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logs/query/query.h"

namespace {

tarv::Slice S(std::string_view text) { return {text.data(), text.size()}; }

struct Records {
  tarv::LogRecord all[3];

  Records() {
    tarv::LogRecord& web = all[0];
    web.date = 20260912;
    web.time = 25230;
    web.status = 200;
    web.substatus = 0;
    web.win32Status = 0;
    web.method = tarv::kMethodGet;
    web.hasTimeTaken = 1;
    web.timeTaken = 120;
    web.uriStem = S("/api/users");
    web.uriQuery = S("id=5&Token=abc");
    web.clientIp = S("192.168.0.5");
    web.forwardedFor = S("10.1.200.3");
    web.client = S("10.1.200.3");
    web.userAgent = S("Mozilla/5.0+(compatible;+Googlebot/2.1)");
    web.referer = S("https://www.Example.com/start");
    web.userName = S("CORP\\alice");
    web.host = S("shop.example.com");
    web.line = S("2026-09-12 07:00:30 GET /api/users id=5&Token=abc 443 CORP\\alice 192.168.0.5 200 0 0 120");

    tarv::LogRecord& error = all[1];
    error.date = 20260913;
    error.time = 86399;
    error.status = 503;
    error.substatus = 19;
    error.win32Status = 64;
    error.method = tarv::kMethodOther;
    error.uriStem = S("/Account/Login");
    error.clientIp = S("fe80::1");
    error.client = S("fe80::1");
    error.userAgent = S("curl/8.0");
    error.line = S("::1 - - [13/Sep/2026:23:59:59 +0000] \"PROPFIND /Account/Login HTTP/1.1\" 503 0");

    // all[2] keeps the empty values of a line that carried nothing.
  }
};

const Records& FixedRecords() {
  static const Records records;
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  tarv::Query query;
  std::string error;
  if (tarv::ParseQuery(text, query, error)) {
    if (query.terms.empty()) std::abort();
    for (const tarv::LogRecord& record : FixedRecords().all) tarv::MatchQuery(query, record);
  } else if (error.empty()) {
    std::abort();
  }

  // A refused text leaves the output as it was.
  for (bool isEnd : {false, true}) {
    int64_t seconds = INT64_MIN;
    if (!tarv::ParseTimeBound(text, isEnd, seconds) && seconds != INT64_MIN) std::abort();
  }
  int64_t seconds = -7;
  if (tarv::ParseDuration(text, seconds) ? seconds <= 0 : seconds != -7) std::abort();
  return 0;
}
