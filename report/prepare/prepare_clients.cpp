/*
 * Builds one row per client address and derives the client lists of the report from them. The
 * first pass joins each client with its risk entry and tallies address kinds, IP families and
 * subnets. The second pass picks probing, login-attacking and high-rate clients, which are then
 * sorted by score. Those lists hold pointers into ctx.clients, so that vector must not grow or be
 * reordered afterwards.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "report/histograms.h"
#include "report/hostile_client_rules.h"
#include "report/prepare/prepare_steps.h"

namespace tarv {
namespace {

// The risk entries found by their stored hash, so that a client's entry is
// found without hashing its address again: an open-addressing index of
// positions, at most half full.
class RiskIndex {
 public:
  explicit RiskIndex(const FlatTable<ClientRisk>& table) {
    // The slot count stays a power of two, so that masking can replace a modulo. 20 entries need
    // 40 slots and get 64.
    size_t slots = 16;
    while (slots < table.count() * 2) slots *= 2;
    mask_ = slots - 1;
    slots_.assign(slots, kEmpty);
    entries_.reserve(table.count());
    for (const auto& entry : table) {
      // Collisions move on to the next slot and wrap at the end; Find must walk the same way.
      size_t i = entry.hash & mask_;
      while (slots_[i] != kEmpty) i = (i + 1) & mask_;
      slots_[i] = static_cast<uint32_t>(entries_.size());
      // The key and the pointer refer to the table, which must outlive the index.
      entries_.push_back({entry.hash, entry.key, &entry.payload});
    }
  }

  const ClientRisk* Find(uint64_t hash, std::string_view key) const {
    // The half-empty index guarantees that this loop reaches an empty slot, which ends the search
    // for an absent key.
    for (size_t i = hash & mask_; slots_[i] != kEmpty; i = (i + 1) & mask_) {
      const Entry& e = entries_[slots_[i]];
      // The cheap hash comparison comes first; the key then settles equal hashes.
      if (e.hash == hash && e.key == key) return e.risk;
    }
    return nullptr;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  struct Entry {
    uint64_t hash;
    std::string_view key;
    const ClientRisk* risk;
  };
  std::vector<uint32_t> slots_;
  std::vector<Entry> entries_;
  size_t mask_ = 0;
};

// "10.1.2.0/24" (the first three bytes in decimal) or "2001:db8:0:1::/64"
// (the first four groups in lower-case hexadecimal without leading zeros);
// 0 when the address does not parse. Written by hand: this runs once per
// client.
size_t SubnetKey(std::string_view address, char (&key)[64]) {
  uint8_t bytes[16];
  bool isV4 = false;
  if (!ParseIpAddress(address, bytes, isV4)) return 0;
  char* out = key;
  // The longest keys are 16 characters for IPv4 and 24 for IPv6, so the buffer suffices and the
  // conversions are not checked for errors.
  char* const end = key + sizeof key;
  if (isV4) {
    for (int i = 12; i < 15; ++i) {
      out = std::to_chars(out, end, bytes[i]).ptr;
      *out++ = '.';
    }
    std::memcpy(out, "0/24", 4);
    out += 4;
  } else {
    for (int i = 0; i < 8; i += 2) {
      out = std::to_chars(out, end, (bytes[i] << 8) | bytes[i + 1], 16).ptr;
      *out++ = ':';
    }
    // The last group already ended with a colon, so this one completes the "::" of the key.
    std::memcpy(out, ":/64", 4);
    out += 4;
  }
  return static_cast<size_t>(out - key);
}

void CountSubnet(ReportContext& ctx, std::string_view address, const ClientStats& s) {
  char key[64];
  size_t length = SubnetKey(address, key);
  // Addresses that do not parse belong to no subnet and are left out.
  if (length == 0) return;
  std::string_view text(key, length);
  SubnetStats& subnet = ctx.subnets.FindOrAdd(HashBytes(text), text);
  subnet.requests += s.requests;
  ++subnet.clients;
}

// The row must have a risk entry; PrepareClients tests that before it calls this function or
// either score.
bool IsProbing(const ClientRow& row) {
  const ClientRisk& r = *row.risk;
  // Half of the client's requests answered 404: notFound x 2 >= requests.
  static_assert(kMinNotFoundShare == 0.5);
  return r.sensitiveHits >= kMinSensitivePaths ||
         (r.notFound >= kMinNotFound && uint64_t{r.notFound} * 2 >= row.stats->requests);
}

uint64_t ProbingScore(const ClientRow& row) {
  // One sensitive path weighs as much as ten 404 answers: 30 of those and 4 sensitive hits score
  // 70.
  return uint64_t{row.risk->notFound} + 10ull * row.risk->sensitiveHits;
}

uint64_t LoginScore(const ClientRow& row) {
  uint32_t successes = 0;
  // The windowed failure count decides and the total breaks ties, as long as it stays below
  // 1000000: 12 and 40 give 12000040. The successes are not needed here.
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
  // Lookups pass the client table's stored hash, so both tables must hash an address alike.
  const RiskIndex risks(a.clientRisk);
  ctx.clients.reserve(a.clients.count());
  for (const auto& entry : a.clients) {
    const ClientStats& s = entry.payload;
    const ClientRisk* risk = risks.Find(entry.hash, entry.key);
    AddressClass cls = ClassifyAddress(entry.key);
    ClientTally& kind = ctx.addressKinds[static_cast<size_t>(cls.kind)];
    ++kind.clients;
    kind.requests += s.requests;
    // Invalid addresses are counted by kind but in neither IP family, so the two families may add
    // up to less than all clients.
    if (cls.kind != AddressKind::Invalid) {
      ClientTally& family = cls.ipv6 ? ctx.ipv6 : ctx.ipv4;
      ++family.clients;
      family.requests += s.requests;
    }
    if (s.serverErrors > 0) ++ctx.clientsWithServerErrors;
    CountSubnet(ctx, entry.key, s);
    ctx.clients.push_back(ClientRow{entry.key, &s, risk, cls});
  }

  // Pointers to rows are taken only now that the vector is complete; growth during the first pass
  // could have moved the rows. One client may enter several lists.
  for (const ClientRow& row : ctx.clients) {
    uint32_t successes = 0;
    if (row.risk != nullptr && IsProbing(row)) ctx.probingClients.push_back(&row);
    if (row.risk != nullptr && LoginFailureCount(*row.risk, successes) >= kMinFailedIn10Minutes)
      ctx.loginAttackers.push_back(&row);
    if (row.stats->peakPerMinute >= kHighRatePerMinute) ctx.highRateClients.push_back(&row);
  }
  OrderRows(ctx.probingClients, ProbingScore);
  OrderRows(ctx.loginAttackers, LoginScore);
  OrderRows(ctx.highRateClients, [](const ClientRow& row) { return uint64_t{row.stats->peakPerMinute}; });
}

}  // namespace tarv
