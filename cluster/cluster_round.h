#pragma once

#include <functional>

// The server round and its two own steps. The cluster thread runs a round at
// once and then one after every wait of the configured interval (never less
// than 5 seconds), until the stop event is signalled.

namespace tarv::net {

// The pulls of the configured agents on the pull workers, waited for a few
// seconds at most, then the pruning of the store.
void PullRound();
// The alert rules over the agent table's silence, when a store is in use.
void AlertRound();
// Pull and alerts, in this order, every round; the slower duties run beside
// them on their own worker (cluster/duty_worker.h).
void ClusterRound();

// Runs one step; one that throws is reported on the console and the round
// goes on with the next.
void RunRoundStep(const char* name, const std::function<void()>& step);

// The stop event is signalled: the pulls of the round in progress download
// nothing more.
bool ClusterStopRequested();

}  // namespace tarv::net
