#include "config/registry.h"

#include <charconv>

#include "core/files.h"
#include "core/json.h"
#include "platform/crypto/random.h"
#include "platform/env.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"

namespace tarv {
namespace {

constexpr std::string_view kKeyPath = "Software/Kelvo.Net/Tarv";
// Every user reads the machine's settings; secrets live in the key store.
constexpr unsigned kKeyFileMode = 0644;

std::string KeyFolder() {
  std::string file = SettingsKeyFile();
  return file.substr(0, file.find_last_of('/'));
}

// What a read of the key file found.
enum class KeyState { Read, Missing, Damaged };

KeyState LoadKey(JsonValue& key) {
  key = JsonValue::Object();
  std::string path = SettingsKeyFile();
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, info, false)) return KeyState::Missing;
  std::string text;
  JsonValue parsed;
  std::string error;
  if (info.size > kMostSettingsFileBytes || !ReadWholeFile(path, text) || !ParseJson(text, parsed, error, false) || !parsed.IsObject()) {
    return KeyState::Damaged;
  }
  key = std::move(parsed);
  return KeyState::Read;
}

// The whole key for a reader: a missing or damaged file reads as an empty key.
JsonValue ReadKey() {
  JsonValue key;
  LoadKey(key);
  return key;
}

// The stored value of `name` when its type is `type`.
const JsonValue* FindTyped(const JsonValue& key, std::string_view name, std::string_view type) {
  const JsonValue* value = key.Find(name);
  if (value == nullptr || JsonValue::StringOr(value->Find("type")) != type) return nullptr;
  return value->Find("data");
}

bool ReadDword(std::string_view name, uint32_t& out) {
  JsonValue key = ReadKey();
  const JsonValue* data = FindTyped(key, name, "REG_DWORD");
  if (data == nullptr || data->kind != JsonKind::Number) return false;
  // Anything but a whole number from 0 to 2^32 - 1 is a value of another size.
  const std::string& text = data->text;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads, changes and replaces the key file under the key's lock. A key file
// that exists but cannot be read is left alone: rewriting it from an empty
// key would lose every value it holds.
template <typename Change>
bool UpdateKey(Change change) {
  std::string folder = KeyFolder();
  if (!CreateDirectories(folder)) return false;
  platform::FileLock lock;
  if (!lock.Acquire(SettingsKeyFile() + ".lock")) return false;
  JsonValue key;
  if (LoadKey(key) == KeyState::Damaged) return false;
  if (!change(key)) return false;
  std::string error;
  return WriteFileAtomic(SettingsKeyFile(), JsonToText(key) + "\n", error, kKeyFileMode);
}

bool WriteTyped(std::string_view name, const char* type, JsonValue data) {
  return UpdateKey([&](JsonValue& key) {
    JsonValue value = JsonValue::Object();
    JsonObjectSet(value, "type", JsonValue(std::string(type)));
    JsonObjectSet(value, "data", std::move(data));
    JsonObjectSet(key, std::string(name), std::move(value));
    return true;
  });
}

// The entries a multi-string holds up to its first empty one; a NUL inside a
// stored text ends an entry, as it would in the value's bytes.
void AppendEntries(std::string_view text, std::vector<std::string>& entries, bool& ended) {
  while (!ended) {
    size_t nul = text.find('\0');
    std::string_view entry = text.substr(0, nul);
    if (entry.empty()) {
      ended = true;
      return;
    }
    entries.emplace_back(entry);
    if (nul == std::string_view::npos) return;
    text.remove_prefix(nul + 1);
  }
}

}  // namespace

SettingsRoot SettingsRootKey() {
  static const SettingsRoot root =
      platform::GetEnv("TARV_SETTINGS_HKCU") ? SettingsRoot::CurrentUser : SettingsRoot::LocalMachine;
  return root;
}

std::string SettingsKeyFile() {
  std::string base = SettingsRootKey() == SettingsRoot::CurrentUser
                         ? platform::UserConfigFolder() + "/registry/HKCU/"
                         : platform::ProgramDataFolder() + "/registry/HKLM/";
  return base + std::string(kKeyPath) + ".json";
}

bool CanWriteSettings() {
  std::string folder = KeyFolder();
  if (!CreateDirectories(folder) || !platform::CanWriteFolder(folder)) return false;
  // An existing key needs no lock to be told writable: a listing never waits
  // for a change of another process.
  platform::FileInfo info;
  if (platform::GetFileInfo(SettingsKeyFile(), info, false)) return true;
  platform::FileLock lock;
  if (!lock.Acquire(SettingsKeyFile() + ".lock")) return false;
  if (platform::GetFileInfo(SettingsKeyFile(), info, false)) return true;
  std::string error;
  return WriteFileAtomic(SettingsKeyFile(), "{}\n", error, kKeyFileMode);
}

std::string SettingsLockHolder() {
  const std::string path = SettingsKeyFile() + ".lock";
  platform::FileLock probe;
  std::string word;
  if (probe.AcquireWithin(path, 0, 0600, &word) || word != "timeout") return {};
  return platform::LockHolderSentence(path);
}

bool SettingsKeyDamaged() {
  JsonValue key;
  return LoadKey(key) == KeyState::Damaged;
}

std::string ReadRegString(std::string_view name) {
  JsonValue key = ReadKey();
  const JsonValue* data = FindTyped(key, name, "REG_SZ");
  if (data == nullptr || data->kind != JsonKind::String) return {};
  return data->text.substr(0, data->text.find('\0'));
}

int ReadRegPort(std::string_view name) {
  uint32_t value = 0;
  if (!ReadDword(name, value) || value < 1 || value > 65535) return 0;
  return static_cast<int>(value);
}

int ReadRegDword(std::string_view name, int fallback) {
  uint32_t value = 0;
  if (!ReadDword(name, value)) return fallback;
  return static_cast<int>(value);
}

std::vector<std::string> ReadRegMultiString(std::string_view name) {
  JsonValue key = ReadKey();
  std::vector<std::string> entries;
  bool ended = false;
  if (const JsonValue* single = FindTyped(key, name, "REG_SZ"); single != nullptr) {
    if (single->kind == JsonKind::String) AppendEntries(single->text, entries, ended);
    return entries;
  }
  const JsonValue* data = FindTyped(key, name, "REG_MULTI_SZ");
  if (data == nullptr || data->kind != JsonKind::Array) return entries;
  for (const JsonValue& item : data->items) {
    if (item.kind != JsonKind::String) break;
    AppendEntries(item.text, entries, ended);
    if (ended) break;
  }
  return entries;
}

bool RegValueExists(std::string_view name) { return ReadKey().Find(name) != nullptr; }

bool WriteRegString(std::string_view name, const std::string& value) {
  return WriteTyped(name, "REG_SZ", JsonValue(value));
}

bool WriteRegDword(std::string_view name, uint32_t value) {
  return WriteTyped(name, "REG_DWORD", JsonValue(uint64_t{value}));
}

bool WriteRegMultiString(std::string_view name, const std::vector<std::string>& values) {
  JsonValue list = JsonValue::Array();
  for (const std::string& entry : values) {
    if (!entry.empty()) list.items.emplace_back(entry);
  }
  return WriteTyped(name, "REG_MULTI_SZ", std::move(list));
}

bool DeleteRegValue(std::string_view name) {
  JsonValue key;
  KeyState state = LoadKey(key);
  if (state == KeyState::Missing || (state == KeyState::Read && key.Find(name) == nullptr)) return true;
  return UpdateKey([&](JsonValue& current) {
    std::erase_if(current.members, [&](const JsonMember& member) { return member.key == name; });
    return true;
  });
}

std::string GenerateKey() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  uint8_t bytes[20];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return {};
  std::string key;
  for (uint8_t byte : bytes) key += kAlphabet[byte % kAlphabet.size()];
  return key;
}

std::string DataFolder(std::string_view sub) {
  // keys.json and machine.key live here: nobody else may list the folder or
  // read what its subfolders hold. Others keep only the right to pass through
  // to the machine's settings key, which is meant to be read by every user.
  constexpr uint32_t kDataFolderMode = 0711;
  constexpr uint32_t kSubfolderMode = 0700;
  std::string folder = platform::ProgramDataFolder();
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(folder.substr(0, slash))) return {};
  if (!platform::KeepFolderPrivate(folder, kDataFolderMode)) return {};
  if (sub.empty()) return folder;
  folder += "/" + std::string(sub);
  return platform::KeepFolderPrivate(folder, kSubfolderMode) ? folder : std::string();
}

}  // namespace tarv
