#pragma once

// The table of this machine's settings: each row names a value of the
// settings key (or, for the two secrets, a member of keys.json), its kind,
// scope, default and range. Values are never cached: every read and write
// goes to the settings key or the key store, so another process's change
// counts at the next read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

enum class SettingKind : int32_t {
  Port = 0,
  Number = 1,
  Switch = 2,
  Url = 3,
  HostPort = 4,
  Secret = 5,
  Paths = 6,
  Agents = 7,
  Text = 8,
  Choice = 9,
  Forward = 10,
  File = 11,
};

enum class SettingScope : int32_t { Machine = 0, Agent = 1, Server = 2, Alerts = 3 };

struct SettingDef {
  const char* name;           // dotted, lower case
  const char* registryValue;  // the value's name under the settings key
  SettingKind kind;
  SettingScope scope;
  int32_t defaultValue;  // ports, numbers and switches (1 on, 0 off)
  int32_t low;           // inclusive range of a number
  int32_t high;
  bool restartService;  // a running service reads it only when it starts
  const char* choices;  // comma list of a choice, else null
};

// The rows in table order; every listing keeps it.
std::span<const SettingDef> SettingsTable();

// The word of a kind and of a scope, as the settings document names them.
const char* SettingKindWord(SettingKind kind);
const char* SettingScopeWord(SettingScope scope);

// The row of a name (ASCII letters folded, nothing trimmed); null when none.
const SettingDef* FindSetting(const std::string& name);

// Whether a value is stored rather than the default counting.
bool IsSettingSet(const SettingDef& def);

// The value as text; never fails, what is missing or of another type gives
// the default. A secret reads "set" or "", never itself; a line of
// server.agents reads "host:port set" when a key is kept for it.
std::string GetSettingValue(const SettingDef& def);

// The alerts' webhook URL as stored, token and all; "" when none is set.
std::string StoredWebhook();

// The URL as a listing shows it: its scheme and host, and "/..." for all that
// follows when more than "/" does, since a webhook's path is its secret
// ("https://hooks.example/..."); user info is left out.
std::string UrlWithoutSecrets(const std::string& url);

// Whether the part of a URL before its path names a user ("u:pw@host"): no
// URL setting holds one, since settings are readable by every user.
bool UrlHoldsUserInfo(std::string_view url);

// Validates and writes; an empty (or blank) value returns the setting to its
// default. On failure `error` holds a "bad." code, "noRights", or
// "settingsUnreadable" / "keysUnreadable" when the file that holds the value
// exists but cannot be read (a damaged store is never taken for an empty one).
bool SetSetting(const SettingDef& def, const std::string& value, std::string& error);

// The code of a write to the settings key that failed: "settingsUnreadable"
// for a damaged key file, "settingsLocked" while another process holds its
// lock (SettingsLockHolder says which), else "noRights".
std::string SettingsWriteError();

// "" when the value may be stored, else a "bad." code; changes nothing.
std::string ValidateSetting(const SettingDef& def, const std::string& value);
// What is wrong with a refused value beyond its code: the query parser's
// words for a value refused as "bad.query", else "".
std::string SettingErrorDetail(const SettingDef& def, const std::string& value);

// Text helpers shared by the settings, the setup and the live tests.
std::string TrimSpaces(std::string text);
// Cut at every line feed, each piece trimmed, empty pieces dropped.
std::vector<std::string> SplitLines(const std::string& text);
// on/1/true/yes/aan/ja and off/0/false/no/uit/nee, ASCII case folded.
bool ParseSwitch(const std::string& text, bool& on);
// 1 to 9 ASCII digits and nothing else.
bool ParseDigits(const std::string& text, uint32_t& out);
// host[:port] as SplitHostPort reads it; with `portRequired`, the port too.
bool IsHostPort(const std::string& text, bool portRequired);

}  // namespace tarv
