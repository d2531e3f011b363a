/*
 * Keeps one table of step functions for the whole program behind a mutex; readers get a copy, so
 * they call the steps without holding it.
 */
#include "cluster/entry_points.h"

#include <mutex>

namespace tarv::net {
namespace {

std::mutex& StepsLock() {
  static std::mutex lock;
  return lock;
}

ClusterEntryPoints& Steps() {
  static ClusterEntryPoints steps;
  return steps;
}

}  // namespace

ClusterEntryPoints ClusterSteps() {
  std::lock_guard<std::mutex> lock(StepsLock());
  return Steps();
}

void RegisterClusterSteps(const ClusterEntryPoints& steps) {
  std::lock_guard<std::mutex> lock(StepsLock());
  Steps() = steps;
}

}  // namespace tarv::net
