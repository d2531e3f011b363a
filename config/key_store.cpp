/*
 * Loads and saves keys.json, with a copy in memory that spares reading an unchanged file again. A
 * load goes through LoadFile, which answers from lastLoaded or lets ReadFile check the owner,
 * parse the text and open the secrets. A save seals a copy of the store and replaces the file
 * whole. A change takes KeyStoreLock, calls LockFile, loads, edits and saves in that order; the
 * nested locks of the load and the save join the outer one.
 */
#include "config/key_store.h"

#include <memory>
#include <mutex>
#include <optional>

#include "config/key_store_text.h"
#include "config/registry.h"
#include "config/secret_seal.h"
#include "core/files.h"
#include "platform/env.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"

namespace tarv {
namespace {

// "/keys.json" gives "/", "/a/keys.json" gives "/a", and a bare name gives the current folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Missing stands apart from Failed because a change may start from an empty store when there is no
// file, but must not overwrite one that it could not read.
enum class LoadResult { Loaded, Missing, Failed };

// The store as last read, with what identifies the file it came from: a
// request's key is checked against memory, and the file is read and its
// secrets opened again only once it changed. Touched only under the
// key-store lock.
struct LoadedStore {
  // Compared as well, since TARV_KEYS can point KeysPath at another file.
  std::string path;
  platform::FileInfo file;
  KeyStore store;
};
std::optional<LoadedStore> lastLoaded;

// A file renamed over the old one shows in the inode, one edited in place in its size or times.
bool SameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedFiletime == b.modifiedFiletime && a.changedFiletime == b.changedFiletime;
}

LoadResult ReadFile(KeyStore& store, const std::string& path, std::string& error);

// Reads keys.json into `store` (reset first). Failed carries a sentence.
LoadResult LoadFile(KeyStore& store, std::string& error) {
  store = KeyStore{};
  std::string path = KeysPath();
  if (path.empty()) return LoadResult::Missing;
  platform::FileInfo before;
  const bool known = platform::GetFileInfo(path, before);
  if (known && lastLoaded && lastLoaded->path == path && SameFile(lastLoaded->file, before)) {
    store = lastLoaded->store;
    return LoadResult::Loaded;
  }
  // Dropped before the read, so that a failed read leaves no older copy to answer from.
  lastLoaded.reset();
  const LoadResult result = ReadFile(store, path, error);
  // A file replaced while it was read is read again at the next call.
  platform::FileInfo after;
  if (result == LoadResult::Loaded && known && platform::GetFileInfo(path, after) && SameFile(before, after))
    lastLoaded = LoadedStore{path, after, store};
  return result;
}

LoadResult ReadFile(KeyStore& store, const std::string& path, std::string& error) {
  std::string text;
  platform::FileOwnerMode owner;
  std::string word;
  if (!platform::ReadFileWithOwner(path, kMostSettingsFileBytes + 1, text, owner, &word)) {
    if (word == "notFound") return LoadResult::Missing;
    error = "cannot read " + path + " (" + word + ")";
    return LoadResult::Failed;
  }
  // A file that another user could have planted is not trusted with keys.
  if (owner.owner != platform::EffectiveUserId() && owner.owner != 0) {
    error = path + " belongs to another user and is not used";
    NoteKeyStoreWarning(error);
    return LoadResult::Failed;
  }
  // Mode 0640 & 077 is 040, so the group could read the file; 0600 gives 0. Such a file is still
  // used after the warning.
  if ((owner.mode & 077) != 0) {
    platform::RestrictToOwner(path);
    NoteKeyStoreWarning(path + " could be read by other users; it is now readable by its owner only");
  }
  // Parsed into a local, so that `store` stays empty unless the secrets open as well.
  KeyStore parsed;
  // An empty file counts as damaged, not as an empty store, so a change stops here instead of
  // writing over it.
  if (text.empty() || !ParseKeyStoreText(text, parsed)) {
    error = path + " is damaged; repair or remove it before keys are changed";
    return LoadResult::Failed;
  }
  if (!OpenSecrets(parsed, error)) {
    error = "cannot use " + path + ": " + error;
    return LoadResult::Failed;
  }
  store = std::move(parsed);
  return LoadResult::Loaded;
}

// The state of the key-store lock; touched only by the thread that holds the
// mutex.
std::recursive_mutex lockMutex;
// Counts the KeyStoreLock objects alive in the thread that holds the mutex.
int lockDepth = 0;
std::unique_ptr<platform::FileLock> fileLock;

}  // namespace

std::string KeysPath() {
  if (auto path = platform::GetEnv("TARV_KEYS"); path && !path->empty()) return *path;
  std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/keys.json";
}

bool CanWriteKeyStore() {
  std::string path = KeysPath();
  if (path.empty() || !platform::CanWriteFolder(FolderOf(path))) return false;
  platform::FileInfo info;
  // With no file yet, the right to write in the folder is enough.
  if (!platform::GetFileInfo(path, info, false)) return true;
  return platform::CanOpenForWriting(path);
}

bool LoadKeyStore(KeyStore& store) {
  // Takes the mutex but not the file lock: saves replace the file whole, so a reader meets the old
  // file or the new one. A missing file gives false here, as a damaged one does, and leaves
  // `store` empty.
  KeyStoreLock lock;
  std::string error;
  return LoadFile(store, error) == LoadResult::Loaded;
}

bool LoadKeyStoreForChange(KeyStore& store, std::string& error, bool* loaded) {
  KeyStoreLock lock;
  LoadResult result = LoadFile(store, error);
  if (loaded != nullptr) *loaded = result == LoadResult::Loaded;
  if (result != LoadResult::Failed) return true;
  store = KeyStore{};
  return false;
}

bool SaveKeyStore(const KeyStore& store, std::string& error) {
  KeyStoreLock lock;
  std::string path = KeysPath();
  if (path.empty()) {
    error = "cannot create the data folder " + platform::ProgramDataFolder();
    return false;
  }
  // Returns at once when the caller's change already locked the file; otherwise the lock lasts for
  // this save alone.
  if (!lock.LockFile(error)) return false;
  // Sealing works on a copy, so the caller's store keeps its plain keys.
  KeyStore sealed = store;
  std::string reason;
  if (!SealSecrets(sealed, reason)) {
    error = "cannot protect the keys for " + path + ": " + reason;
    return false;
  }
  return WriteKeyFile(path, KeyStoreText(sealed), error);
}

bool WriteKeyFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::string word;
  if (platform::ReplaceFileAtomically(path, bytes, &word, 0600)) return true;
  error = "cannot write " + path +
          (word == "accessDenied" ? " (access denied; run this as root)" : " (" + word + ")");
  return false;
}

bool LoadNinjaSettings(NinjaSettings& out) {
  KeyStore store;
  if (!LoadKeyStore(store)) return false;
  // Filled even when the connection is incomplete and the result is false.
  out = store.ninja;
  return !out.baseUrl.empty() && !out.clientId.empty() && !out.clientSecret.empty();
}

bool SaveNinjaSettings(const NinjaSettings& settings, std::string& error) {
  // This outer lock keeps the file locked from the load to the save. The depth goes 1, 2 in the
  // load, 1, 2 in the save, 1, and the file is released when it reaches 0 on return.
  KeyStoreLock lock;
  KeyStore store;
  if (!lock.LockFile(error) || !LoadKeyStoreForChange(store, error)) return false;
  store.ninja = settings;
  return SaveKeyStore(store, error);
}

KeyStoreLock::KeyStoreLock() {
  lockMutex.lock();
  ++lockDepth;
}

KeyStoreLock::~KeyStoreLock() {
  // The file lock goes while the mutex is still held, because fileLock is shared between the
  // threads.
  if (--lockDepth == 0) fileLock.reset();
  lockMutex.unlock();
}

bool KeyStoreLock::LockFile(std::string& error) {
  if (fileLock) return true;
  std::string path = KeysPath();
  if (path.empty()) {
    error = "cannot create the data folder " + platform::ProgramDataFolder();
    return false;
  }
  auto lock = std::make_unique<platform::FileLock>();
  std::string word;
  if (!lock->Acquire(path + ".lock", 0600, &word)) {
    error = word == "timeout" ? platform::LockHolderSentence(path + ".lock")
                              : "cannot lock " + path + ".lock (" + word + ")";
    return false;
  }
  // Set only once the lock is acquired, so after a failure the next LockFile tries again.
  fileLock = std::move(lock);
  return true;
}

}  // namespace tarv
