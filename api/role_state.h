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
// Replaced and dropped only while analysisLock and reportCacheLock are held;
// its cache is used only under reportCacheLock.
extern std::unique_ptr<AnalysisJob> analysisJob;
// The key of the running role, "" when it runs without one: set when it
// starts and replaced at once when the stored key it runs with changes;
// read by every connection thread.
std::string ServerKey();
void SetServerKey(std::string key);
extern std::string serverThumbprint;

// Every analysis made for a request runs under it, one at a time.
extern std::mutex analysisLock;
// Held only for a look into the report cache, never for an analysis, so that
// a cached report is answered while an analysis runs.
extern std::mutex reportCacheLock;

enum class Role { Agent, Server, Page };

// Agent: serve and agent; server: serve without agent; page: the rest.
Role CurrentRole();

}  // namespace tarv::net
