#pragma once

// keys.json, the one file that holds the installation's secrets: the API key,
// the server key, agent keys, pairing codes, the NinjaOne connection and SSH
// passwords. Every operation reads the file again, so another process's
// change counts at the next call. The file is replaced whole (a new 0600 file
// renamed over it), its secret members sealed with the machine key, and every
// load-change-save holds the key-store lock, which spans processes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

struct AgentKey {
  std::string address;  // host:port, or "server" for an agent's own server
  std::string key;
  std::string thumbprint;
  std::string machine;
  bool operator==(const AgentKey&) const = default;
};

struct PairingCode {
  std::string code;
  int64_t expires = 0;  // Unix seconds from which the code no longer counts
  std::string note;
  bool operator==(const PairingCode&) const = default;
};

struct NinjaSettings {
  std::string baseUrl;  // the connection exists only while this is set
  std::string clientId;
  std::string clientSecret;
  int32_t intervalMinutes = 60;
  bool documents = false;
  bool operator==(const NinjaSettings&) const = default;
};

struct SshPassword {
  std::string target;
  std::string password;
  bool operator==(const SshPassword&) const = default;
};

struct KeyStore {
  std::string token;
  std::string serverKey;
  std::vector<AgentKey> agents;
  std::vector<PairingCode> pairing;
  NinjaSettings ninja;
  std::vector<SshPassword> ssh;
  std::string webhook;  // the alerts' webhook URL, which often holds a token
  bool operator==(const KeyStore&) const = default;
};

struct KeyMigration {
  int32_t moved = 0;
  bool removed = true;
};

// TARV_KEYS when set and not empty, else keys.json in the data folder; empty
// when there is no data folder.
std::string KeysPath();

// Whether this process may replace keys.json; nothing is created or changed.
bool CanWriteKeyStore();

// Resets `store` to the empty store, then fills it from the file. True when
// the file was read, held a JSON object and every secret in it could be
// opened.
bool LoadKeyStore(KeyStore& store);

// Writes the whole store, secrets sealed, under the lock between processes.
// A change holds one KeyStoreLock, with its file locked, from its load
// (LoadKeyStoreForChange) to this save.
bool SaveKeyStore(const KeyStore& store, std::string& error);

// Replaces `path` with `bytes` in a new file readable by its owner alone; a
// write that fails part-way leaves the previous file as it was.
bool WriteKeyFile(const std::string& path, const std::string& bytes, std::string& error);

// The load of a change: a missing file gives the empty store (true); a file
// that exists but cannot be read, parsed or opened gives false with a
// sentence, so that no change replaces the keys it holds. `loaded`, when
// given, tells whether the file was there and read.
bool LoadKeyStoreForChange(KeyStore& store, std::string& error, bool* loaded = nullptr);

// The NinjaOne record; true only when the connection is complete. `out` is
// untouched when the store cannot be loaded.
bool LoadNinjaSettings(NinjaSettings& out);
// An empty baseUrl removes the connection, credentials included.
bool SaveNinjaSettings(const NinjaSettings& settings, std::string& error);

// Takes the old keys of the settings key over into the store: `Token`,
// `AgentServerKey` and the keys of the `Agents` lines. Once the store holds
// them, the first two are deleted and each `Agents` line whose address the
// store lists keeps only its address, so no key stays in the settings.
KeyMigration MigrateKeysFromRegistry();

// An `Agents` line "address key": the address ends at the first blank, tab or
// "=", the key starts after the run of them. False for a line without one;
// either part may come out empty.
bool SplitAgentLine(std::string_view line, std::string& address, std::string& key);

// A sentence when a secrets file was found readable by others (and was made
// 0600) or belonged to another user (and was not used); empty otherwise.
// Taking it clears it; the command line and the roles' start print it.
std::string TakeKeyStoreWarning();

// The key-store lock: one recursive mutex for the threads of this process,
// plus, once LockFile has succeeded, a lock on "keys.json.lock" between
// processes, held until the outermost KeyStoreLock of the thread ends.
class KeyStoreLock {
 public:
  KeyStoreLock();
  KeyStoreLock(const KeyStoreLock&) = delete;
  KeyStoreLock& operator=(const KeyStoreLock&) = delete;
  ~KeyStoreLock();

  // Every load-change-save calls this before its load.
  bool LockFile(std::string& error);
};

}  // namespace tarv
