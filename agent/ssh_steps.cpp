/*
 * Connects the agent's step table to the SSH log fetch, translating the agent's fetch options into
 * those of the SSH code and passing StopRequested along as the cancel check.
 */
#include "agent/ssh_steps.h"

#include "agent/agent_state.h"
#include "agent/entry_points.h"
#include "platform/console.h"
#include "ssh/ssh_logs.h"

namespace tarv::net {
namespace {

bool FetchForAgent(const SshTarget& target, const std::string& cacheRoot, const SshFetchOptions& options,
                   std::string& localFolder, uint64_t& bytesFetched, std::string& error) {
  SshOptions ssh;
  ssh.keyFile = options.keyFile;
  ssh.knownHostsFile = options.knownHostsFile;
  ssh.password = options.password;
  ssh.batch = options.batchMode;
  ssh.timeoutSeconds = options.timeoutSeconds;
  ssh.cancelled = StopRequested;
  bool fetched = FetchSshLogs(target, cacheRoot, ssh, localFolder, bytesFetched, error);
  // ssh.password is this function's own copy; it is wiped after FetchSshLogs returns, since the
  // fetch needs it until then.
  platform::WipeBytes(ssh.password);
  return fetched;
}

}  // namespace

void RegisterSshSteps() {
  // Starting from the current table keeps the steps registered earlier.
  AgentEntryPoints steps = AgentSteps();
  steps.fetchSshLogs = FetchForAgent;
  steps.sshCacheDir = SshCacheDir;
  RegisterAgentSteps(steps);
}

}  // namespace tarv::net
