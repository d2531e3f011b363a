/*
 * Makes a one-time pairing code and prints it with the command that uses it. The command line is
 * checked in full before the key store is touched; then old keys are migrated, the code is
 * created, and only after it has reached standard output do the instructions follow on standard
 * error.
 */
#include <cstdio>
#include <string>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "config/agent_address.h"
#include "config/key_store.h"
#include "config/pairing_codes.h"
#include "config/server_url.h"
#include "core/names.h"

namespace tarv {
namespace {

// The closing text says "one hour" in words, so a change here needs a change there.
constexpr int kPairKeyMinutes = 60;

}  // namespace

int RunPairKeyMode(CommandLine& line) {
  if (line.server || line.service || line.mcp || line.agent || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--pair-key stands on its own, with --note", "--pair-key");
  }
  // The note becomes the agent's address and machine name.
  if (!line.pairNote.empty() && !IsAgentAddress(line.pairNote)) {
    // An empty note is allowed and skips both checks; the code is then made without a named agent.
    return ArgError("--note names the agent: host[:port] or https://host[:port]", line.pairNote);
  }
  if (!line.pairNote.empty() && ReservedStoreName(line.pairNote)) {
    return ArgError("the server keeps its own files under this name: --note names the agent", line.pairNote);
  }
  MigrateKeysFromRegistry();
  std::string error;
  const std::string code = CreatePairingCode(kPairKeyMinutes, line.pairNote, error);
  // The empty code is the sign of failure; `error` may be empty too, and then the advice to run as
  // root is printed.
  if (code.empty()) {
    std::fprintf(stderr, "no pairing key could be made: %s\n",
                 error.empty() ? "run this as root" : error.c_str());
    return 1;
  }
  // Without the code on standard output the instructions below are of no use.
  if (!WriteReportOutput("", code + "\n", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const ServerAddress server = ServerAddressForAgents();
  const char* whence = server.running
                           ? "The scheme and port are those of the server that runs on this machine now.\n"
                           : "No server runs on this machine now: the scheme and port are those of the tls and "
                             "server-port settings; a server started with --port or --no-tls listens elsewhere.\n";
  std::fprintf(stderr,
               "\nValid for one hour, and only once. On the web server, run:\n\n"
               "    tarv --agent --push %s --pair %s\n\n"
               "%s"
               "The agent then gets a key of its own; this one is useless afterwards.\n",
               server.url.c_str(), code.c_str(), whence);
  return 0;
}

}  // namespace tarv
