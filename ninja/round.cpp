#include <cstdio>

#include "cluster/entry_points.h"
#include "ninja/ninja_push.h"
#include "platform/clock.h"

namespace tarv {
namespace {

constexpr int32_t kShortestIntervalMinutes = 5;
constexpr int32_t kPushHours = 24;

void PrintOnce(NinjaRoundState& state, const std::string& error) {
  if (error == state.lastErrorPrinted) return;
  std::fprintf(stderr, "Tarv: NinjaOne: %s\n", error.c_str());
  state.lastErrorPrinted = error;
}

}  // namespace

void NinjaRoundStep(NinjaRoundState& state) {
  NinjaSettings settings;
  if (!LoadNinjaSettings(settings)) return;
  const int64_t now = platform::NowUnix();
  const int64_t interval = settings.intervalMinutes > kShortestIntervalMinutes ? settings.intervalMinutes
                                                                               : kShortestIntervalMinutes;
  if (state.lastPush == 0) {
    // The first push comes one interval after the first round that found a
    // connection, not at start.
    state.lastPush = now;
    return;
  }
  if (now - state.lastPush < interval * platform::RoundMinuteSeconds()) return;
  state.lastPush = now;
  const NinjaResult result = PushToNinja(settings, kPushHours);
  if (!result.error.empty()) {
    PrintOnce(state, result.error);
    return;
  }
  // A failure said before is said again when it comes back after a push
  // that went through.
  state.lastErrorPrinted.clear();
  std::fprintf(stderr, "Tarv: NinjaOne: %u of %u machines updated\n", result.updated, result.machines);
  // Each device's failure is said once, and once when it is updated again.
  for (const NinjaLine& line : result.lines) {
    const auto said = state.failing.find(line.machine);
    if (line.updated) {
      if (said == state.failing.end()) continue;
      std::fprintf(stderr, "Tarv: NinjaOne: %s again\n", line.text.c_str());
      state.failing.erase(said);
    } else if (said == state.failing.end() || said->second != line.text) {
      std::fprintf(stderr, "Tarv: NinjaOne: %s\n", line.text.c_str());
      state.failing[line.machine] = line.text;
    }
  }
}

void NinjaRound() {
  // Touched only by the server's duty worker.
  static NinjaRoundState state;
  NinjaRoundStep(state);
}

}  // namespace tarv

namespace tarv::net {

void RegisterNinjaSteps() {
  ClusterEntryPoints steps = ClusterSteps();
  steps.ninjaRound = NinjaRound;
  RegisterClusterSteps(steps);
}

}  // namespace tarv::net
