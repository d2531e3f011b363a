/*
 * Lets a running server publish its address and lets other processes find it.
 * RunningServerNote::Take holds a lock and writes the note beside it; ServerAddressForAgents
 * believes the note while that lock is held and otherwise builds an address from the settings.
 */
#include "config/server_url.h"

#include "config/registry.h"
#include "core/files.h"
#include "core/json_fields.h"
#include "core/json_writer.h"
#include "platform/files/files.h"
#include "platform/machine_name.h"

namespace tarv {
namespace {

constexpr int kDefaultServerPort = 7788;

std::string NotePath() {
  const std::string folder = DataFolder();
  return folder.empty() ? folder : folder + "/server-address.json";
}

std::string LockPath(const std::string& note) { return note + ".lock"; }

}  // namespace

std::string ServerUrlOf(bool tls, int port) {
  return std::string(tls ? "https://" : "http://") + platform::MachineName() + ":" + std::to_string(port);
}

std::string SettingsServerUrl() {
  int port = ReadRegPort("ServerPort");
  // ReadRegPort gives 0 for a missing value and for one outside 1 to 65535.
  if (port == 0) port = kDefaultServerPort;
  return ServerUrlOf(ReadRegDword("Tls", 1) != 0, port);
}

ServerAddress ServerAddressForAgents() {
  const std::string path = NotePath();
  JsonValue note;
  if (!path.empty() && ReadJsonObjectFile(path, note)) {
    const std::string url = JsonValue::StringOr(note.Find("url"));
    // The note counts only while its server holds the lock.
    platform::FileLock probe;
    std::string error;
    // With no waiting time, "timeout" means that someone holds the lock. Getting the lock means
    // the note is stale, and any other error proves nothing, so both fall back to the settings.
    if (!url.empty() && !probe.AcquireWithin(LockPath(path), 0, 0600, &error) && error == "timeout") {
      return {url, true};
    }
  }
  return {SettingsServerUrl(), false};
}

bool RunningServerNote::Take(const std::string& url) {
  // An earlier note of this object goes first, even if the new one then fails.
  Drop();
  const std::string path = NotePath();
  if (path.empty()) return false;
  auto lock = std::make_unique<platform::FileLock>();
  if (!lock->AcquireWithin(LockPath(path), 0, 0600)) return false;
  JsonWriter writer{};
  writer.BeginObject(false).KeyString("url", url).EndObject();
  std::string error;
  if (!WriteFileAtomic(path, writer.TakeText(), error)) return false;
  // Stored after the write succeeds, so a set lock_ means there is a note for Drop to remove.
  lock_ = std::move(lock);
  path_ = path;
  return true;
}

void RunningServerNote::Drop() {
  if (!lock_) return;
  // Removed while the lock is still held; afterwards another server could have written its own
  // note at this path.
  platform::RemoveFile(path_);
  lock_.reset();
  path_.clear();
}

}  // namespace tarv
