// Which answers failed and how: every combination of status, substatus and
// Win32 status, and the Win32 statuses with their usual cause.

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "analysis/day_tables.h"
#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/histograms.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_tables.h"

namespace tarv::errors {
namespace {

// The fields of one packed key. Substatus and Win32 status are held plus one, which keeps a logged
// 0 apart from a missing value.
struct StatusParts {
  uint32_t status;
  uint32_t substatusPlusOne;  // 0: not logged
  uint32_t win32PlusOne;      // 0: not logged
};

// Status sits in the top 16 bits, substatus in the next 16 and Win32 in the low 32. The parts 404,
// 1 and 3 therefore mean status 404, substatus 0 and Win32 status 2.
StatusParts SplitStatusKey(uint64_t key) {
  return {static_cast<uint32_t>(key >> 48), static_cast<uint32_t>(key >> 32 & 0xFFFF),
          static_cast<uint32_t>(key)};
}

// The packed key's 8 bytes as the table stores them.
std::string_view KeyBytes(uint64_t key, char (&bytes)[8]) {
  // Lowest byte first, whatever the machine's byte order. The returned view points into the
  // caller's array, which must outlive its use.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(key >> (8 * i) & 0xFF);
  return std::string_view(bytes, 8);
}

// Writes null for a missing value and undoes the plus one otherwise, so 1 is written as 0.
void WriteLoggedPart(JsonWriter& w, const char* key, uint32_t plusOne) {
  w.Key(key);
  if (plusOne == 0) {
    w.Null();
  } else {
    w.UInt64(plusOne - 1);
  }
}

// Without any timed request the key is absent, which also avoids a division by zero.
void WriteAverage(JsonWriter& w, uint64_t sum, uint64_t count) {
  if (count > 0) w.Key("avgMs").UInt64(RoundedDiv(sum, count));
}

// Indexed by the status divided by 100 and capped at 5; a status below 100 is "other".
constexpr const char* kStatusClassNames[kStatusClasses] = {"other", "1xx", "2xx", "3xx", "4xx", "5xx"};

struct Win32Cause {
  uint32_t code;
  const char* cause;
};

// The usual meaning of the Win32 statuses IIS logs beside failed requests.
constexpr Win32Cause kWin32Causes[] = {
    {0, "none"},
    {2, "notFound"},
    {3, "notFound"},
    {5, "accessDenied"},
    {13, "invalidData"},
    {50, "notSupported"},
    {64, "clientGone"},
    {121, "timeout"},
    {995, "operationAborted"},
    {1229, "connectionInvalid"},
    {1231, "networkUnreachable"},
    {1236, "clientGone"},
    {1326, "logonFailure"},
    {10053, "connectionAborted"},
    {10054, "connectionReset"},
};

// Searches the table from the start. The function hides the struct of the same name, so later code
// needs the struct keyword to name that type.
const char* Win32Cause(uint32_t code) {
  for (const auto& row : kWin32Causes) {
    if (row.code == code) return row.cause;
  }
  return "other";
}

struct Win32Row {
  uint32_t code = 0;
  StatusComboStats sums;
};

// A status without substatus and Win32, from a log that has neither, joins
// the row of the same status that a W3C log gave with both at 0: a mix of
// logs then lists a plain 200 once, not as "200" and "200.0.0".
struct StatusRow {
  uint64_t key = 0;
  StatusComboStats sums;
};

// Builds one row per status combination, then folds bare statuses into their zero rows. Works on
// copies, so the analysis table stays as it was.
std::vector<StatusRow> StatusRows(const FlatTable<StatusComboStats>& combos) {
  std::vector<StatusRow> rows;
  rows.reserve(static_cast<size_t>(combos.count()));
  for (const CountPair& pair : KeyedCountList(combos)) {
    char bytes[8];
    // The list gives only key and count; the time sums need this lookup, with the hash and bytes
    // the table was filled with. A key not found keeps zero sums.
    const StatusComboStats* stats = combos.Find(Fmix64(pair.key), KeyBytes(pair.key, bytes));
    StatusRow row{pair.key, stats != nullptr ? *stats : StatusComboStats{}};
    row.sums.requests = pair.count;
    rows.push_back(row);
  }
  std::map<uint64_t, size_t> zeroRowOfStatus;
  for (size_t i = 0; i < rows.size(); ++i) {
    const StatusParts parts = SplitStatusKey(rows[i].key);
    // Plus-one values of 1 mean both were logged as 0. Positions are stored, which stay valid
    // because rows is not resized afterwards.
    if (parts.substatusPlusOne == 1 && parts.win32PlusOne == 1) zeroRowOfStatus[parts.status] = i;
  }
  // Nothing can be joined, so the rows keep the order of KeyedCountList.
  if (zeroRowOfStatus.empty()) return rows;
  std::vector<StatusRow> joined;
  joined.reserve(rows.size());
  for (const StatusRow& row : rows) {
    const StatusParts parts = SplitStatusKey(row.key);
    const auto zero = zeroRowOfStatus.find(parts.status);
    if (parts.substatusPlusOne != 0 || parts.win32PlusOne != 0 || zero == zeroRowOfStatus.end()) continue;
    // Adds in place to a row that cannot be the source, since the source has both parts missing
    // and the target has both logged.
    StatusComboStats& into = rows[zero->second].sums;
    into.requests += row.sums.requests;
    into.timeTakenSum += row.sums.timeTakenSum;
    into.timeTakenCount += row.sums.timeTakenCount;
  }
  for (const StatusRow& row : rows) {
    const StatusParts parts = SplitStatusKey(row.key);
    // Drops the rows already added above, which would otherwise count twice: a bare 200 with 30
    // requests and a 200.0.0 with 70 end as one row of 100. A bare status without a zero row
    // stays.
    if (parts.substatusPlusOne == 0 && parts.win32PlusOne == 0 && zeroRowOfStatus.contains(parts.status)) continue;
    joined.push_back(row);
  }
  // Joining can raise a count past its neighbours, so the order is rebuilt; equal counts go by
  // ascending key.
  std::stable_sort(joined.begin(), joined.end(), [](const StatusRow& a, const StatusRow& b) {
    return a.sums.requests != b.sums.requests ? a.sums.requests > b.sums.requests : a.key < b.key;
  });
  return joined;
}

}  // namespace

void WriteStatusCodes(ReportContext& ctx) {
  BeginAnalysis(ctx, "statusCodes", {}, "ok");
  JsonWriter& w = ctx.writer;
  // A column that no log has (nginx and Apache log neither) is left out.
  const std::vector<StatusRow> rows = StatusRows(ctx.analysis->statusCombos);
  // Found in a pass of its own, because the columns must be settled before the first item is
  // written. One row with a value is enough, and the rows without it then show null.
  bool substatusLogged = false;
  bool win32Logged = false;
  for (const StatusRow& row : rows) {
    substatusLogged = substatusLogged || SplitStatusKey(row.key).substatusPlusOne != 0;
    win32Logged = win32Logged || SplitStatusKey(row.key).win32PlusOne != 0;
  }
  w.Key("items").BeginArray(false);
  for (const StatusRow& row : rows) {
    const StatusParts parts = SplitStatusKey(row.key);
    w.BeginObject(true).Key("status").UInt64(parts.status);
    if (substatusLogged) WriteLoggedPart(w, "subStatus", parts.substatusPlusOne);
    if (win32Logged) WriteLoggedPart(w, "win32", parts.win32PlusOne);
    w.Key("requests").UInt64(row.sums.requests).KeyDouble("share", Ratio(row.sums.requests, ctx.dayTableLines), 6);
    if (!RowsCutToDays(*ctx.analysis)) WriteAverage(w, row.sums.timeTakenSum, row.sums.timeTakenCount);
    w.KeyCString("class", kStatusClassNames[std::min<uint32_t>(parts.status / 100, 5)]);
    // Samples are fetched only for statuses from 400 up, by the packed key itself and not by a
    // text hash.
    if (parts.status >= 400) WriteSampleLinesOf(ctx, kSampleStatusCombo, row.key);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

// Adds up all statuses and substatuses that share a Win32 code: 5 requests with status 200 and 3
// with status 500, both with code 64, make 8.
void WriteWin32(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "win32", {kFieldWin32Status}, "ok")) return;
  // Ordered by code, so the stable sort below leaves equal request counts in ascending code order.
  std::map<uint32_t, StatusComboStats> byCode;
  for (const auto& entry : ctx.analysis->statusCombos) {
    const uint32_t win32PlusOne = SplitStatusKey(StatusKeyOf(entry.key)).win32PlusOne;
    // Requests without a logged Win32 status are left out here but stay in the denominator below,
    // so the shares may add up to less than 1.
    if (win32PlusOne == 0) continue;
    StatusComboStats& sums = byCode[win32PlusOne - 1];
    sums.requests += entry.payload.requests;
    sums.timeTakenSum += entry.payload.timeTakenSum;
    sums.timeTakenCount += entry.payload.timeTakenCount;
  }
  std::vector<Win32Row> rows;
  rows.reserve(byCode.size());
  for (const auto& [code, sums] : byCode) rows.push_back({code, sums});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Win32Row& a, const Win32Row& b) { return a.sums.requests > b.sums.requests; });

  JsonWriter& w = ctx.writer;
  w.Key("items").BeginArray(false);
  for (const Win32Row& row : rows) {
    w.BeginObject(true).Key("win32").UInt64(row.code).Key("requests").UInt64(row.sums.requests);
    w.KeyDouble("share", Ratio(row.sums.requests, ctx.dayTableLines), 6);
    if (!RowsCutToDays(*ctx.analysis)) WriteAverage(w, row.sums.timeTakenSum, row.sums.timeTakenCount);
    w.KeyCString("cause", Win32Cause(row.code)).EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::errors
