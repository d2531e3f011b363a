#pragma once

// What an agent answers over HTTP once the router has checked the method,
// the key and the site: its status, the manifest of its store, its stored
// server context and the bytes of one summary.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/store.h"
#include "core/json_writer.h"
#include "net/http_message.h"

namespace tarv::net {

// {"machine", "timeUnix", "summaries": [...]} of the summaries in the store
// whose header could be read, in path order.
std::string AgentManifestJson();

// The "summaries" member of the manifest, for the listed summaries whose
// header could be read.
void WriteManifestSummaries(JsonWriter& w, const std::vector<StoredSummary>& list);

// The stored context days (empty day) or one day's document; "" when there
// is none.
std::string AgentContextJson(const std::string& day);

// The summary whose header names this site and file (exact bytes), read
// whole, with its last-write time; false when there is none or it cannot be
// read.
bool ReadStoredSummary(const std::string& site, const std::string& file, std::string& bytes, int64_t& modified);

// GET /api/agent/status, /api/agent/summaries, /api/agent/context and
// /api/agent/summary.
HttpResponse AgentStatusRoute(const HttpRequest& request);
HttpResponse AgentSummariesRoute(const HttpRequest& request);
HttpResponse AgentContextRoute(const HttpRequest& request);
HttpResponse AgentSummaryRoute(const HttpRequest& request);

}  // namespace tarv::net
