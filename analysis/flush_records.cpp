#include <atomic>

#include "analysis/analysis.h"
#include "logs/scan.h"

namespace tarv {
namespace {

std::atomic<RecordObserver> observer{nullptr};

const std::vector<std::string>* StableColumns(RecordSink& sink, const LogRecord& r) {
  if (sink.lastColumns == nullptr || sink.lastSchemaId != r.schemaId) {
    sink.columns.push_back(std::make_unique<const std::vector<std::string>>(*r.columns));
    sink.lastColumns = sink.columns.back().get();
    sink.lastSchemaId = r.schemaId;
  }
  return sink.lastColumns;
}

// The times and dates a one-pass scan meets, in its order: out-of-order
// records and the order of days do not come out of partitions.
void NoteOrder(RecordSink& sink, const Analysis& analysis, const LogRecord& r) {
  int64_t t = 0;
  if (!CountedTime(analysis, r, sink.countedDay, t)) return;
  if (sink.firstTime == std::numeric_limits<int64_t>::min()) {
    sink.firstTime = t;
  } else if (t + 60 < sink.lastTime) {
    ++sink.outOfOrder;
  }
  sink.lastTime = t;
  const uint32_t date = static_cast<uint32_t>(r.date);
  if (date == sink.lastDate) return;
  sink.lastDate = date;
  for (uint32_t seen : sink.dates) {
    if (seen == date) return;
  }
  sink.dates.push_back(date);
}

bool SameLine(const SinkLine& a, const SinkLine& b) {
  return a.text.data == b.text.data && a.text.length == b.text.length && a.lineNumber == b.lineNumber &&
         a.offset == b.offset && a.schemaId == b.schemaId && a.columns == b.columns;
}

// What the sink keeps of the batch beside the requests: the order of its
// records and the columns its lines are read by, which the requests' lines
// point to.
void NoteBatch(ParseState& state, const Analysis& analysis) {
  RecordSink& sink = *state.rest->requests;
  for (uint64_t i = 0; i < state.count; ++i) {
    LogRecord& r = state.records[i];
    if (r.columns != nullptr) r.columns = StableColumns(sink, r);
    NoteOrder(sink, analysis, r);
  }
}

}  // namespace

void RecordSink::Clear(size_t count) {
  lines.clear();
  // The requests' rooms are kept from block to block.
  clients.resize(count);
  samples.resize(count);
  endpoints.resize(count);
  newEndpoints.resize(count);
  for (auto& requests : clients) requests.clear();
  for (auto& requests : samples) requests.clear();
  for (auto& requests : endpoints) requests.clear();
  for (auto& met : newEndpoints) met.clear();
  days.clear();
  dayRuns.clear();
  endpointTexts.clear();
  clientTexts.clear();
  nodes.clear();
  referrerHosts.clear();
  if (nodeTexts.count() != 0) nodeTexts = {};
  if (referrerHostTexts.count() != 0) referrerHostTexts = {};
  partitionCount = count;
  columns.clear();
  lastSchemaId = 0;
  lastColumns = nullptr;
  firstTime = lastTime = std::numeric_limits<int64_t>::min();
  outOfOrder = 0;
  dates.clear();
  lastDate = 0;
}

uint32_t RecordSink::LineIndex(const SinkLine& line) {
  if (lines.empty() || !SameLine(lines.back(), line)) {
    lines.push_back(line);
    PrefetchAppends(lines);
  }
  return static_cast<uint32_t>(lines.size() - 1);
}

void SetRecordObserver(RecordObserver watch) { observer.store(watch); }

void FlushRecords(ParseState& state, Analysis& analysis) {
  const RecordObserver watch = observer.load(std::memory_order_relaxed);
  if (watch != nullptr) {
    for (uint64_t i = 0; i < state.count; ++i) watch(state.records[i]);
  }
  const std::span<const LogRecord> batch(state.records, state.count);
  if (state.rest != nullptr) {
    NoteBatch(state, analysis);
    // While the batch is warm: the records are not kept.
    AddRecords(*state.rest, batch);
  } else {
    AddRecords(analysis, batch);
  }
  state.count = 0;
}

}  // namespace tarv
