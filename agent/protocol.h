#pragma once

// The messages between an agent and its server, fixed once for both ends:
// the agent pushes (pairing, probe, heartbeat, summaries, context) and the
// server pulls (status, manifest, summaries, context). Every message is one
// request on its own connection with the key in X-Tarv-Token, except the
// pairing request, which carries the pairing code instead.

#include <cstdint>
#include <string>

#include "context/context_files.h"
#include "net/http_client.h"
#include "net/request_parser.h"

namespace tarv::net {

inline constexpr char kTokenHeader[] = "X-Tarv-Token";
inline constexpr char kPairHeader[] = "X-Tarv-Pair";
inline constexpr char kSummaryModifiedHeader[] = "X-Tarv-Summary-Modified";
inline constexpr char kJsonType[] = "application/json";
inline constexpr char kSummaryType[] = "application/octet-stream";

struct WireMessage {
  const char* method;
  const char* path;
  const char* contentType;  // of the request body; "" when the message has none
  int32_t timeoutMs;
  int32_t wantedStatus;     // the one answer the caller counts as success; 0: not read
  uint64_t maxAnswerBytes;  // the longest answer body taken from the peer
  bool silence = false;     // the time-out bounds each silence of the peer, not the whole call
};

// The answer limits: a summary may be as long as a keyed request body, a
// context day as long as a stored one; everything else is a small document.
inline constexpr uint64_t kJsonAnswer = kDefaultAnswerLimit;
inline constexpr uint64_t kSummaryAnswer = kMaxKeyedBodyBytes;
inline constexpr uint64_t kContextAnswer = kMaxContextFileBytes;

// Agent to server.
inline constexpr WireMessage kPairing{"POST", "/api/pair", kJsonType, 30000, 200, kJsonAnswer};
inline constexpr WireMessage kProbe{"GET", "/api/ingest", "", 30000, 405, kJsonAnswer};
inline constexpr WireMessage kHeartbeat{"POST", "/api/agent/heartbeat", kJsonType, 30000, 0, kJsonAnswer};
// A summary goes up as long as its bytes keep going over a slow link; five
// minutes without one (the server's check of a large one included) end it.
inline constexpr WireMessage kSummaryUpload{"POST", "/api/ingest", kSummaryType, 300000, 200, kJsonAnswer, true};
inline constexpr WireMessage kContextUpload{"POST", "/api/agent/context", kJsonType, 60000, 200, kJsonAnswer};
// Server to agent.
inline constexpr WireMessage kStatusPull{"GET", "/api/agent/status", "", 30000, 200, kJsonAnswer};
inline constexpr WireMessage kManifestPull{"GET", "/api/agent/summaries", "", 60000, 200, kJsonAnswer};
// A summary or a context day takes as long as its bytes keep coming over a
// slow link; a minute without one ends it.
inline constexpr WireMessage kSummaryPull{"GET", "/api/agent/summary", "", 60000, 200, kSummaryAnswer, true};
inline constexpr WireMessage kContextListPull{"GET", "/api/agent/context", "", 30000, 200, kJsonAnswer};
inline constexpr WireMessage kContextDayPull{"GET", "/api/agent/context", "", 60000, 200, kContextAnswer, true};

// Sends one message to base + the message's path (+ "?" + query when not
// empty) with the key (or, for pairing, the code) in its header; `body` is
// sent only when the message has a content type. A longer answer than the
// message allows fails with "bodyTooLarge". `stopped`, when set, ends a
// wait for the peer once it says yes.
HttpResult SendWireMessage(const WireMessage& message, const std::string& base, const std::string& query,
                           const std::string& secret, const std::string& body, const CertificatePin& pin,
                           bool (*stopped)() = nullptr);

// The word an unwanted answer leaves: the client's word without an answer,
// else "http" followed by the status.
std::string WireFailureWord(const HttpResult& result);

}  // namespace tarv::net
