/*
 * Decides from the prompt whether to answer at all, then writes the password once and reports the
 * outcome as the exit code.
 */
#include "ssh/askpass.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/env.h"

namespace tarv {

int AskpassMain(std::string_view prompt) {
  std::string lower(prompt);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Key passphrases, PINs and host-key questions are never answered.
  for (std::string_view refused : {"passphrase for", "pin for", "yes/no"}) {
    if (lower.find(refused) != std::string::npos) return 1;
  }
  std::optional<std::string> password = platform::GetEnv("TARV_ASKPASS");
  if (!password) return 1;
  std::string answer;
  // Leaves room for the line feed, so that appending it does not reallocate and leave a copy that
  // WipeBytes misses.
  answer.reserve(password->size() + 1);
  answer = *password;
  answer += '\n';
  platform::WipeBytes(*password);
  // Buffered output can still fail at the flush, so 0 needs both to succeed.
  bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0;
  platform::WipeBytes(answer);
  return written ? 0 : 1;
}

}  // namespace tarv
