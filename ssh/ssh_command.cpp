/*
 * Builds the argument vector that starts the ssh client, and quotes text for the shells and
 * parsers it passes through. BuildSshCommand checks the target first, then adds options and ends
 * with the destination and the remote command. The local side needs no shell quoting, but the
 * remote command is read by a shell there, so its variable parts have to go through ShellQuote
 * beforehand.
 */
#include <algorithm>
#include <string>

#include "ssh/ssh_runner.h"

namespace tarv {
namespace {

// A path the client reads through its own option parser: '%' would start one
// of its tokens, and a blank would split the value.
std::string ClientPath(std::string_view path, bool insideOption) {
  std::string out;
  // Only a value given with -o is split at blanks: there `/a b/50%` becomes `"/a b/50%%"`, while
  // for -i just the '%' is doubled.
  bool quote = insideOption && path.find_first_of(" \t\"'\\") != std::string_view::npos;
  if (quote) out += '"';
  for (char c : path) {
    if (c == '%') out += '%';
    if (quote && (c == '"' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The client takes an address without its brackets.
std::string_view BareHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::string ShellQuote(std::string_view argument) {
  std::string out = "'";
  for (char c : argument) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string SshExePath() { return "ssh"; }

std::vector<std::string> BuildSshCommand(const SshTarget& target, const SshOptions& options,
                                         std::string_view remoteCommand) {
  // An empty user is allowed and leaves the choice to the client. The empty vector returned for a
  // bad target is what Run reports as an unusable target.
  if ((!target.user.empty() && !ValidSshUser(target.user)) || !ValidSshHost(target.host)) return {};
  std::vector<std::string> command = {SshExePath(), "-p", std::to_string(target.port)};
  if (!options.keyFile.empty()) {
    command.insert(command.end(), {"-i", ClientPath(options.keyFile, false)});
  }
  if (!options.knownHostsFile.empty()) {
    command.insert(command.end(), {"-o", "UserKnownHostsFile=" + ClientPath(options.knownHostsFile, true)});
  }
  // Connecting gets a quarter of the time-out but at least 5 seconds: 60 gives 15, and 10 gives 5
  // rather than 2.
  command.insert(command.end(), {"-o", "StrictHostKeyChecking=accept-new", "-o",
                                 "ConnectTimeout=" + std::to_string(std::max(options.timeoutSeconds / 4, 5))});
  if (!options.password.empty()) {
    command.insert(command.end(), {"-o", "NumberOfPasswordPrompts=1"});
  } else if (options.batch) {
    command.insert(command.end(), {"-o", "BatchMode=yes"});
  }
  std::string destination(BareHost(target.host));
  if (!target.user.empty()) destination = target.user + "@" + destination;
  // "--" ends the options, so a destination is not read as one.
  command.insert(command.end(), {"--", destination, std::string(remoteCommand)});
  return command;
}

}  // namespace tarv
