/*
 * Creates the shared state and its mutex on first use, as function-local statics living until
 * exit.
 */
#include "cluster/cluster_state.h"

namespace tarv::net {

std::mutex& ClusterLock() {
  static std::mutex lock;
  return lock;
}

ClusterState& Cluster() {
  static ClusterState state;
  return state;
}

std::string ClusterStore() {
  std::lock_guard<std::mutex> hold(ClusterLock());
  return Cluster().store;
}

}  // namespace tarv::net
