#include "analysis/analysis.h"
#include "core/hash.h"
#include "core/saturating.h"

namespace tarv {
namespace {

// Summaries and the report walk tables in slot order: with every table in the
// order of its hashes, any thread count gives the same bytes.
void CanonicalizeTables(Analysis& a) {
  auto each = [](auto&... tables) { (tables.Canonicalize(), ...); };
  each(a.endpoints, a.endpointDays, a.clients, a.clientRisk, a.userAgents, a.referrerHosts, a.referrerLinks,
       a.brokenLinks, a.queryParameters, a.campaigns, a.secretParameters, a.secretValues, a.cardEndpoints,
       a.cardNumbers, a.ports, a.protocolVersions, a.attacks, a.users, a.fileTypes, a.statusCombos, a.nodes,
       a.sites, a.hosts);
  for (DayStats& day : a.days) day.nodeMinutes.Canonicalize();
  ClearKeyCaches(a);
}

}  // namespace

void FinishAnalysis(Analysis& a) {
  FlushFieldPresence(a);
  a.fileTypes = FlatTable<FileTypeStats>();
  char buffer[kExtensionBuffer];
  for (const auto& entry : a.endpoints) {
    std::string_view extension = FileExtension(entry.key, buffer);
    if (extension.empty()) continue;
    FileTypeStats& t = a.fileTypes.FindOrAdd(HashBytes(extension), extension);
    t.requests += entry.payload.requests;
    AddCapped(t.bytesOut, entry.payload.bytesOut);
    AddCapped(t.timeTakenSum, entry.payload.timeTakenSum);
    t.timeTakenCount += entry.payload.timeTakenCount;
  }
  // The stretch of log ends here: what would join the next one is folded in.
  for (auto entry : a.clients) FinishClientStats(entry.payload);
  for (auto entry : a.clientRisk) FinishClientRisk(entry.payload);
  CloseClientDays(a.clients, a.openClientDays, a.clientDays);
  for (RowDayTable* days : {&a.clientDays, &a.userAgentDays, &a.statusComboDays}) days->Seal();
  a.firstTime = kNoTime;
  a.lastTime = kNoTime;
  CanonicalizeTables(a);
}

void NoteFileNodes(Analysis& a) {
  if (a.nodes.count() == 0) return;
  std::vector<uint64_t> hashes;
  hashes.reserve(a.nodes.count());
  for (const auto& entry : a.nodes) hashes.push_back(entry.hash);
  a.fileNodes.push_back(std::move(hashes));
}

}  // namespace tarv
