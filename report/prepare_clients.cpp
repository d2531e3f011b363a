/*
 * Joins every client of the analysis with its risk entry, tallies clients and requests by address
 * kind, IP family and subnet, and picks out the probing, login-attacking and high-rate clients.
 * The first walk builds the rows and the tallies, the second collects pointers to rows, and the
 * pointer lists are sorted last. Those lists lead into ctx.clients, so that vector must not grow
 * or be reordered afterwards.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "report/histograms.h"
#include "report/prepare_steps.h"

namespace tarv {
namespace {

// The risk entries by stored hash, to find a client's entry without hashing
// its address again.
struct RiskIndexEntry {
  uint64_t hash;
  std::string_view key;
  const ClientRisk* risk;
};

// The entries point into the table, so it must stay unchanged while the index is in use.
std::vector<RiskIndexEntry> IndexRisks(const FlatTable<ClientRisk>& table) {
  std::vector<RiskIndexEntry> index;
  index.reserve(table.count());
  for (const auto& entry : table) index.push_back({entry.hash, entry.key, &entry.payload});
  std::sort(index.begin(), index.end(),
            [](const RiskIndexEntry& a, const RiskIndexEntry& b) { return a.hash < b.hash; });
  return index;
}

const ClientRisk* FindRisk(const std::vector<RiskIndexEntry>& index, uint64_t hash, std::string_view key) {
  auto it = std::lower_bound(index.begin(), index.end(), hash,
                             [](const RiskIndexEntry& e, uint64_t h) { return e.hash < h; });
  // Different addresses can share a hash, so the whole run of equal hashes is walked and the key
  // decides.
  for (; it != index.end() && it->hash == hash; ++it) {
    if (it->key == key) return it->risk;
  }
  return nullptr;
}

// "10.1.2.0/24" or "2001:db8:0:1::/64"; 0 when the address does not parse.
size_t SubnetKey(std::string_view address, char (&key)[64]) {
  uint8_t bytes[16];
  bool isV4 = false;
  if (!ParseIpAddress(address, bytes, isV4)) return 0;
  int n = isV4 ? std::snprintf(key, sizeof key, "%u.%u.%u.0/24", bytes[12], bytes[13], bytes[14])
               : std::snprintf(key, sizeof key, "%x:%x:%x:%x::/64", (bytes[0] << 8) | bytes[1],
                               (bytes[2] << 8) | bytes[3], (bytes[4] << 8) | bytes[5],
                               (bytes[6] << 8) | bytes[7]);
  // snprintf returns the length it wanted, so 64 or more means a cut key and a negative value a
  // failure; both count as no key.
  return n >= 1 && n <= 63 ? static_cast<size_t>(n) : 0;
}

void CountSubnet(ReportContext& ctx, std::string_view address, const ClientStats& s) {
  char key[64];
  size_t length = SubnetKey(address, key);
  if (length == 0) return;
  std::string_view text(key, length);
  SubnetStats& subnet = ctx.subnets.FindOrAdd(HashBytes(text), text);
  subnet.requests += s.requests;
  ++subnet.clients;
}

// The row must have a risk entry. With 50 not-found answers, 100 requests still qualify (50 * 2 >=
// 100) and 101 do not.
bool IsProbing(const ClientRow& row) {
  const ClientRisk& r = *row.risk;
  return r.sensitiveHits >= 3 || (r.notFound >= 50 && uint64_t{r.notFound} * 2 >= row.stats->requests);
}

uint64_t ProbingScore(const ClientRow& row) {
  return uint64_t{row.risk->notFound} + 10ull * row.risk->sensitiveHits;
}

// The failure count decides and loginFailures breaks ties while it stays below a million: 12 and
// 340 give 12000340.
uint64_t LoginScore(const ClientRow& row) {
  uint32_t successes = 0;
  return uint64_t{LoginFailureCount(*row.risk, successes)} * 1000000 + row.risk->loginFailures;
}

// Score descending, then address ascending (bytewise, the shorter first).
template <typename Score>
void OrderRows(std::vector<const ClientRow*>& rows, Score score) {
  std::sort(rows.begin(), rows.end(), [&](const ClientRow* a, const ClientRow* b) {
    uint64_t sa = score(*a), sb = score(*b);
    if (sa != sb) return sa > sb;
    return a->address < b->address;
  });
}

}  // namespace

void PrepareClients(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  const std::vector<RiskIndexEntry> risks = IndexRisks(a.clientRisk);
  ctx.clients.reserve(a.clients.count());
  for (const auto& entry : a.clients) {
    const ClientStats& s = entry.payload;
    // The client's stored hash is searched among the risk hashes, which works only while both
    // tables hash an address alike.
    const ClientRisk* risk = FindRisk(risks, entry.hash, entry.key);
    AddressClass cls = ClassifyAddress(entry.key);
    ClientTally& kind = ctx.addressKinds[static_cast<size_t>(cls.kind)];
    ++kind.clients;
    kind.requests += s.requests;
    if (cls.kind != AddressKind::Invalid) {
      ClientTally& family = cls.ipv6 ? ctx.ipv6 : ctx.ipv4;
      ++family.clients;
      family.requests += s.requests;
    }
    if (s.serverErrors > 0) ++ctx.clientsWithServerErrors;
    CountSubnet(ctx, entry.key, s);
    ctx.clients.push_back(ClientRow{entry.key, &s, risk, cls});
  }

  // Pointers are taken only now that the vector is full, since a push_back that reallocates would
  // leave them dangling. A client can land in several lists.
  for (const ClientRow& row : ctx.clients) {
    uint32_t successes = 0;
    if (row.risk != nullptr && IsProbing(row)) ctx.probingClients.push_back(&row);
    if (row.risk != nullptr && LoginFailureCount(*row.risk, successes) >= 10)
      ctx.loginAttackers.push_back(&row);
    if (row.stats->peakPerMinute >= 300) ctx.highRateClients.push_back(&row);
  }
  OrderRows(ctx.probingClients, ProbingScore);
  OrderRows(ctx.loginAttackers, LoginScore);
  OrderRows(ctx.highRateClients, [](const ClientRow& row) { return uint64_t{row.stats->peakPerMinute}; });
}

}  // namespace tarv
