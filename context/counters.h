#pragma once

// The machine's counters sampled into the current minute of today: processor
// load from /proc/stat between two samples, and the HTTP.sys request queues
// (their length, and requests rejected since the previous sample) from the
// stand-in counters file, where a machine has one.

#include <cstdint>
#include <string>
#include <vector>

#include "context/context_document.h"
#include "platform/stand_ins/http_sys.h"

namespace tarv::net {

// The first call of the process only takes the bases of the rates.
void SampleCounters(ServerContext& context, int64_t now);

// The sum over every queue but "_Total" of one counter; `valid` says whether
// any queue was added.
double SumCounterInstances(const std::vector<platform::RequestQueueCounters>& queues,
                           double platform::RequestQueueCounters::*counter, bool& valid);

// Forgets the previous samples; for tests.
void ResetCounterSamples();

}  // namespace tarv::net
