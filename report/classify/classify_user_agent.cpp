/*
 * Sorts a user agent string into a kind of client and finds its browser, system and device. The
 * text is lower-cased once into a fixed buffer with a small filter of byte pairs, and all later
 * searches run on that copy. A table of known clients is tried first, then general words for bots.
 * Browser and system are looked up in any case; the device depends on the kind and the system, and
 * the kind Browser is given last, from what the other steps found.
 */
#include "report/classify/classify_user_agent.h"

#include <iterator>

namespace tarv {
namespace {

using K = UserAgentKind;

// The first row whose pattern occurs anywhere in the text wins, so order is precedence.
// "elb-healthchecker" has to stand before "healthcheck", which it contains, and a text with both
// "nikto" and "curl/" is a Scanner. Patterns must be in lower case, and a blank stands for '+' as
// well. A trailing slash narrows a pattern: "java/" does not match "javascript".
constexpr KnownUserAgent kRows[] = {
    // Vulnerability scanners and probes.
    {"sqlmap", "sqlmap", K::Scanner},
    {"nikto", "Nikto", K::Scanner},
    {"zgrab", "ZGrab", K::Scanner},
    {"masscan", "masscan", K::Scanner},
    {"nmap", "Nmap", K::Scanner},
    {"nuclei", "Nuclei", K::Scanner},
    {"wpscan", "WPScan", K::Scanner},
    {"dirbuster", "DirBuster", K::Scanner},
    {"gobuster", "gobuster", K::Scanner},
    {"fuzz faster", "ffuf", K::Scanner},
    {"ffuf", "ffuf", K::Scanner},
    {"acunetix", "Acunetix", K::Scanner},
    {"netsparker", "Netsparker", K::Scanner},
    {"openvas", "OpenVAS", K::Scanner},
    {"nessus", "Nessus", K::Scanner},
    {"qualys", "Qualys", K::Scanner},
    {"burp", "Burp Suite", K::Scanner},
    {"zmeu", "ZmEu", K::Scanner},
    {"censysinspect", "CensysInspect", K::Scanner},
    {"expanse", "Expanse", K::Scanner},
    {"l9explore", "l9explore", K::Scanner},
    {"jorgee", "Jorgee", K::Scanner},
    // Crawlers and fetchers of AI services.
    {"gptbot", "GPTBot", K::AiCrawler},
    {"chatgpt-user", "ChatGPT-User", K::AiCrawler},
    {"oai-searchbot", "OAI-SearchBot", K::AiCrawler},
    {"claudebot", "ClaudeBot", K::AiCrawler},
    {"claude-user", "Claude-User", K::AiCrawler},
    {"claude-searchbot", "Claude-SearchBot", K::AiCrawler},
    {"anthropic-ai", "anthropic-ai", K::AiCrawler},
    {"perplexitybot", "PerplexityBot", K::AiCrawler},
    {"perplexity-user", "Perplexity-User", K::AiCrawler},
    {"ccbot", "CCBot", K::AiCrawler},
    {"bytespider", "Bytespider", K::AiCrawler},
    {"amazonbot", "Amazonbot", K::AiCrawler},
    {"meta-externalagent", "meta-externalagent", K::AiCrawler},
    {"meta-externalfetcher", "meta-externalfetcher", K::AiCrawler},
    {"diffbot", "Diffbot", K::AiCrawler},
    {"cohere-ai", "cohere-ai", K::AiCrawler},
    {"youbot", "YouBot", K::AiCrawler},
    {"google-cloudvertexbot", "Google-CloudVertexBot", K::AiCrawler},
    {"mistralai-user", "MistralAI-User", K::AiCrawler},
    {"duckassistbot", "DuckAssistBot", K::AiCrawler},
    {"timpibot", "Timpibot", K::AiCrawler},
    {"ai2bot", "AI2Bot", K::AiCrawler},
    // Search engines.
    {"googlebot", "Googlebot", K::SearchBot},
    {"google-inspectiontool", "Google-InspectionTool", K::SearchBot},
    {"storebot-google", "Storebot-Google", K::SearchBot},
    {"adsbot-google", "AdsBot-Google", K::SearchBot},
    {"mediapartners-google", "Mediapartners-Google", K::SearchBot},
    {"bingbot", "bingbot", K::SearchBot},
    {"adidxbot", "AdIdxBot", K::SearchBot},
    {"bingpreview", "BingPreview", K::SearchBot},
    {"yandexbot", "YandexBot", K::SearchBot},
    // Every Yandex robot links its page about them.
    {"yandex.com/bots", "Yandex", K::SearchBot},
    {"baiduspider", "Baiduspider", K::SearchBot},
    {"duckduckbot", "DuckDuckBot", K::SearchBot},
    {"applebot", "Applebot", K::SearchBot},
    {"yahoo! slurp", "Yahoo! Slurp", K::SearchBot},
    {"seznambot", "SeznamBot", K::SearchBot},
    {"yeti/", "Naver Yeti", K::SearchBot},
    {"petalbot", "PetalBot", K::SearchBot},
    {"sogou", "Sogou", K::SearchBot},
    {"qwant", "Qwant", K::SearchBot},
    {"mojeekbot", "MojeekBot", K::SearchBot},
    // Uptime monitors and health probes.
    {"uptimerobot", "UptimeRobot", K::Monitor},
    {"pingdom", "Pingdom", K::Monitor},
    {"site24x7", "Site24x7", K::Monitor},
    {"statuscake", "StatusCake", K::Monitor},
    {"datadog", "Datadog", K::Monitor},
    {"newrelicpinger", "New Relic", K::Monitor},
    {"elb-healthchecker", "ELB-HealthChecker", K::Monitor},
    {"kube-probe", "kube-probe", K::Monitor},
    {"azure traffic manager", "Azure Traffic Manager", K::Monitor},
    {"alwayson", "AlwaysOn", K::Monitor},
    {"appinsights", "Application Insights", K::Monitor},
    {"catchpoint", "Catchpoint", K::Monitor},
    {"dynatrace", "Dynatrace", K::Monitor},
    {"zabbix", "Zabbix", K::Monitor},
    {"prtg", "PRTG", K::Monitor},
    {"nagios", "Nagios", K::Monitor},
    {"check_http", "check_http", K::Monitor},
    {"hetrixtools", "HetrixTools", K::Monitor},
    {"betteruptime", "Better Stack", K::Monitor},
    {"better uptime", "Better Stack", K::Monitor},
    {"freshping", "Freshping", K::Monitor},
    {"checkly", "Checkly", K::Monitor},
    {"gomezagent", "Gomez", K::Monitor},
    {"healthcheck", "health check", K::Monitor},
    {"health-check", "health check", K::Monitor},
    {"health check", "health check", K::Monitor},
    // HTTP libraries, command-line clients and headless browsers.
    {"curl/", "curl", K::Tool},
    {"wget/", "Wget", K::Tool},
    {"python-requests", "python-requests", K::Tool},
    {"python-urllib", "Python-urllib", K::Tool},
    {"python-httpx", "python-httpx", K::Tool},
    {"aiohttp", "aiohttp", K::Tool},
    {"go-http-client", "Go-http-client", K::Tool},
    {"okhttp", "okhttp", K::Tool},
    {"apache-httpclient", "Apache-HttpClient", K::Tool},
    {"java/", "Java", K::Tool},
    {"libwww-perl", "libwww-perl", K::Tool},
    {"powershell", "PowerShell", K::Tool},
    {"winhttp", "WinHTTP", K::Tool},
    {"axios/", "axios", K::Tool},
    {"node-fetch", "node-fetch", K::Tool},
    {"undici", "undici", K::Tool},
    {"postmanruntime", "Postman", K::Tool},
    {"insomnia", "Insomnia", K::Tool},
    {"httpie", "HTTPie", K::Tool},
    {"scrapy", "Scrapy", K::Tool},
    {"headlesschrome", "HeadlessChrome", K::Tool},
    {"phantomjs", "PhantomJS", K::Tool},
    {"microsoft-cryptoapi", "Microsoft-CryptoAPI", K::Tool},
    {"microsoft bits", "BITS", K::Tool},
};
// Has to be changed together with the rows.
static_assert(std::size(kRows) == 114);

using namespace std::string_view_literals;

// Patterns beyond this many bytes are not seen. The limit also fixes the size of the buffer, so no
// memory is allocated.
constexpr size_t kLookBytes = 512;
constexpr size_t kMinBrowserBytes = 8;
// Compared with the length of the full original text, not of the copy.
constexpr size_t kMinRealBytes = 12;

// Tried in this order, not by position in the text: "bot" wins even when "spider" stands before
// it. They match inside longer words too, such as "robot".
constexpr std::string_view kBotWords[] = {"bot"sv, "crawler"sv, "spider"sv, "crawl"sv, "scraper"sv};

// '+' is in the set because a name is cut from the original text, where '+' may still stand for a
// blank.
bool EndsNameBackward(char c) { return c == ' ' || c == '(' || c == ')' || c == '+' || c == ',' || c == ';'; }

// A slash ends a name only going forward, which drops the version: around the "bot" of
// "(compatible; FooBot/1.2)" the token is "FooBot".
bool EndsNameForward(char c) { return EndsNameBackward(c) || c == '/'; }

// The lower-cased copy of the text's head ('+' read as a blank) with a filter
// over its byte pairs: a word whose first two bytes are not in it cannot
// occur, which spares most searches. Words are lower-case.
class LoweredText {
 public:
  // Each byte maps to exactly one byte, so an offset in the copy is also an offset in the original
  // text; TokenAround is called with such an offset. The filter is already zeroed when this body
  // runs, thanks to the initializer on pairs_.
  explicit LoweredText(std::string_view text) : size_(text.size() < kLookBytes ? text.size() : kLookBytes) {
    for (size_t i = 0; i < size_; ++i) {
      char c = text[i];
      bytes_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c == '+' ? ' ' : c;
      // Overlapping pairs are entered, so the first two bytes of a word are in the filter wherever
      // the word begins.
      if (i > 0) Set(Slot(bytes_[i - 1], bytes_[i]));
    }
  }

  size_t size() const { return size_; }

  size_t Find(std::string_view word) const {
    // A clear bit proves the pair absent; a set bit may come from another pair that shares the
    // slot, so the real search still decides. Words of fewer than two bytes have no pair and skip
    // the filter.
    if (word.size() >= 2 && !Test(Slot(word[0], word[1]))) return std::string_view::npos;
    return std::string_view(bytes_, size_).find(word);
  }

  bool Has(std::string_view word) const { return Find(word) != std::string_view::npos; }

  bool HasAny(std::span<const std::string_view> words) const {
    for (std::string_view word : words) {
      if (Has(word)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kPairBits = 4096;

  // Must give the same slot when filling and when testing. The casts keep bytes of 0x80 and above
  // from turning negative. For "bo" this is 98 * 31 + 111 = 3149, which is bit 13 of word 49. Two
  // pairs in one slot cost a needless search but never a wrong answer.
  static size_t Slot(char a, char b) {
    return (static_cast<size_t>(static_cast<unsigned char>(a)) * 31 + static_cast<unsigned char>(b)) %
           kPairBits;
  }
  void Set(size_t slot) { pairs_[slot / 64] |= uint64_t{1} << (slot % 64); }
  bool Test(size_t slot) const { return (pairs_[slot / 64] >> (slot % 64)) & 1; }

  // Not initialised beyond size_, so reads have to stay within that length.
  char bytes_[kLookBytes];
  size_t size_;
  uint64_t pairs_[kPairBits / 64] = {};
};

// The token of the original text around the byte at `at`.
std::string_view TokenAround(std::string_view text, size_t at) {
  // `at` lies inside the matched word, so the token holds at least that byte.
  size_t begin = at;
  while (begin > 0 && !EndsNameBackward(text[begin - 1])) --begin;
  // Runs over the original text, so a token may reach past the 512 bytes that were searched.
  size_t end = at;
  while (end < text.size() && !EndsNameForward(text[end])) ++end;
  // A view into the caller's text, not a copy: it is valid as long as that text is.
  return text.substr(begin, end - begin);
}

// The order matters because browsers name each other. Edge, Opera and Samsung Internet also carry
// "chrome/" and "safari/", and Chrome carries "safari/", so the special ones are tested before the
// general ones.
BrowserKind FindBrowser(const LoweredText& t) {
  static constexpr std::string_view kEdge[] = {"edg/"sv, "edge/"sv, "edga/"sv, "edgios/"sv};
  static constexpr std::string_view kOpera[] = {"opr/"sv, "opera"sv};
  static constexpr std::string_view kFirefox[] = {"firefox/"sv, "fxios/"sv};
  static constexpr std::string_view kChrome[] = {"chrome/"sv, "crios/"sv, "chromium/"sv};
  static constexpr std::string_view kSafariWith[] = {"version/"sv, "mobile/"sv};
  static constexpr std::string_view kIe[] = {"msie "sv, "trident/"sv};
  if (t.HasAny(kEdge)) return BrowserKind::Edge;
  if (t.HasAny(kOpera)) return BrowserKind::Opera;
  if (t.Has("samsungbrowser")) return BrowserKind::SamsungInternet;
  if (t.HasAny(kFirefox)) return BrowserKind::Firefox;
  if (t.HasAny(kChrome)) return BrowserKind::Chrome;
  // "safari/" alone is too common to count; a "version/" or "mobile/" must stand beside it.
  if (t.Has("safari/") && t.HasAny(kSafariWith)) return BrowserKind::Safari;
  if (t.HasAny(kIe)) return BrowserKind::InternetExplorer;
  return BrowserKind::Other;
}

// Tested from the special to the general: iPhones say "like Mac OS X", Android names Linux, and
// Chrome OS names X11. Moving the Mac or Linux test up would take these over.
OsKind FindOs(const LoweredText& t) {
  static constexpr std::string_view kIos[] = {"iphone"sv, "ipad"sv, "ipod"sv};
  static constexpr std::string_view kWindows[] = {"windows nt"sv, "windows phone"sv, "win64"sv, "windows "sv};
  static constexpr std::string_view kMac[] = {"mac os x"sv, "macintosh"sv};
  static constexpr std::string_view kLinux[] = {"linux"sv, "x11"sv};
  if (t.HasAny(kIos)) return OsKind::Ios;
  if (t.Has("android")) return OsKind::Android;
  if (t.HasAny(kWindows)) return OsKind::Windows;
  if (t.Has("cros ")) return OsKind::ChromeOs;
  if (t.HasAny(kMac)) return OsKind::MacOs;
  if (t.HasAny(kLinux)) return OsKind::Linux;
  return OsKind::Other;
}

DeviceKind FindDevice(const LoweredText& t, UserAgentKind kind, OsKind os) {
  static constexpr std::string_view kTablet[] = {"ipad"sv, "tablet"sv};
  static constexpr std::string_view kMobile[] = {"mobi"sv, "iphone"sv, "ipod"sv};
  // Relies on the order of the enumerators: a kind added between SearchBot and OtherBot becomes a
  // Bot device without any change here.
  if (kind >= UserAgentKind::SearchBot && kind <= UserAgentKind::OtherBot) return DeviceKind::Bot;
  // Goes before the mobile words, since an iPad text can contain "Mobile/" too.
  if (t.HasAny(kTablet)) return DeviceKind::Tablet;
  // Android phones say "Mobile" and tablets leave it out, so its absence is the sign of a tablet.
  if (os == OsKind::Android && !t.Has("mobile")) return DeviceKind::Tablet;
  if (t.HasAny(kMobile)) return DeviceKind::Mobile;
  // Reached when no tablet or mobile word was found, so a desktop system alone is enough.
  if (os == OsKind::Windows || os == OsKind::MacOs || os == OsKind::Linux || os == OsKind::ChromeOs) {
    return DeviceKind::Desktop;
  }
  return DeviceKind::Unknown;
}

}  // namespace

// The span refers to the static table and stays valid for the whole run of the program.
std::span<const KnownUserAgent> UserAgentRows() { return kRows; }

// There is no default case, so a compiler that checks enum switches can warn about a kind without
// a label. Other leaves the switch and gets the last return, as does a value outside the enum.
const char* UserAgentKindLabel(UserAgentKind kind) {
  switch (kind) {
    case UserAgentKind::Browser:
      return "browser";
    case UserAgentKind::SearchBot:
      return "searchBot";
    case UserAgentKind::AiCrawler:
      return "aiCrawler";
    case UserAgentKind::Monitor:
      return "monitor";
    case UserAgentKind::Tool:
      return "tool";
    case UserAgentKind::Scanner:
      return "scanner";
    case UserAgentKind::OtherBot:
      return "otherBot";
    case UserAgentKind::Other:
      break;
  }
  return "other";
}

const char* BrowserKindLabel(BrowserKind kind) {
  switch (kind) {
    case BrowserKind::Chrome:
      return "chrome";
    case BrowserKind::Edge:
      return "edge";
    case BrowserKind::Firefox:
      return "firefox";
    case BrowserKind::Safari:
      return "safari";
    case BrowserKind::Opera:
      return "opera";
    case BrowserKind::SamsungInternet:
      return "samsungInternet";
    case BrowserKind::InternetExplorer:
      return "internetExplorer";
    case BrowserKind::Other:
      break;
  }
  return "other";
}

const char* OsKindLabel(OsKind kind) {
  switch (kind) {
    case OsKind::Windows:
      return "windows";
    case OsKind::MacOs:
      return "macos";
    case OsKind::Ios:
      return "ios";
    case OsKind::Android:
      return "android";
    case OsKind::Linux:
      return "linux";
    case OsKind::ChromeOs:
      return "chromeos";
    case OsKind::Other:
      break;
  }
  return "other";
}

const char* DeviceKindLabel(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Desktop:
      return "desktop";
    case DeviceKind::Mobile:
      return "mobile";
    case DeviceKind::Tablet:
      return "tablet";
    case DeviceKind::Bot:
      return "bot";
    case DeviceKind::Unknown:
      break;
  }
  return "unknown";
}

UserAgentClass ClassifyUserAgent(std::string_view text) {
  const LoweredText t(text);
  UserAgentClass result;
  bool known = false;
  for (const KnownUserAgent& row : kRows) {
    // With over a hundred rows, the pair filter settles many of these tests without a search.
    if (t.Has(row.pattern)) {
      result.kind = row.kind;
      result.name = row.name;
      known = true;
      break;
    }
  }
  // The general words are a fallback; a text matched by a row keeps that row's kind and name.
  if (!known) {
    for (std::string_view word : kBotWords) {
      size_t at = t.Find(word);
      if (at != std::string_view::npos) {
        result.kind = UserAgentKind::OtherBot;
        // Cut from the original text to keep its upper and lower case. Unlike a name from the
        // table, this one points into `text`, so the caller has to keep that text alive while the
        // name is in use.
        result.name = TokenAround(text, at);
        break;
      }
    }
  }
  // Known clients get a browser and a system too: "HeadlessChrome/" contains "chrome/", so that
  // Tool is reported with the browser Chrome.
  result.browser = FindBrowser(t);
  result.os = FindOs(t);
  // Must follow FindOs, whose result it takes. The kind passed here is the one from the rows or
  // bot words, as Browser is assigned further down.
  result.device = FindDevice(t, result.kind, result.os);
  // Nearly all browsers start with "Mozilla/", but so do many other clients, so a known browser or
  // system is required as well. "Mozilla/5.0 (X11)" passes through its system, while a bare
  // "Mozilla/5.0" has neither and does not become a Browser.
  if (result.kind == UserAgentKind::Other && t.size() >= kMinBrowserBytes && t.Has("mozilla/") &&
      (result.browser != BrowserKind::Other || result.os != OsKind::Other)) {
    result.kind = UserAgentKind::Browser;
  }
  // Independent of the kind: "Mozilla/5.0" has 11 bytes and is marked, and so is an empty text.
  result.tooShort = text.size() < kMinRealBytes;
  return result;
}

}  // namespace tarv
