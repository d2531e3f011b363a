#pragma once

// HTTP.sys error logs (httperr*.log): the requests and connections the kernel
// driver refused, dropped or timed out before a site saw them. Their lines are
// not requests, so they are counted into HttpErrStats instead of records.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/date_index.h"
#include "core/flat_table.h"
#include "core/time_window.h"

namespace tarv {

enum HttpErrCategory : uint32_t {
  kHttpErrServiceUnavailable = 0,
  kHttpErrAbandoned = 1,
  kHttpErrDropped = 2,
  kHttpErrParse = 3,
  kHttpErrTimeout = 4,
  kHttpErrIdle = 5,
  kHttpErrOther = 6,
};
inline constexpr int kHttpErrCategoryCount = 7;
// The report's names of the categories.
inline constexpr const char* kHttpErrCategoryNames[kHttpErrCategoryCount] = {
    "serviceUnavailable", "abandoned", "dropped", "parse", "timeout", "idle", "other"};

inline constexpr uint32_t kHttpErrNoMinute = 0xFFFFFFFF;
inline constexpr size_t kHttpErrMinutesPerDay = 1440;
inline constexpr size_t kHttpErrDayCounts = kHttpErrMinutesPerDay * kHttpErrCategoryCount;

// Minutes are counted from 1970-01-01 00:00 UTC.
struct HttpErrReasonStats {
  uint64_t count = 0;
  uint32_t firstMinute = kHttpErrNoMinute;
  uint32_t lastMinute = 0;
  uint16_t status = 0;  // the HTTP status answered for this reason, 0 when none was seen
};

struct HttpErrQueueStats {
  uint64_t byCategory[kHttpErrCategoryCount] = {};
  uint32_t firstMinute = kHttpErrNoMinute;
  uint32_t lastMinute = 0;
};

// One UTC date: the count of minute m and category c at counts[m * 7 + c].
struct HttpErrDay {
  uint32_t date = 0;  // yyyymmdd
  std::vector<uint32_t> counts;
};

struct HttpErrStats {
  uint64_t lines = 0;     // data lines read, well-formed or not
  uint64_t badLines = 0;  // data lines that were not well-formed
  uint64_t files = 0;     // files scanned to their end
  uint64_t bytes = 0;     // bytes read from those files
  uint64_t byCategory[kHttpErrCategoryCount] = {};
  FlatTable<HttpErrReasonStats> reasons;  // key: s-reason as logged
  FlatTable<HttpErrQueueStats> queues;    // key: s-queuename as logged
  FlatTable<uint64_t> parseClients;       // key: c-ip; lines of the parse category
  FlatTable<uint64_t> parseUrls;          // key: the first 512 bytes of cs-uri; lines of the parse category
  std::vector<HttpErrDay> days;           // in order of first appearance
  DateIndex dayPositions;                 // of days, by date
  // Well-formed lines stamped outside the window a scan read: in no other
  // count. A summary keeps them with its file's (Analysis::outsideWindow).
  uint64_t outsideWindow = 0;
  // The lines a window over a summary cut from its days, by category: still
  // in lines, byCategory and the tables, which cover the whole file.
  uint64_t cutByCategory[kHttpErrCategoryCount] = {};
  // Lines the agent left out of everything, as stamped too far from its
  // clock (kept_days.h).
  uint64_t farDayLines = 0;
};

// The token index of each field a scan reads (-1: absent).
struct HttpErrColumns {
  int32_t date = 0;
  int32_t time = 1;
  int32_t clientIp = 2;
  int32_t uri = 8;
  int32_t status = 9;
  int32_t reason = 11;
  int32_t queue = -1;
  uint8_t fromDirective = 0;  // 1: the indexes come from a "#Fields:" line
};

// The day of the last line, so that lines of one date skip the search of days.
struct HttpErrDayCache {
  int64_t date = -1;
  size_t index = 0;
};

// Fills up to `capacity` bytes of `buffer`, sets `got` (0 at the end) and
// returns false when the read fails.
using HttpErrRead = std::function<bool(char* buffer, uint64_t capacity, uint64_t& got)>;

inline constexpr uint64_t kHttpErrReadSize = 4194304;

// Whether a file is an HTTP.sys error log: by its name (httperr*), else by a
// "#Fields:" line naming s-reason in its first 64 KiB.
bool IsHttpErrFile(std::string_view path);

// Scans one plain HTTPERR file into stats, its lines within the window;
// false with error "cannotRead" when the file cannot be opened or read.
bool ScanHttpErrFile(const std::string& path, const TimeWindow& window, HttpErrStats& stats,
                     std::string& error);

// Scans the bytes that `read` delivers. A failed read ends the scan with
// "cannotRead" (when error was empty); what was counted stays, but the file
// is not counted as scanned.
bool ScanHttpErr(const HttpErrRead& read, const TimeWindow& window, HttpErrStats& stats, std::string& error);

// Takes the columns from a "#Fields:" line when it names date, time and
// s-reason; otherwise leaves them as they were.
void MapHttpErrFields(std::string_view line, HttpErrColumns& columns);

// Counts one line (without its line end) into stats; a well-formed line
// stamped outside the window only into stats.outsideWindow.
void ParseHttpErrLine(std::string_view line, HttpErrColumns& columns, HttpErrStats& stats,
                      HttpErrDayCache& dayCache, const TimeWindow& window = {});

HttpErrCategory HttpErrReasonCategory(std::string_view reason);

// Adds `from` into `into`; days that `into` lacks are appended in from's order.
void MergeHttpErrStats(HttpErrStats& into, const HttpErrStats& from);

// Summary layout and merge rules of the table payloads.
void WritePayload(std::string& out, const HttpErrReasonStats& payload);
void ReadPayload(ByteReader& reader, HttpErrReasonStats& payload);
void MergePayload(HttpErrReasonStats& target, const HttpErrReasonStats& incoming);
void WritePayload(std::string& out, const HttpErrQueueStats& payload);
void ReadPayload(ByteReader& reader, HttpErrQueueStats& payload);
void MergePayload(HttpErrQueueStats& target, const HttpErrQueueStats& incoming);

}  // namespace tarv
