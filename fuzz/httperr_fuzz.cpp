// Arbitrary bytes as an HTTPERR file: read whole and in pieces (the two must
// agree), within the day of its first line (which must part its lines
// without losing one), through a line reader with a small bound, merged, and
// its tables stored and read back. Every counter must stay consistent, and no key of a
// table holds a card number.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/byte_reader.h"
#include "core/civil.h"
#include "core/flat_table.h"
#include "logs/httperr/httperr.h"
#include "logs/httperr/httperr_reader.h"
#include "logs/requests/recognition.h"

namespace {

using tarv::HttpErrStats;

// Reads the same bytes in several ways and compares the counts. Feeding everything at once gives
// the reference; a scan in small pieces must equal it, a scan limited to one day must account for
// the lines it leaves out, and a reader with a small bound need only be consistent in itself. The
// merges come after these comparisons because they change the pieces result. The tables of the
// reference are then searched for card numbers, and stored and read back.
void Check(bool ok) {
  if (!ok) std::abort();
}

tarv::HttpErrRead PiecesOf(std::string_view bytes, size_t piece, size_t& offset) {
  // The returned function refers to the caller's offset, which must outlive it and be set back to
  // 0 before another scan. At the end of the bytes it reports success with got at 0.
  return [bytes, piece, &offset](char* buffer, uint64_t capacity, uint64_t& got) {
    size_t n = bytes.size() - offset;
    if (n > piece) n = piece;
    if (n > capacity) n = static_cast<size_t>(capacity);
    bytes.copy(buffer, n, offset);
    offset += n;
    got = n;
    return true;
  };
}

template <typename Payload>
void CheckNoCardNumber(const tarv::FlatTable<Payload>& table) {
  for (const auto& entry : table) Check(tarv::FindCardNumber(entry.key).empty());
}

template <typename Payload>
std::string Stored(const tarv::FlatTable<Payload>& table) {
  std::string out;
  tarv::WriteTable(out, table);
  return out;
}

// Entries of b are all in a with the same stored payload, and the counts match.
template <typename Payload>
void CheckSameTable(const tarv::FlatTable<Payload>& a, tarv::FlatTable<Payload> b) {
  using tarv::WritePayload;
  Check(a.count() == b.count());
  for (const auto& entry : a) {
    std::string left;
    std::string right;
    WritePayload(left, entry.payload);
    // FindOrAdd inserts a key that is missing, which is why b is taken by value. The second count
    // check catches such an insertion even if the new payload happens to be equal.
    WritePayload(right, b.FindOrAdd(entry.hash, entry.key));
    Check(left == right);
  }
  Check(a.count() == b.count());
}

void CheckConsistent(const HttpErrStats& stats) {
  // Has to come before the subtraction, which would wrap around if there were more bad lines than
  // lines.
  Check(stats.badLines <= stats.lines);
  uint64_t good = stats.lines - stats.badLines;
  uint64_t categories = 0;
  for (uint64_t count : stats.byCategory) categories += count;
  // Each good line counts once by category, once by reason and once by minute. With 10 lines of
  // which 3 are bad, all three sums must be 7.
  Check(categories == good);
  uint64_t reasons = 0;
  for (const auto& entry : stats.reasons) {
    reasons += entry.payload.count;
    Check(entry.payload.count > 0 && entry.payload.firstMinute <= entry.payload.lastMinute);
  }
  Check(reasons == good);
  uint64_t minutes = 0;
  for (size_t i = 0; i < stats.days.size(); ++i) {
    const tarv::HttpErrDay& day = stats.days[i];
    Check(day.counts.size() == tarv::kHttpErrDayCounts);
    Check(day.date >= 19700101 && day.date <= 99991231);
    // A date may have only one entry, otherwise its minutes would be spread over two days.
    for (size_t j = 0; j < i; ++j) Check(stats.days[j].date != day.date);
    for (uint32_t count : day.counts) minutes += count;
  }
  Check(minutes == good);
}

void CheckSame(const HttpErrStats& a, const HttpErrStats& b) {
  Check(a.lines == b.lines && a.badLines == b.badLines && a.files == b.files && a.bytes == b.bytes);
  for (int c = 0; c < tarv::kHttpErrCategoryCount; ++c) Check(a.byCategory[c] == b.byCategory[c]);
  CheckSameTable(a.reasons, b.reasons);
  CheckSameTable(a.queues, b.queues);
  CheckSameTable(a.parseClients, b.parseClients);
  CheckSameTable(a.parseUrls, b.parseUrls);
  Check(a.days.size() == b.days.size());
  // Days are compared by position, so both results must also hold them in the same order.
  for (size_t i = 0; i < a.days.size(); ++i) {
    Check(a.days[i].date == b.days[i].date && a.days[i].counts == b.days[i].counts);
  }
}

template <typename Payload>
void CheckStoredRoundTrip(const tarv::FlatTable<Payload>& table) {
  std::string stored = Stored(table);
  tarv::FlatTable<Payload> back;
  tarv::ByteReader reader(stored);
  tarv::ReadTableInto(reader, back);
  // Bytes left over would mean that writing and reading disagree about the layout, even if the
  // entries looked right.
  Check(!reader.failed() && reader.Remaining() == 0);
  CheckSameTable(table, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The added 1 keeps the piece above zero; with zero the feeding loop further down would never
  // advance. A first byte of 200 gives pieces of 9 bytes and a bound of 51.
  const size_t piece = data[0] % 64 + 1;
  const size_t bound = data[0] / 4 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Whole: every line in one piece. Pieces: the real scan, fed a few bytes
  // per read. The two must agree.
  HttpErrStats whole;
  tarv::HttpErrLineReader lines(whole, {}, tarv::kHttpErrReadSize);
  lines.Feed(bytes);
  lines.Finish();
  CheckConsistent(whole);

  HttpErrStats pieces;
  std::string error;
  size_t offset = 0;
  Check(tarv::ScanHttpErr(PiecesOf(bytes, piece, offset), {}, pieces, error));
  Check(pieces.files == 1 && pieces.bytes == bytes.size());
  // The line reader is fed directly here, so the file and byte counts that the scan keeps are
  // filled in by hand for the comparison.
  whole.files = 1;
  whole.bytes = bytes.size();
  CheckSame(whole, pieces);

  if (!whole.days.empty()) {
    const uint32_t date = whole.days.front().date;
    const int64_t start = tarv::DaysFromDate(date) * 86400;
    HttpErrStats within;
    // The first scan left the offset at the end of the bytes.
    offset = 0;
    // Both ends of the window belong to it, so 86399 seconds after the start is the last second of
    // the day.
    Check(tarv::ScanHttpErr(PiecesOf(bytes, piece, offset), {start, start + 86399}, within, error));
    CheckConsistent(within);
    // Lines of other days move to outsideWindow, while bad lines are counted whatever the window.
    // If 3 of 10 lines fall on other days, lines is 7 and outsideWindow 3.
    Check(within.lines + within.outsideWindow == whole.lines && within.badLines == whole.badLines);
    Check(within.days.size() == 1 && within.days.front().counts == whole.days.front().counts);
  }

  HttpErrStats bounded;
  tarv::HttpErrLineReader reader(bounded, {}, bound);
  for (size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  reader.Finish();
  CheckConsistent(bounded);

  tarv::MergeHttpErrStats(pieces, whole);
  CheckConsistent(pieces);
  // Merging equal results doubles the lines but adds no day: 7 lines on 2 days become 14 lines on
  // the same 2.
  Check(pieces.lines == 2 * whole.lines && pieces.days.size() == whole.days.size());
  tarv::MergeHttpErrStats(pieces, bounded);
  CheckConsistent(pieces);

  CheckNoCardNumber(whole.reasons);
  CheckNoCardNumber(whole.queues);
  CheckNoCardNumber(whole.parseClients);
  CheckNoCardNumber(whole.parseUrls);

  CheckStoredRoundTrip(whole.reasons);
  CheckStoredRoundTrip(whole.queues);
  CheckStoredRoundTrip(whole.parseUrls);
  return 0;
}
