#pragma once

// What AddRecord derives once from a record and hands from step to step.
// Internal to the accumulation.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/sink_keys.h"
#include "core/hash.h"
#include "logs/requests/endpoint_keys.h"
#include "logs/requests/recognition.h"

namespace tarv {

// The path of a referrer as its links are keyed: cut, then normalised as an
// endpoint is, into a buffer of kReferrerPathBuffer bytes.
inline constexpr size_t kReferrerPathBuffer = 1024;
std::string_view ReferrerPathKey(std::string_view path, std::span<char> buffer);

// The keys of a record that AddRecord looks up in its biggest tables, derived
// once before the additions that share them.
struct RecordKeys {
  std::string_view endpoint;  // empty when endpoints are skipped or the stem is empty
  uint64_t endpointHash = 0;
  std::string_view client;  // empty when there is none or clients are skipped
  uint64_t clientHash = 0;
  std::string_view agent;  // empty when there is none or agents are skipped
  uint64_t agentHash = 0;
  // The sample keys the record's lines will most likely be kept under.
  uint64_t sampleKeys[2];
  uint32_t sampleCount = 0;
  // The referrer, when found ahead (referrerFound): its host with card
  // numbers masked (empty when it names none) and the host's hash; with
  // linkFound also the path and hash its link to the endpoint is keyed by.
  bool referrerFound = false;
  bool linkFound = false;
  std::string_view referrerHost;
  uint64_t referrerHostHash = 0;
  std::string_view referrerPath;
  uint64_t referrerPathHash = 0;
  uint64_t linkHash = 0;
  char endpointBuffer[kEndpointBuffer];
  char clientBuffer[kTextBuffer];  // the client, when a card number in it had to be masked
  char agentBuffer[kTextBuffer];
  char referrerHostBuffer[kTextBuffer];
  char referrerPathBuffer[kReferrerPathBuffer];
};

// A lookup made ahead of its use, in two steps, so that its cache misses
// overlap other work: first the slot the probe starts at, then, once that is
// in, the key text it points at. Requests take the steps kRequestLead
// requests apart; records take each step for a whole group at once
// (AddRecords). Neither step changes the table.
enum class LookupStep { kSlot, kKey };

template <typename Payload>
void PrefetchLookup(const FlatTable<Payload>& table, uint64_t hash, LookupStep step) {
  if (step == LookupStep::kSlot) {
    table.PrefetchSlot(hash);
  } else {
    table.PrefetchKey(hash);
  }
}

// The steps of the lookups of the requests ahead of request i, fetch(request,
// step): the slots two leads on, the keys one lead on. An owner's loop does
// little between two lookups, so the lead spans several requests.
inline constexpr size_t kRequestLead = 4;
template <typename Requests, typename Fetch>
void PrefetchRequestsAhead(const Requests& requests, size_t i, Fetch fetch) {
  if (i + 2 * kRequestLead < requests.size()) fetch(requests[i + 2 * kRequestLead], LookupStep::kSlot);
  if (i + kRequestLead < requests.size()) fetch(requests[i + kRequestLead], LookupStep::kKey);
}

// What the analysis of a record leaves for its client's own state, when that
// is added on another thread (Analysis::clientsElsewhere): bits of
// ClientRequest::note.
enum ClientNote : uint8_t {
  kClientCounted = 1,  // a counted record with a client
  kClientAttack = 2,
  kClientSensitive = 4,
  kClientLogin = 8,  // a login attempt: a POST to a login path or a 401 there
  kClientLoginFailure = 16,
  kClientLoginSuccess = 32,
  kClientLoginPost = 64,  // the login attempt is a POST
};

struct RecordFacts {
  int64_t t = 0;  // Unix seconds
  uint32_t unixMinute = 0;
  uint32_t minuteOfDay = 0;
  uint32_t statusClass = 0;
  uint32_t minuteBucket = 0;  // of time-taken, when present
  std::string_view endpoint;  // empty when endpoints are skipped or the stem is empty
  uint64_t endpointHash = 0;
  uint32_t pathClass = 0;
  std::string_view client;  // empty when there is none or clients are skipped
  uint64_t clientHash = 0;
  UserAgentStats* userAgent = nullptr;  // the entry counted for this record
  bool referrerAsked = false;           // the referrer goes with the endpoint's request
  uint8_t clientNote = 0;               // ClientNote bits
};

// What the analysis of a batch of a sink's records keeps from record to
// record; the sink keeps its keys' texts from batch to batch.
struct SinkLookups {
  explicit SinkLookups(RecordSink& sink)
      : nodes(sink.nodes, sink.nodeTexts), referrerHosts(sink.referrerHosts, sink.referrerHostTexts) {}

  SinkKeys nodes;
  KeySlots<GroupStats> nodeGroups;
  SinkKeys referrerHosts;
};

// The record's endpoint and its path class: added here, or asked for in
// a.requests (lookups then set).
void AddEndpoint(Analysis& a, const LogRecord& r, RecordFacts& f, const RecordKeys& k, SinkLookups* lookups);

// The referrer's host and its link to the endpoint, of the referrer found
// ahead in k when it was.
void AddReferrer(Analysis& a, const LogRecord& r, const RecordFacts& f, const RecordKeys& k);

// A referrer's host as logged and its path ("/" when it has none); both empty
// when it names no host.
struct ReferrerParts {
  std::string_view host;
  std::string_view path;
};
ReferrerParts SplitReferrer(std::string_view referer);

// A link from a referrer (its host masked, its path normalised) to an
// endpoint, with the hashes of all three.
struct ReferrerLink {
  std::string_view host;
  uint64_t hostHash;
  std::string_view path;
  uint64_t pathHash;
  std::string_view endpoint;
  uint64_t endpointHash;
  int32_t status;
};
void AddReferrerLink(Analysis& a, const ReferrerLink& link);

// The hash a link is kept under in Analysis::referrerLinks and brokenLinks.
inline uint64_t ReferrerLinkHash(uint64_t hostHash, uint64_t pathHash, uint64_t endpointHash) {
  return Fmix64(std::rotr(pathHash, 41) ^ std::rotr(endpointHash, 23) ^ hostHash);
}

// Adds the endpoint requests of a sink that partition part owns.
void AddEndpointRequests(Analysis& a, const RecordSink& sink, uint8_t part);

// A login attempt of the client (post: a POST), failed or successful in its
// ten-minute window; line is read only for the sample of a failure.
void AddLoginAttempt(Analysis& a, const SinkLine& line, const RecordFacts& f, bool post, bool failure,
                     bool success);

// The character scan, query parameters, card numbers and security checks.
void AddQueryAndSecurity(Analysis& a, const LogRecord& r, RecordFacts& f);

// A view of at most n bytes of s.
inline std::string_view Cut(std::string_view s, size_t n) { return s.substr(0, n < s.size() ? n : s.size()); }

}  // namespace tarv
