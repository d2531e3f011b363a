/*
 * Replaces "-" and "@FILE" on the command line by the secret they stand for. ResolveSecretOptions
 * walks the options that carry a secret and rewrites each through ResolveInPlace, which leaves
 * ordinary values alone and gets the rest from ResolveSecretValue. The first refusal ends the
 * walk, with the options before it already replaced.
 */
#include "cli/secret_input.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/files.h"
#include "platform/console.h"

namespace tarv {
namespace {

void TrimLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

bool IsSecretSetting(std::string_view name) {
  // Only the given name is folded to lower case, so an entry in this table has to be written in
  // lower case to match: "KEY" finds "key".
  static constexpr std::string_view kSecretSettings[] = {"key", "agent.server-key"};
  for (std::string_view secret : kSecretSettings) {
    if (name.size() != secret.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
      same = c == secret[i];
    }
    if (same) return true;
  }
  return false;
}

std::optional<ArgProblem> ResolveInPlace(std::string_view option, std::string& value) {
  // A lone "@" is a secret as it stands, as in ResolveSecretValue.
  if (value != "-" && (value.size() < 2 || value[0] != '@')) return std::nullopt;
  std::string secret;
  if (auto problem = ResolveSecretValue(option, value, secret)) return problem;
  value = std::move(secret);
  return std::nullopt;
}

}  // namespace

std::string ReadSecretFromConsole(std::string_view prompt) {
  bool terminal = platform::StandardInputIsTerminal();
  std::string line;
  platform::LineRead read;
  {
    // Echo goes off before the prompt appears, so that an answer typed at once is not shown; the
    // block ends its scope right after the read.
    platform::EchoOff quiet;
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    read = platform::ReadStandardInputLine(line, kMaxSecretBytes);
  }
  // The Enter that ended the line was not echoed either.
  if (terminal) std::fputc('\n', stderr);
  if (read != platform::LineRead::Line) return {};
  TrimLineEnd(line);
  return line;
}

std::optional<ArgProblem> ResolveSecretValue(std::string_view option, const std::string& value,
                                             std::string& secret) {
  if (value == "-") {
    secret = ReadSecretFromConsole(std::string(option) + ": ");
    if (secret.empty()) return ArgProblem{"no secret was typed for", std::string(option)};
    return std::nullopt;
  }
  if (value.size() > 1 && value[0] == '@') {
    std::string bytes;
    // The two extra bytes leave room for the CR LF after a secret of the greatest length.
    if (!ReadWholeFile(value.substr(1), bytes, kMaxSecretBytes + 2)) {
      return ArgProblem{"cannot read the secret file given to " + std::string(option), value.substr(1)};
    }
    size_t end = bytes.find('\n');
    // Without a line feed, end is npos and the whole file is taken as the first line.
    secret = bytes.substr(0, end);
    platform::WipeBytes(bytes);
    TrimLineEnd(secret);
    if (secret.empty()) return ArgProblem{"no secret in the file given to", std::string(option)};
    if (secret.size() > kMaxSecretBytes) {
      platform::WipeBytes(secret);
      return ArgProblem{"the secret file holds too long a line for", std::string(option)};
    }
    return std::nullopt;
  }
  secret = value;
  return std::nullopt;
}


std::optional<ArgProblem> ResolveSecretOptions(CommandLine& line) {
  // Each "-" reads its own line of standard input, in this order, followed by those of --pull and
  // --set.
  std::pair<std::string_view, std::string*> options[] = {
      {"--password", &line.password}, {"--ninja-client-secret", &line.ninjaClientSecret},
      {"--key", &line.key},           {"--push-key", &line.pushKey},
      {"--remote-key", &line.remoteKey}};
  for (auto& [option, value] : options) {
    if (auto problem = ResolveInPlace(option, *value)) return problem;
  }
  for (std::string& pull : line.pulls) {
    size_t equals = pull.find('=');
    if (equals == std::string::npos) continue;
    // In "h:1=@k#F" the '=' is at 3 and the '#' at 6, so the key is "@k", and the address and
    // fingerprint are put back around what it resolves to. Without a '#' the key runs to the end.
    size_t keyEnd = std::min(pull.find('#', equals + 1), pull.size());
    std::string key = pull.substr(equals + 1, keyEnd - equals - 1);
    if (auto problem = ResolveInPlace("--pull", key)) return problem;
    pull = pull.substr(0, equals + 1) + key + pull.substr(keyEnd);
  }
  if (line.setValue && IsSecretSetting(line.setName)) {
    if (auto problem = ResolveInPlace("--set", *line.setValue)) return problem;
  }
  return std::nullopt;
}

}  // namespace tarv
