#pragma once

// Pull mode: the server fetches from each configured agent its status, its
// summary list, every summary that is new or changed, and every changed day
// of its server context, on the pull workers, within a deadline per agent
// and round.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// One pull; what it learns goes to the agent table, the key store, the
// configured pulls and the cluster store.
void PullAgent(const AgentSpec& spec);

// Keeps the certificate an agent presented in an answer that took its key,
// unless one is kept for that address already: in the key store (the line on
// standard error says so when saved) and as the fingerprint of the
// configured pulls of that address (the kept one when there is one).
void RememberAgentCertificate(const AgentSpec& spec, const std::string& machine, const std::string& thumbprint);

// What a running server's console hears when pulling an agent begins to
// fail (with the error word) and when it goes again (error empty), once
// each: the program installs it; nullptr says nothing.
using PullOutagePrinter = void (*)(const std::string& address, const std::string& error);
void SetPullOutagePrinter(PullOutagePrinter printer);

// Puts the pull into the cluster's step table.
void RegisterPullSteps();

}  // namespace tarv::net
