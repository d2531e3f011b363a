/*
 * Lists, saves and forgets the SSH passwords kept in the key store. Keys still held in the
 * settings are moved over first, and a target is normalized before it is saved or removed, so both
 * act on the same spelling.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/secret_input.h"
#include "config/key_store.h"
#include "config/ssh_passwords.h"
#include "config/ssh_target.h"
#include "platform/console.h"

namespace tarv {
namespace {

int ListTargets() {
  const std::vector<std::string> targets = ListSshTargets();
  const std::string path = KeysPath();
  if (targets.empty()) {
    std::printf("no SSH passwords are stored in %s\n", path.c_str());
    return 0;
  }
  std::printf("SSH passwords in %s:\n", path.c_str());
  for (const std::string& target : targets) std::printf("  %s\n", target.c_str());
  return 0;
}

int Save(const std::string& target) {
  std::string password = ReadSecretFromConsole("Password for " + target + ": ");
  if (password.empty()) {
    std::fputs("no password given; nothing is saved\n", stderr);
    return 1;
  }
  std::string error;
  bool saved = SaveSshPassword(target, password, error);
  // Wiped before the result is looked at, so the password does not stay in this string on either
  // path.
  platform::WipeBytes(password);
  if (!saved) {
    std::fprintf(stderr, "the password could not be saved: %s\n",
                 error.empty() ? "run this as root" : error.c_str());
    return 1;
  }
  std::printf(
      "saved for %s in %s, readable only by its owner.\n"
      "Try it with: tarv --report ssh://%s/var/log/nginx --out report.html\n",
      target.c_str(), KeysPath().c_str(), target.c_str());
  return 0;
}

// A target with no stored password is not a failure: found is kept apart from the return value,
// and the exit code is 0.
int Forget(const std::string& target) {
  bool found = false;
  std::string error;
  if (!ForgetSshPassword(target, found, error)) {
    std::fprintf(stderr, "the password could not be removed: %s\n",
                 error.empty() ? "run this as root" : error.c_str());
    return 1;
  }
  std::printf(found ? "the password for %s is removed\n" : "there was no password for %s\n", target.c_str());
  return 0;
}

}  // namespace

int RunSshPasswordMode(CommandLine& line) {
  MigrateKeysFromRegistry();
  if (line.sshPasswords) return ListTargets();
  // Saving wins when both a target to save and one to forget are given; the last line makes the
  // same choice, and the two have to agree.
  const std::string& given = !line.sshSavePassword.empty() ? line.sshSavePassword : line.sshForgetPassword;
  const std::string target = NormalizeSshTarget(given);
  if (target.empty()) return ArgError("give a target such as ssh://deploy@web03 or deploy@web03:22", given);
  return !line.sshSavePassword.empty() ? Save(target) : Forget(target);
}

}  // namespace tarv
