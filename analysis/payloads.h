#pragma once

// The payload records carried by the keyed tables of an analysis. Fields are
// in the order the summary file stores them.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/histograms.h"
#include "core/byte_reader.h"
#include "core/paged_array.h"

namespace tarv {

inline constexpr uint32_t kNoMinute = 0xFFFFFFFF;
inline constexpr uint32_t kNoOpenDay = 0xFFFFFFFF;
inline constexpr int kStatusClasses = 6;

struct EndpointStats {
  uint64_t requests = 0;
  uint64_t classes[kStatusClasses] = {};
  uint64_t count304 = 0;
  uint64_t count206 = 0;
  uint64_t count404 = 0;
  uint64_t count401 = 0;
  uint32_t code5xx[12] = {};  // statuses 500 to 511
  uint64_t methods[8] = {};
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
  uint64_t aborted = 0;      // win32 status 64 or 1236
  uint64_t abortedSlow = 0;  // of those, time-taken of 1000 ms or more
  uint32_t maxTimeTaken = 0;
  uint32_t pathClass = 0;
  uint32_t firstMinute = kNoMinute;  // Unix minutes
  uint32_t lastMinute = 0;
  MinuteHistogram latency{};
};

struct EndpointDayStats {
  uint64_t requests = 0;
  uint64_t serverErrors = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
};

struct ClientStats {
  uint64_t requests = 0;
  uint64_t bytesOut = 0;
  uint32_t clientErrors = 0;
  uint32_t serverErrors = 0;
  uint32_t firstMinute = kNoMinute;
  uint32_t lastMinute = 0;
  uint32_t peakPerMinute = 0;
  uint32_t currentMinute = kNoMinute;
  uint32_t currentMinuteRequests = 0;
  // Kept only while records are being added, never stored: the client's first
  // run of requests in one minute, frozen when the minute first changes, so
  // that the next stretch of the same log can join its first run onto the run
  // before. All the requests are in it while firstRunRequests equals
  // requests. kNoMinute once finished or read from a summary.
  uint32_t firstRunMinute = kNoMinute;
  uint32_t firstRunRequests = 0;
  // Kept only while records are added to an analysis that keeps the rows'
  // days, never stored: the day of the client's requests not yet in the
  // analysis's clientDays (client_days.h), kNoOpenDay when there are none.
  uint32_t openDay = kNoOpenDay;
};
// The open day fills the room the row's alignment leaves: a row of a report
// costs no more for it.
static_assert(sizeof(ClientStats) == 56);

// ClientRisk::firstWindow while the first window of logins is still open.
inline constexpr uint32_t kFirstWindowOpen = 0xFFFFFFFE;

struct ClientRisk {
  uint32_t notFound = 0;
  uint32_t sensitiveHits = 0;
  uint32_t attackHits = 0;
  uint32_t loginPosts = 0;
  uint32_t loginFailures = 0;
  uint32_t window = kNoMinute;  // Unix minute / 10
  uint32_t windowFailures = 0;
  uint32_t windowSuccesses = 0;
  uint32_t peakFailures = 0;
  uint32_t peakSuccesses = 0;
  // Kept only while records are being added, never stored: the first closed
  // window, held out of the peak because the stretch of log before may hold
  // the rest of it. kFirstWindowOpen until it closes; kNoMinute once finished
  // or read from a summary, when the peak covers every closed window.
  uint32_t firstWindow = kFirstWindowOpen;
  uint32_t firstWindowFailures = 0;
  uint32_t firstWindowSuccesses = 0;
};

struct UserAgentStats {
  uint64_t requests = 0;
  uint64_t clientErrors = 0;
  uint64_t serverErrors = 0;
  uint64_t bytesOut = 0;
  uint64_t attackHits = 0;
};

struct ReferrerStats {
  uint64_t requests = 0;
  uint64_t toStatic = 0;
};

struct AttackStats {
  uint64_t requests = 0;
  uint32_t categories = 0;
};

struct UserStats {
  uint64_t requests = 0;
  uint64_t unauthorized = 0;
};

struct FileTypeStats {
  uint64_t requests = 0;
  uint64_t bytesOut = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
};

struct StatusComboStats {
  uint64_t requests = 0;
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
};

struct GroupStats {
  uint64_t requests = 0;
  uint64_t classes[kStatusClasses] = {};
  uint64_t timeTakenSum = 0;
  uint64_t timeTakenCount = 0;
  uint64_t bytesOut = 0;
  MinuteHistogram latency{};
};

// Requests per minute of the day and status class of one node on one day
// (index minute x 6 + class), ten minutes a page. A page is taken on the
// first count of its minutes, so the empty slots of a day's node table cost a pointer.
inline constexpr uint32_t kNodeSeriesLength = 1440 * kStatusClasses;
struct NodeSeries {
  PagedArray<uint32_t, kNodeSeriesLength, 10 * kStatusClasses> counts;
};

// How two payloads of one key combine when analyses merge. A client's part
// still being added to (not finished) is taken as the stretch of the same log
// that follows the target's: its first run and first window join the
// target's last ones, as one pass over both would have counted them.
void MergeEndpointStats(EndpointStats& target, const EndpointStats& part);
void MergeClientRisk(ClientRisk& target, const ClientRisk& part);

// Ends the current window of logins: it becomes the first window while that
// is open, else it goes into the peak.
void CloseLoginWindow(ClientRisk& r);

// Ends a client's stretch of log: the first window goes into the peak (it is
// the earliest, so it wins a tie) and the working state of both records is
// dropped, so that merging the finished record again counts nothing twice.
void FinishClientRisk(ClientRisk& r);
void FinishClientStats(ClientStats& c);
void MergeGroupStats(GroupStats& target, const GroupStats& part);

// The summary layout (little-endian, fields in order) and merge rule of every
// payload, found by the table's writer, reader and merge.
void WritePayload(std::string& out, const EndpointStats& p);
void ReadPayload(ByteReader& in, EndpointStats& p);
inline void MergePayload(EndpointStats& target, const EndpointStats& part) {
  MergeEndpointStats(target, part);
}

void WritePayload(std::string& out, const EndpointDayStats& p);
void ReadPayload(ByteReader& in, EndpointDayStats& p);
void MergePayload(EndpointDayStats& target, const EndpointDayStats& part);

void WritePayload(std::string& out, const ClientStats& p);
void ReadPayload(ByteReader& in, ClientStats& p);
void MergePayload(ClientStats& target, const ClientStats& part);

void WritePayload(std::string& out, const ClientRisk& p);
void ReadPayload(ByteReader& in, ClientRisk& p);
inline void MergePayload(ClientRisk& target, const ClientRisk& part) { MergeClientRisk(target, part); }

void WritePayload(std::string& out, const UserAgentStats& p);
void ReadPayload(ByteReader& in, UserAgentStats& p);
void MergePayload(UserAgentStats& target, const UserAgentStats& part);

void WritePayload(std::string& out, const ReferrerStats& p);
void ReadPayload(ByteReader& in, ReferrerStats& p);
void MergePayload(ReferrerStats& target, const ReferrerStats& part);

void WritePayload(std::string& out, const AttackStats& p);
void ReadPayload(ByteReader& in, AttackStats& p);
void MergePayload(AttackStats& target, const AttackStats& part);

void WritePayload(std::string& out, const UserStats& p);
void ReadPayload(ByteReader& in, UserStats& p);
void MergePayload(UserStats& target, const UserStats& part);

void WritePayload(std::string& out, const FileTypeStats& p);
void ReadPayload(ByteReader& in, FileTypeStats& p);
void MergePayload(FileTypeStats& target, const FileTypeStats& part);

void WritePayload(std::string& out, const StatusComboStats& p);
void ReadPayload(ByteReader& in, StatusComboStats& p);
void MergePayload(StatusComboStats& target, const StatusComboStats& part);

void WritePayload(std::string& out, const GroupStats& p);
void ReadPayload(ByteReader& in, GroupStats& p);
inline void MergePayload(GroupStats& target, const GroupStats& part) { MergeGroupStats(target, part); }

// A series is stored as a u32-counted array of its counts up to the last
// that is not zero; reading adds the counts stored and keeps at most 8,640.
void WritePayload(std::string& out, const NodeSeries& p);
void ReadPayload(ByteReader& in, NodeSeries& p);
void MergePayload(NodeSeries& target, const NodeSeries& part);

}  // namespace tarv
