#include "api/role_state.h"

namespace tarv::net {

ServerOptions serverOptions;
std::string reportPage;
JsonValue englishTexts;
std::unique_ptr<AnalysisJob> analysisJob;
std::string serverKey;
std::string serverThumbprint;
std::mutex analysisLock;
std::mutex reportCacheLock;

Role CurrentRole() {
  if (serverOptions.agent) return Role::Agent;
  return serverOptions.serve ? Role::Server : Role::Page;
}

}  // namespace tarv::net
