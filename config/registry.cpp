#include "config/registry.h"

#include <charconv>
#include <mutex>

#include "core/files.h"
#include "core/json.h"
#include "platform/env.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/random.h"

namespace tarv {
namespace {

constexpr std::string_view kKeyPath = "registry/Software/Kelvo.Net/Tarv";

std::string KeyFolder() {
  std::string base = SettingsRootKey() == SettingsRoot::CurrentUser
                         ? platform::UserConfigFolder() + "/HKCU"
                         : platform::ProgramDataFolder() + "/HKLM";
  return base + "/" + std::string(kKeyPath);
}

// The whole key; an unreadable or damaged file reads as an empty key.
JsonValue LoadKey() {
  std::string text;
  JsonValue key;
  std::string error;
  if (!ReadWholeFile(SettingsKeyFile(), text) || !ParseJson(text, key, error, false) || !key.IsObject()) {
    return JsonValue::Object();
  }
  return key;
}

// The stored value of `name` when its type is `type`.
const JsonValue* FindTyped(const JsonValue& key, std::string_view name, std::string_view type) {
  const JsonValue* value = key.Find(name);
  if (value == nullptr || JsonValue::StringOr(value->Find("type")) != type) return nullptr;
  return value->Find("data");
}

bool ReadDword(std::string_view name, uint32_t& out) {
  JsonValue key = LoadKey();
  const JsonValue* data = FindTyped(key, name, "REG_DWORD");
  if (data == nullptr || data->kind != JsonKind::Number) return false;
  const std::string& text = data->text;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads, changes and replaces the key file under the key's lock.
template <typename Change>
bool UpdateKey(Change change) {
  std::string folder = KeyFolder();
  if (!CreateDirectories(folder)) return false;
  platform::FileLock lock;
  if (!lock.Acquire(folder + "/.lock")) return false;
  JsonValue key = LoadKey();
  if (!change(key)) return false;
  std::string error;
  return WriteFileAtomic(SettingsKeyFile(), JsonToText(key) + "\n", error);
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

}  // namespace

SettingsRoot SettingsRootKey() {
  static const SettingsRoot root =
      platform::GetEnv("TARV_SETTINGS_HKCU") ? SettingsRoot::CurrentUser : SettingsRoot::LocalMachine;
  return root;
}

std::string SettingsKeyFile() { return KeyFolder() + ".json"; }

bool CanWriteSettings() {
  std::string folder = KeyFolder();
  if (!CreateDirectories(folder)) return false;
  platform::FileLock lock;
  return lock.Acquire(folder + "/.lock");
}

std::string ReadRegString(std::string_view name) {
  JsonValue key = LoadKey();
  const JsonValue* data = FindTyped(key, name, "REG_SZ");
  if (data == nullptr || data->kind != JsonKind::String) return {};
  // A stored text ends at its first NUL, as the value it stands for would.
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
  JsonValue key = LoadKey();
  std::vector<std::string> entries;
  if (const JsonValue* single = FindTyped(key, name, "REG_SZ"); single != nullptr) {
    if (single->kind == JsonKind::String && !single->text.empty()) {
      entries.push_back(single->text.substr(0, single->text.find('\0')));
    }
    return entries;
  }
  const JsonValue* data = FindTyped(key, name, "REG_MULTI_SZ");
  if (data == nullptr || data->kind != JsonKind::Array) return entries;
  for (const JsonValue& item : data->items) {
    if (item.kind != JsonKind::String || item.text.empty()) break;
    entries.push_back(item.text);
  }
  return entries;
}

bool RegValueExists(std::string_view name) { return LoadKey().Find(name) != nullptr; }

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
  platform::FileInfo info;
  if (!platform::GetFileInfo(SettingsKeyFile(), info)) return true;
  return UpdateKey([&](JsonValue& key) {
    auto& members = key.members;
    std::erase_if(members, [&](const JsonMember& member) { return member.key == name; });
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
  std::string folder = platform::ProgramDataFolder();
  if (!sub.empty()) folder += "/" + std::string(sub);
  return CreateDirectories(folder) ? folder : std::string();
}

}  // namespace tarv
