#pragma once

// What kind of client a user-agent text names: a browser (with its engine,
// system and device), a search engine, an AI crawler, a monitor, a tool or a
// scanner.

#include <cstdint>
#include <span>
#include <string_view>

namespace tarv {

enum class UserAgentKind : uint8_t {
  Browser = 0,
  SearchBot = 1,
  AiCrawler = 2,
  Monitor = 3,
  Tool = 4,
  Scanner = 5,
  OtherBot = 6,
  Other = 7,
};

enum class BrowserKind : uint8_t {
  Chrome = 0,
  Edge = 1,
  Firefox = 2,
  Safari = 3,
  Opera = 4,
  SamsungInternet = 5,
  InternetExplorer = 6,
  Other = 7,
};

enum class OsKind : uint8_t {
  Windows = 0,
  MacOs = 1,
  Ios = 2,
  Android = 3,
  Linux = 4,
  ChromeOs = 5,
  Other = 6
};

enum class DeviceKind : uint8_t { Desktop = 0, Mobile = 1, Tablet = 2, Bot = 3, Unknown = 4 };

struct UserAgentClass {
  UserAgentKind kind = UserAgentKind::Other;
  BrowserKind browser = BrowserKind::Other;
  OsKind os = OsKind::Other;
  DeviceKind device = DeviceKind::Unknown;
  // The text is shorter than 12 bytes: too short for a real client.
  bool tooShort = false;
  // The display name of the known agent, or the bot's own token (a view into
  // the classified text), or empty.
  std::string_view name;
};

// A known agent: a lower-case pattern that names it, its display name and
// kind.
struct KnownUserAgent {
  std::string_view pattern;
  std::string_view name;
  UserAgentKind kind;
};

// The 114 known agents in the order they are tried: scanners, AI crawlers,
// search engines, monitors, tools.
std::span<const KnownUserAgent> UserAgentRows();

const char* UserAgentKindLabel(UserAgentKind kind);
const char* BrowserKindLabel(BrowserKind kind);
const char* OsKindLabel(OsKind kind);
const char* DeviceKindLabel(DeviceKind kind);

// Looks at the first 512 bytes, ignoring ASCII case, with '+' read as a
// blank (W3C logs write blanks as '+'). Never allocates.
UserAgentClass ClassifyUserAgent(std::string_view text);

}  // namespace tarv
