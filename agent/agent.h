#pragma once

// The agent of a web server: its thread, its store of summaries and contexts,
// and the documents its routes serve.

#include <cstdint>
#include <string>

#include "net/server_options.h"

namespace tarv::net {

// Creates the store folder and starts the agent thread; false with a sentence.
bool StartAgent(const AgentOptions& options, std::string& error);
// Stops and joins the agent thread; nothing when no agent runs.
void StopAgent();
// One complete round on the calling thread; the number of files that failed.
int AgentRound(const AgentOptions& options);

// The path of the site of the agent's current site list whose name equals
// `site` ignoring ASCII case; false when there is none or its path is empty.
bool AgentSitePath(const std::string& site, std::string& path);

std::string AgentStatusJson();
std::string AgentManifestJson();
// An empty day lists the stored days; "" when there is no context that day.
std::string AgentContextJson(const std::string& day);
// The stored summary of that site and log file name, whole.
bool ReadStoredSummary(const std::string& site, const std::string& file, std::string& bytes,
                       int64_t& modified);

}  // namespace tarv::net
