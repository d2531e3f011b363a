/*
 * Works on the SSH entries of the key store by loading the whole store afresh in each call; no
 * entries stay in memory between calls. The two changing calls take the file lock, load under it,
 * edit the list and write the whole store back, so a change made by another lock holder in between
 * is not lost. Lookup and listing take no lock here.
 */
#include "config/ssh_passwords.h"

#include <algorithm>

#include "config/key_store.h"
#include "core/text.h"

namespace tarv {
namespace {

bool SameTarget(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

std::vector<SshPassword>::iterator FindTarget(KeyStore& store, const std::string& target) {
  return std::find_if(store.ssh.begin(), store.ssh.end(),
                      [&](const SshPassword& entry) { return SameTarget(entry.target, target); });
}

}  // namespace

std::string LookupSshPassword(const std::string& user, const std::string& host, int port) {
  if (host.empty()) return {};
  KeyStore store;
  LoadKeyStore(store);
  std::string target = SshTargetName(user, host, port);
  if (auto found = FindTarget(store, target); found != store.ssh.end()) return found->password;
  if (!user.empty()) return {};
  // The "@" pins the match to the start of the host: for host web and port 22 the suffix "@web:22"
  // fits "ann@web:22" but not "ann@myweb:22".
  std::string suffix = "@" + target;
  const SshPassword* single = nullptr;
  for (const SshPassword& entry : store.ssh) {
    std::string_view stored = entry.target;
    if (stored.size() <= suffix.size() || !SameTarget(stored.substr(stored.size() - suffix.size()), suffix)) {
      continue;
    }
    // A second user on the same host and port leaves no single answer, so neither password is
    // returned.
    if (single != nullptr) return {};
    single = &entry;
  }
  return single != nullptr ? single->password : std::string();
}

bool SaveSshPassword(const std::string& target, const std::string& password, std::string& error) {
  if (target.empty()) {
    error = "no target";
    return false;
  }
  KeyStoreLock lock;
  KeyStore store;
  // The lock must come before the load; a store read earlier could be stale by the time it is
  // saved.
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error)) return false;
  if (auto found = FindTarget(store, target); found != store.ssh.end()) {
    found->password = password;
  } else {
    store.ssh.push_back(SshPassword{target, password});
  }
  return SaveKeyStore(store, error);
}

bool ForgetSshPassword(const std::string& target, bool& found, std::string& error) {
  found = false;
  KeyStoreLock lock;
  KeyStore store;
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error)) return false;
  auto entry = FindTarget(store, target);
  if (entry == store.ssh.end()) return true;
  store.ssh.erase(entry);
  found = true;
  return SaveKeyStore(store, error);
}

std::vector<std::string> ListSshTargets() {
  KeyStore store;
  LoadKeyStore(store);
  std::vector<std::string> targets;
  for (const SshPassword& entry : store.ssh) targets.push_back(entry.target);
  return targets;
}

}  // namespace tarv
