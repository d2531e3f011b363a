#pragma once

// Push mode: the agent delivers to its server itself. It trades a one-time
// pairing code for a key of its own when it has none, probes the server,
// sends a heartbeat, uploads every summary the server does not have in its
// current form (the ".sent" marker beside the summary says which) and every
// context day that changed.

#include <string>

#include "net/server_options.h"

namespace tarv::net {

// The push address may carry the server's fingerprint, as a pulled agent's
// address does: "https://server:7788#FINGERPRINT".
struct PushTarget {
  std::string base;         // the address without the fingerprint
  std::string fingerprint;  // upper-case hexadecimal; "" when none was given
};
PushTarget ParsePushTarget(const std::string& pushUrl);

// The new key, "" on failure with `error` set; `machine` gets the name the
// server knows the agent by, which its deliveries must carry.
std::string PairWithServer(const AgentOptions& options, std::string& error, std::string& machine);

// Trades the pairing code for a key when the options have none, before the
// round makes summaries: on success the options (and the agent record's)
// carry the key and the machine name the pairing gave. False when the
// pairing failed; the push status then says why, and no push follows.
bool PairForPush(AgentOptions& options);

// One push; the outcome goes into the agent record's push status.
void PushToServer(const AgentOptions& options, const std::string& store);

// What a running agent's console hears when its pushes stop reaching the
// server (with the error word or sentence) and when they reach it again
// (error empty): the program installs it; nullptr says nothing.
using PushOutagePrinter = void (*)(const std::string& url, const std::string& error);
void SetPushOutagePrinter(PushOutagePrinter printer);

// After each round of the running agent: says once when the push begins to
// fail and once when it goes again.
void NotePushOutcome(const std::string& url, const std::string& error);

// Forgets which context days the server accepted, as a restart does.
void ForgetPushedContextDays();

// Puts the push into the agent's step table.
void RegisterPushSteps();

}  // namespace tarv::net
