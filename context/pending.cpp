#include "context/context_document.h"

namespace tarv::net {

// No context is kept until its collection and day files are built in.
std::string WriteContextJson(const std::string&, const ServerContext&) { return {}; }

bool ParseContextJson(const std::string&, ServerContext&, std::string&) { return false; }

std::string ContextFilePath(const std::string& folder, const std::string&) { return folder; }

std::string StoredContextJson(const std::string&, const std::string& day) {
  return day.empty() ? std::string(R"({"days": []})") : std::string();
}

std::vector<MachineContext> ReadContexts(const std::string&, int64_t) { return {}; }

bool StoreReceivedContext(const std::string&, const std::string&, std::string& machine, std::string& error) {
  machine.clear();
  error = "notAContext";
  return false;
}

}  // namespace tarv::net
