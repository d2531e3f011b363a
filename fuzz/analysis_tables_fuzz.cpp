// Reads arbitrary bytes as the stored tables of an analysis (every payload
// layout in summary order, then a day's node series), merges the result into
// another analysis, finishes it, and checks that what was read writes back and
// reads again to the same entries.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "core/byte_reader.h"
#include "core/flat_table.h"

namespace {

template <typename Payload>
std::string PayloadBytes(const Payload& payload) {
  std::string bytes;
  tarv::WritePayload(bytes, payload);
  return bytes;
}

// Entries compare by key; their slot order may differ between the two.
template <typename Payload>
void CheckRoundTrip(const tarv::FlatTable<Payload>& table) {
  std::string written;
  tarv::WriteTable(written, table);
  tarv::FlatTable<Payload> copy;
  tarv::ByteReader reader(written);
  tarv::ReadTableInto(reader, copy);
  if (reader.failed() || reader.Remaining() != 0 || copy.count() != table.count()) std::abort();
  for (const auto& entry : table) {
    if (PayloadBytes(copy.FindOrAdd(entry.hash, entry.key)) != PayloadBytes(entry.payload)) std::abort();
  }
  if (copy.count() != table.count()) std::abort();
}

template <typename... Tables>
void ReadAll(tarv::ByteReader& reader, Tables&... tables) {
  (tarv::ReadTableInto(reader, tables), ...);
}

template <typename... Tables>
void CheckAll(const Tables&... tables) {
  (CheckRoundTrip(tables), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto a = std::make_unique<tarv::Analysis>();
  a->days.emplace_back(20260131);
  tarv::ByteReader reader(input);
  ReadAll(reader, a->endpoints, a->endpointDays, a->clients, a->clientRisk, a->userAgents, a->referrerHosts,
          a->referrerLinks, a->brokenLinks, a->queryParameters, a->campaigns, a->secretParameters,
          a->secretValues, a->cardEndpoints, a->cardNumbers, a->ports, a->protocolVersions, a->attacks,
          a->users, a->fileTypes, a->statusCombos, a->nodes, a->sites, a->hosts, a->days[0].nodeMinutes);
  CheckAll(a->endpoints, a->endpointDays, a->clients, a->clientRisk, a->userAgents, a->referrerHosts,
           a->referrerLinks, a->brokenLinks, a->queryParameters, a->campaigns, a->secretParameters,
           a->secretValues, a->cardEndpoints, a->cardNumbers, a->ports, a->protocolVersions, a->attacks,
           a->users, a->fileTypes, a->statusCombos, a->nodes, a->sites, a->hosts, a->days[0].nodeMinutes);

  auto total = std::make_unique<tarv::Analysis>();
  tarv::MergeAnalysis(*total, *a);
  tarv::MergeAnalysis(*total, *a);
  tarv::NoteFileNodes(*total);
  tarv::FinishAnalysis(*total);
  if (total->endpoints.count() != a->endpoints.count()) std::abort();
  return 0;
}
