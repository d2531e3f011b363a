#pragma once

// What a running role keeps for its routes: written by StartServer and
// StopServer on the thread that starts or stops the role, read by the
// connection threads while it runs.

#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"
#include "net/server_options.h"
#include "report/service/report_service.h"

namespace tarv::net {

extern ServerOptions serverOptions;
extern std::string reportPage;
extern JsonValue englishTexts;
// Used, replaced and dropped only while analysisLock is held.
extern std::unique_ptr<AnalysisJob> analysisJob;
extern std::string serverKey;
extern std::string serverThumbprint;

// Every analysis made for a request runs under it, one at a time.
extern std::mutex analysisLock;

enum class Role { Agent, Server, Page };

// Agent: serve and agent; server: serve without agent; page: the rest.
Role CurrentRole();

}  // namespace tarv::net
