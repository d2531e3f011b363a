#pragma once

// The search query language: a line of blank-separated terms, all of which must
// hold, compiled once and then matched against every parsed record. Also the
// two small readers of time that the command line and the APIs use for their
// windows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logs/scan.h"

namespace tarv {

// What a term tests; the numbers are part of the compiled form.
enum QueryKind : uint8_t {
  kQueryStatus = 0,       // status:5xx
  kQueryStatusAbove = 1,  // status>N, status>=N
  kQueryStatusBelow = 2,  // status<N, status<=N
  kQuerySubstatus = 3,    // sub:, substatus:
  kQueryWin32 = 4,        // win32:
  kQueryUrl = 5,          // url:, uri:, path:
  kQueryQueryString = 6,  // query:
  kQueryClient = 7,       // client:, ip:, c-ip:
  kQueryUser = 8,         // user:
  kQueryMethod = 9,       // method:
  kQueryHost = 10,        // host:
  kQueryUserAgent = 11,   // ua:, agent:
  kQueryReferer = 12,     // ref:, referer:, referrer:
  kQueryTimeAbove = 13,   // time>D, time>=D
  kQueryTimeBelow = 14,   // time<D, time<=D
  kQueryFrom = 15,        // from:WHEN
  kQueryTo = 16,          // to:WHEN
  kQueryText = 17,        // text:WORDS or any other word
};

// An IPv4 network; the address is stored already masked.
struct QueryNetwork {
  uint32_t address = 0;
  uint32_t mask = 0;
};

struct QueryTerm {
  uint8_t kind = kQueryText;
  uint8_t negated = 0;
  uint8_t inclusive = 0;               // ">=" or "<="
  std::vector<std::string> values;     // lower-cased codes, patterns or words
  std::vector<QueryNetwork> networks;  // client terms only
  std::vector<int64_t> numbers;        // substatus and Win32 codes; a status bound
  uint64_t timeTaken = 0;              // milliseconds; 0 when unused
  int32_t date = 0;                    // yyyymmdd; 0 = no date
  int32_t fromTime = -1;               // seconds of the day; -1 = none
  int32_t toTime = -1;                 // seconds of the day; -1 = none
};

// A compiled query: read-only once compiled, shared by the threads of a scan.
struct Query {
  std::string text;
  std::vector<QueryTerm> terms;
  // Personal data is masked in the hits: client and user terms then match
  // the masked form a hit shows, so a search cannot confirm a guessed value.
  bool maskPersonal = false;
};

// Compiles a query. False with an English sentence in error at the first term
// that cannot be read, or when the text holds no term; out is usable only after
// success.
bool ParseQuery(std::string_view text, Query& out, std::string& error);

// True when every term gives its wanted result (a match, or no match for a
// negated term). A query without terms matches everything.
bool MatchQuery(const Query& query, const LogRecord& record);

// A time ("07:00", today UTC), a date ("2026-09-12", its first or, as an end,
// its last second) or both ("2026-09-12T07:00") as UTC Unix seconds; one
// trailing Z is allowed. False leaves unixSeconds unchanged.
bool ParseTimeBound(std::string_view text, bool isEnd, int64_t& unixSeconds);

// A whole number from 1 to 315360000 followed by s, m, h or d ("90m" is 5400),
// as seconds. False leaves seconds unchanged.
bool ParseDuration(std::string_view text, int64_t& seconds);

// The seconds of one duration unit letter (s, m, h or d); 0 for any other.
int64_t DurationUnitSeconds(char unit);

}  // namespace tarv
