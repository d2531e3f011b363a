#include "context/counters.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "context/collection.h"
#include "platform/processes/process_sampling.h"

namespace tarv::net {
namespace {

// Enough for the processor's ticks to move on between the first two readings.
constexpr std::chrono::milliseconds kFirstSampleGap{250};

struct CounterState {
  bool started = false;
  platform::ProcessorTicks processor;
  bool processorValid = false;
  double previousRejected = -1;
};

CounterState& State() {
  static CounterState state;
  return state;
}

// Truncated toward zero, held to the int32 range.
int32_t ToMinuteValue(double value) {
  if (!(value > -2147483648.0)) return value < 0 ? INT32_MIN : 0;
  return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
}

// The rejected total as the base of the next sample; the stored difference
// when there was a base it did not fall below (a restart of HTTP.sys starts a
// new base).
void TakeRejected(CounterState& state, double total, ServerContext* context, size_t minute) {
  if (context != nullptr && state.previousRejected >= 0 && total >= state.previousRejected) {
    context->rejected[minute] = ToMinuteValue(total - state.previousRejected);
  }
  state.previousRejected = total;
}

// One reading; the first only sets the bases of the rates.
void SampleOnce(CounterState& state, ServerContext& context, int64_t now) {
  platform::ProcessorTicks ticks;
  const bool ticksRead = platform::ReadProcessorTicks(ticks);
  std::vector<platform::RequestQueueCounters> queues;
  platform::ReadRequestQueueCounters(queues);
  bool valid = false;
  const double rejected = SumCounterInstances(queues, &platform::RequestQueueCounters::rejectedRequests, valid);
  const size_t minute = MinuteOfDay(now);
  if (!state.started) {
    state.started = true;
    state.processor = ticks;
    state.processorValid = ticksRead;
    if (valid) TakeRejected(state, rejected, nullptr, minute);
    return;
  }
  if (ticksRead) {
    if (state.processorValid && ticks.total > state.processor.total && ticks.busy >= state.processor.busy) {
      const double share = static_cast<double>(ticks.busy - state.processor.busy) /
                           static_cast<double>(ticks.total - state.processor.total);
      context.cpuPermille[minute] = static_cast<int32_t>(share * 1000 + 0.5);
    }
    state.processor = ticks;
    state.processorValid = true;
  }
  bool queueValid = false;
  const double queue = SumCounterInstances(queues, &platform::RequestQueueCounters::currentQueueSize, queueValid);
  if (queueValid) context.queue[minute] = ToMinuteValue(queue);
  if (valid) TakeRejected(state, rejected, &context, minute);
}

}  // namespace

double SumCounterInstances(const std::vector<platform::RequestQueueCounters>& queues,
                           double platform::RequestQueueCounters::*counter, bool& valid) {
  valid = false;
  double sum = 0;
  for (const platform::RequestQueueCounters& queue : queues) {
    if (queue.name == "_Total") continue;
    sum += queue.*counter;
    valid = true;
  }
  return sum;
}

void SampleCounters(ServerContext& context, int64_t now) {
  CounterState& state = State();
  // The first reading is only a base for the rates; a second one a moment
  // later gives the minute its values, so that a single round (--once) has them.
  if (!state.started) {
    SampleOnce(state, context, now);
    std::this_thread::sleep_for(kFirstSampleGap);
  }
  SampleOnce(state, context, now);
}

void ResetCounterSamples() { State() = CounterState(); }

}  // namespace tarv::net
