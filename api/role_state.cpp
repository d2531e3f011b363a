/*
 * Defines the state that the routes share and derives the running role from the server options.
 */
#include "api/role_state.h"

namespace tarv::net {

ServerOptions serverOptions;
std::string reportPage;
JsonValue englishTexts;
std::unique_ptr<AnalysisJob> analysisJob;
std::string serverThumbprint;
std::mutex analysisLock;
std::mutex reportCacheLock;

namespace {
std::mutex serverKeyLock;
std::string serverKey;
}  // namespace

std::string ServerKey() {
  std::lock_guard<std::mutex> hold(serverKeyLock);
  // What leaves the lock is a copy, so replacing the key cannot disturb a reader.
  return serverKey;
}

void SetServerKey(std::string key) {
  std::lock_guard<std::mutex> hold(serverKeyLock);
  serverKey = std::move(key);
}

Role CurrentRole() {
  if (serverOptions.agent) return Role::Agent;
  return serverOptions.serve ? Role::Server : Role::Page;
}

}  // namespace tarv::net
