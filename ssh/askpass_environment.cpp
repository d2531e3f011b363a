/*
 * Builds the environment for an ssh child that asks this program for its password: inherited
 * askpass entries are dropped, fresh ones added, and the list is sorted ignoring ASCII case.
 */
#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/processes/child_process.h"
#include "platform/processes/program_path.h"
#include "ssh/ssh_runner.h"

namespace tarv {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerName(const std::string& entry) {
  // The name runs to the first '=' after the first character.
  size_t equals = entry.find('=', 1);
  // A leading '=' stays in the name, so "=C:=C:\x" gives "=c:"; without a later '=' the whole
  // entry is the name.
  std::string name = entry.substr(0, equals);
  std::transform(name.begin(), name.end(), name.begin(), Lower);
  return name;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

}  // namespace

std::vector<std::string> BuildAskpassEnvironment(std::string_view password) {
  std::vector<std::string> entries;
  for (std::string& entry : platform::EnvironmentEntries()) {
    const std::string name = LowerName(entry);
    if (name == "ssh_askpass" || name == "ssh_askpass_require" || name == "tarv_askpass") {
      // An inherited entry may hold an earlier password, so it is wiped before it is dropped.
      platform::WipeBytes(entry);
      continue;
    }
    entries.push_back(std::move(entry));
  }
  entries.push_back("SSH_ASKPASS=" + platform::ProgramPath());
  // Makes ssh use the helper even when it has a terminal to ask on.
  entries.push_back("SSH_ASKPASS_REQUIRE=force");
  std::string secret;
  // The prefix takes 13 of the 16 extra bytes, so the password is appended without a reallocation.
  secret.reserve(password.size() + 16);
  secret = "TARV_ASKPASS=";
  secret.append(password);
  entries.push_back(std::move(secret));
  std::stable_sort(entries.begin(), entries.end(), LessIgnoringCase);
  return entries;
}

}  // namespace tarv
