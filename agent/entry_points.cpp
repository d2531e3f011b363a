/*
 * Holds the process's one step table, copied in and out whole under a mutex.
 */
#include "agent/entry_points.h"

#include <mutex>

namespace tarv::net {
namespace {

// Built on first call, so usable even during static initialization.
std::mutex& StepsLock() {
  static std::mutex lock;
  return lock;
}

AgentEntryPoints& Steps() {
  static AgentEntryPoints steps;
  return steps;
}

}  // namespace

AgentEntryPoints AgentSteps() {
  std::lock_guard<std::mutex> lock(StepsLock());
  return Steps();
}

// The lock spans this call alone: providers must read, change and register one after another.
void RegisterAgentSteps(const AgentEntryPoints& steps) {
  std::lock_guard<std::mutex> lock(StepsLock());
  Steps() = steps;
}

}  // namespace tarv::net
