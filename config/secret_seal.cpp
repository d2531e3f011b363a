/*
 * Seals and opens the secret members of a key store in place, under one machine key kept in its
 * own file. SealSecrets and OpenSecrets both walk the store through ForEachSecret and get the key
 * from LoadMachineKey, which may create it for sealing but not for opening. A store without
 * secrets to handle needs no key file at all. Warnings met on the way wait in a single slot shared
 * by all threads until TakeKeyStoreWarning collects them.
 */
#include "config/secret_seal.h"

#include <mutex>
#include <utility>

#include "config/registry.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/random.h"
#include "platform/files/private_file.h"

namespace tarv {
namespace {

// Guards pendingWarning, which is read and written under this lock.
std::mutex warningMutex;
std::string pendingWarning;

// Calls `visit(member name, value)` for every secret member of the store.
template <typename Visit>
bool ForEachSecret(KeyStore& store, Visit visit) {
  if (!visit("token", store.token) || !visit("serverKey", store.serverKey)) return false;
  for (AgentKey& agent : store.agents) {
    if (!visit("key", agent.key)) return false;
  }
  for (PairingCode& code : store.pairing) {
    if (!visit("code", code.code)) return false;
  }
  if (!visit("clientSecret", store.ninja.clientSecret) || !visit("webhook", store.webhook)) return false;
  for (SshPassword& entry : store.ssh) {
    if (!visit("password", entry.password)) return false;
  }
  return true;
}

// substr shortens to what is there, so a value shorter than the marker compares unequal.
bool IsSealed(std::string_view value) { return value.substr(0, kSealedMarker.size()) == kSealedMarker; }

// The machine key; with `create`, made when it does not exist yet.
bool LoadMachineKey(bool create, std::string& key, std::string& error) {
  std::string path = MachineKeyPath();
  if (path.empty()) {
    error = "cannot find the data folder for the machine key";
    return false;
  }
  // The second round serves the case where the key was missing at the read but another process
  // created it before this one could.
  for (int attempt = 0; attempt < 2; ++attempt) {
    platform::FileOwnerMode owner;
    std::string word;
    if (platform::ReadFileWithOwner(path, 4096, key, owner, &word)) {
      uint32_t self = platform::EffectiveUserId();
      // A key file owned by this user or by root (id 0) is accepted.
      if (owner.owner != self && owner.owner != 0) {
        error = "the machine key " + path + " belongs to another user and is not used";
        return false;
      }
      if (key.size() != platform::kAesKeyBytes) {
        error = "the machine key " + path + " is damaged";
        return false;
      }
      // Mode 0640 gives 040 here and is tightened; 0600 gives 0 and passes.
      if ((owner.mode & 077) != 0) {
        platform::RestrictToOwner(path);
        NoteKeyStoreWarning("the machine key " + path +
                            " could be read by other users; it is now readable by its owner only");
      }
      return true;
    }
    // A new key is made just for a missing file. Replacing one that merely failed to read would
    // leave every sealed value without its key.
    if (word != "notFound" || !create) {
      error = "cannot read the machine key " + path + " (" + word + ")";
      return false;
    }
    std::string fresh(platform::kAesKeyBytes, '\0');
    if (!platform::RandomBytes(fresh.data(), fresh.size())) {
      error = "no random number available";
      return false;
    }
    if (platform::CreatePrivateFile(path, fresh, &word)) {
      key = std::move(fresh);
      return true;
    }
    // Another process made it first: read that one.
    if (word != "exists") {
      error = "cannot write the machine key " + path + " (" + word + ")";
      return false;
    }
  }
  error = "cannot read the machine key " + path;
  return false;
}

// Whether any secret member is set (with `sealedOnly`, set and sealed).
bool AnySecret(KeyStore& store, bool sealedOnly) {
  bool found = false;
  ForEachSecret(store, [&](std::string_view, std::string& value) {
    if (!value.empty() && (!sealedOnly || IsSealed(value))) found = true;
    return true;
  });
  return found;
}

}  // namespace

std::string MachineKeyPath() {
  std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/machine.key";
}

// Expects opened values: a member that already carries the marker would be sealed again, and
// OpenSecrets takes off one layer. On failure the members visited earlier are already sealed, so
// the store is mixed and must not be used further.
bool SealSecrets(KeyStore& store, std::string& error) {
  if (!AnySecret(store, false)) return true;
  std::string key;
  if (!LoadMachineKey(true, key, error)) return false;
  return ForEachSecret(store, [&](std::string_view name, std::string& value) {
    if (value.empty()) return true;
    std::string sealed;
    if (!platform::SealAes256Gcm(key, value, name, sealed)) {
      error = "cannot seal the keys";
      return false;
    }
    value = std::string(kSealedMarker) + platform::Base64Encode(sealed);
    return true;
  });
}

bool OpenSecrets(KeyStore& store, std::string& error) {
  if (!AnySecret(store, true)) return true;
  std::string key;
  // No key is created here, since a fresh one could not open what an older key sealed.
  if (!LoadMachineKey(false, key, error)) return false;
  return ForEachSecret(store, [&](std::string_view name, std::string& value) {
    if (!IsSealed(value)) return true;
    std::string sealed;
    std::string plain;
    if (!platform::Base64Decode(std::string_view(value).substr(kSealedMarker.size()), sealed) ||
        !platform::OpenAes256Gcm(key, sealed, name, plain)) {
      error = "a key in the key file cannot be opened with this machine's key";
      return false;
    }
    value = std::move(plain);
    return true;
  });
}

void NoteKeyStoreWarning(const std::string& warning) {
  std::lock_guard lock(warningMutex);
  // One slot: a later warning replaces one not yet taken.
  pendingWarning = warning;
}

std::string TakeKeyStoreWarning() {
  std::lock_guard lock(warningMutex);
  // The exchange empties the slot, so a warning is handed out once.
  return std::exchange(pendingWarning, {});
}

}  // namespace tarv
