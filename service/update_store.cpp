/*
 * Keeps two lists of text and a time stamp in one small JSON file, private to its owner. Writing
 * creates the folder, stamps the store and replaces the file whole; reading checks the owner and
 * mode of folder and file before it parses, and a failed check, read or parse gives an empty
 * store. Neither takes the lock, so a caller that reads, extends and writes must hold it across
 * all three.
 */
#include "service/update_store.h"

#include "config/registry.h"
#include "core/json.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"

namespace tarv::net {
namespace {

constexpr uint64_t kStoreLimit = 1 << 20;

std::string StorePath() { return UpdateStoreFolder() + "/update.json"; }

// The folder exists, is this user's and no one else's.
bool FolderIsPrivate(const std::string& folder) {
  platform::FileOwnerMode owner;
  // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and fails.
  return platform::ReadFolderOwner(folder, owner) && owner.owner == platform::EffectiveUserId() &&
         (owner.mode & 077) == 0;
}

bool MakeFolder() {
  const std::string folder = UpdateStoreFolder();
  // The folders above it are made as the data folders are (existing ones stay as they are).
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    // Starts past the leading slash and leaves out the last part: /a/b/update makes /a and /a/b
    // here. A failure is not reported at this point; the check of the folder itself decides.
    platform::MakeDirectory(folder.substr(0, slash));
  }
  return platform::KeepFolderPrivate(folder, 0700) && FolderIsPrivate(folder);
}

std::vector<std::string> TextList(const JsonValue* value) {
  std::vector<std::string> list;
  if (value == nullptr) return list;
  for (const JsonValue& item : value->items) {
    // An empty entry ends a list for every reader.
    if (item.kind != JsonKind::String || item.text.empty()) break;
    list.push_back(item.text);
  }
  return list;
}

void WriteList(JsonWriter& writer, const char* key, const std::vector<std::string>& list) {
  writer.Key(key).BeginArray(false);
  // Empty entries are dropped because TextList stops at the first one: "a", "", "b" would read
  // back as "a" alone.
  for (const std::string& entry : list) {
    if (!entry.empty()) writer.String(entry);
  }
  writer.EndArray();
}

}  // namespace

std::string UpdateStoreFolder() {
  auto user = platform::GetEnv("TARV_UPDATE_HKCU");
  if (user && !user->empty()) return platform::UserConfigFolder() + "/update";
  return platform::ProgramDataFolder() + "/update";
}

// The folder comes first because the lock file lies in it. The lock has its own file, so replacing
// or deleting update.json leaves it in place.
bool LockUpdateStore(platform::FileLock& lock) {
  return MakeFolder() && lock.Acquire(UpdateStoreFolder() + "/update.lock", 0600);
}

UpdateStore ReadUpdateStore() {
  UpdateStore store;
  if (!FolderIsPrivate(UpdateStoreFolder())) return store;
  std::string text;
  platform::FileOwnerMode owner;
  if (!platform::ReadFileWithOwner(StorePath(), kStoreLimit, text, owner)) return store;
  // Another user's file, or one others may change, could name anything to run.
  if (owner.owner != platform::EffectiveUserId() || (owner.mode & 077) != 0) return store;
  JsonValue value;
  std::string error;
  if (!ParseJson(text, value, error, false) || !value.IsObject()) return store;
  store.workers = TextList(value.Find("Workers"));
  store.log = TextList(value.Find("Log"));
  const JsonValue* written = value.Find("Written");
  if (written != nullptr && written->kind == JsonKind::Number) {
    double number = JsonNumberValue(*written, -1);
    if (number >= 0) store.written = static_cast<uint64_t>(number);
  }
  return store;
}

bool WriteUpdateStore(UpdateStore store) {
  if (!MakeFolder()) return false;
  const int64_t millis = platform::NowUnixMillis();
  // Split into whole seconds and nanoseconds: 1500 ms gives 1 and 500,000,000.
  store.written = platform::FiletimeFromUnix(millis / 1000, (millis % 1000) * 1'000'000);
  JsonWriter writer{};
  writer.BeginObject(false);
  WriteList(writer, "Workers", store.workers);
  WriteList(writer, "Log", store.log);
  writer.Key("Written").UInt64(*store.written);
  writer.EndObject();
  // ReadUpdateStore accepts no group or other bits, so a wider mode than 0600 would read back as
  // an empty store.
  return platform::ReplaceFileAtomically(StorePath(), writer.TakeText() + "\n", nullptr, 0600);
}

void DeleteUpdateStore() { platform::RemoveFile(StorePath()); }

bool WriteLastUpdate(const std::vector<std::string>& lines) { return WriteRegMultiString("LastUpdate", lines); }

}  // namespace tarv::net
