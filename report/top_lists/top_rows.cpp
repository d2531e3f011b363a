/*
 * Ranks the prepared rows of clients, agents and referrers, each list passing TopRows a name for
 * ties, a filter and a score. A row is scored only after its filter accepted it. The results are
 * pointers into the given vector, so it must outlive them and must not be resized or reordered
 * meanwhile.
 */
#include "report/top_lists/top_rows.h"

#include <string_view>

#include "report/top_lists/top_n.h"

namespace tarv {
namespace {

std::string_view ClientName(const ClientRow& row) { return row.address; }
std::string_view AgentName(const UserAgentRow& row) { return row.agent; }

// For lists that take each row, even one whose score is 0.
template <typename Row>
bool All(const Row&) {
  return true;
}

}  // namespace

ClientItems TopClientsByErrors(const std::vector<ClientRow>& clients, uint64_t n) {
  // The cast makes the addition 64-bit whatever the width of the counters, so the sum does not
  // wrap at 32 bits.
  auto errors = [](const ClientRow& c) -> uint64_t {
    return uint64_t{c.stats->clientErrors} + c.stats->serverErrors;
  };
  return TopRows(
      clients, n, ClientName, [errors](const ClientRow& c) { return errors(c) > 0; }, errors);
}

ClientItems TopClientsByRequests(const std::vector<ClientRow>& clients, uint64_t n) {
  return TopRows(clients, n, ClientName, All<ClientRow>,
                 [](const ClientRow& c) { return c.stats->requests; });
}

ClientItems TopClientsByBytes(const std::vector<ClientRow>& clients, uint64_t n) {
  return TopRows(clients, n, ClientName, All<ClientRow>,
                 [](const ClientRow& c) { return c.stats->bytesOut; });
}

ClientItems TopClientsByAttacks(const std::vector<ClientRow>& clients, uint64_t n) {
  // risk may be null. The filter checks that, which is why the score can follow the pointer
  // without a test of its own; loosening the filter means adding one there.
  return TopRows(
      clients, n, ClientName, [](const ClientRow& c) { return c.risk != nullptr && c.risk->attackHits > 0; },
      [](const ClientRow& c) -> uint64_t { return c.risk->attackHits; });
}

AgentItems TopAgentsByErrors(const std::vector<UserAgentRow>& agents, uint64_t n) {
  auto errors = [](const UserAgentRow& a) { return a.stats->clientErrors + a.stats->serverErrors; };
  return TopRows(
      agents, n, AgentName, [errors](const UserAgentRow& a) { return errors(a) > 0; }, errors);
}

AgentItems TopAgentsByAttacks(const std::vector<UserAgentRow>& agents, uint64_t n) {
  return TopRows(
      agents, n, AgentName, [](const UserAgentRow& a) { return a.stats->attackHits > 0; },
      [](const UserAgentRow& a) { return a.stats->attackHits; });
}

AgentItems TopSuspiciousAgents(const std::vector<UserAgentRow>& agents, uint64_t n) {
  // Being suspicious only admits an agent; the order is by requests, so a busy agent with too
  // short a text ranks above a quiet scanner.
  return TopRows(
      agents, n, AgentName,
      [](const UserAgentRow& a) { return a.cls.kind == UserAgentKind::Scanner || a.cls.tooShort; },
      [](const UserAgentRow& a) { return a.stats->requests; });
}

std::vector<const ReferrerRow*> TopReferrersByRequests(const std::vector<ReferrerRow>& referrers,
                                                       uint64_t n) {
  return TopRows(
      referrers, n, [](const ReferrerRow& r) { return r.host; }, All<ReferrerRow>,
      [](const ReferrerRow& r) { return r.stats->requests; });
}

}  // namespace tarv
