/*
 * Checks how a user agent text is turned into a kind, a bot name, a browser, a system and a
 * device. Tables of sample texts run through ExpectAgent, which classifies a text once and
 * compares these five results. Separate tests cover what the tables leave out: the tooShort flag,
 * the limit on how many bytes are searched, and the words for the enum values. One test walks the
 * classifier's own pattern table from UserAgentRows and feeds its patterns back in, so a change to
 * that table must be matched by the counts written here.
 */
#include "report/classify/classify_user_agent.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

using UA = UserAgentKind;
using B = BrowserKind;
using O = OsKind;
using D = DeviceKind;

// One sample text with the full result expected for it. The browser, system and device are judged
// apart from the kind, so a row has to state them for bots too: a crawler that imitates Chrome is
// expected with B::Chrome and D::Bot.
struct AgentCase {
  std::string text;
  UA kind;
  // The display name of a known or unknown bot, which need not occur in the text: "Fuzz Faster U
  // Fool" is expected as "ffuf". It is empty for the kinds Browser and Other.
  std::string name;
  B browser;
  O os;
  D device;
};

// The checks are EXPECT, not ASSERT, so one wrong field does not hide the others, and each message
// carries the text because the table loops give no row number. The tooShort flag is not compared
// here; ShortAndEmptyTexts does that.
void ExpectAgent(const AgentCase& c) {
  UserAgentClass result = ClassifyUserAgent(c.text);
  // The std::string on the right makes EXPECT_EQ compare characters. Two plain C strings would be
  // compared by address, which says nothing about the words.
  EXPECT_EQ(UserAgentKindLabel(result.kind), std::string(UserAgentKindLabel(c.kind))) << c.text;
  EXPECT_EQ(result.name, c.name) << c.text;
  EXPECT_EQ(BrowserKindLabel(result.browser), std::string(BrowserKindLabel(c.browser))) << c.text;
  EXPECT_EQ(OsKindLabel(result.os), std::string(OsKindLabel(c.os))) << c.text;
  EXPECT_EQ(DeviceKindLabel(result.device), std::string(DeviceKindLabel(c.device))) << c.text;
}

// Browser texts name their relatives as well, so the most specific token must win. An Edge text
// also holds "Chrome/" and "Safari/", and Opera's "OPR/" and "SamsungBrowser/" stand beside
// "Chrome/" too. Testing for Chrome or Safari first would swallow them all. On iOS the tokens
// differ: "CriOS/", "FxiOS/" and "EdgiOS/" must beat the "Safari/" that follows. Internet Explorer
// is recognized both by "MSIE" and, in the row that lacks it, with "Trident/".
TEST(ClassifyUserAgent, Browsers) {
  // Systems overlap in the same way: iPhone texts say "like Mac OS X" but are Ios, Android texts
  // say "Linux" but are Android, and the Windows Phone row, which names both Windows and Android,
  // counts as Android. For Android the word "Mobile" decides the device: the two SM-X200 rows
  // differ in it and give Tablet without it and Mobile with it. An iPad is a Tablet even though
  // its text says "Mobile". The "Opera/9.80" row has no "Mozilla/" and is of kind Other, yet its
  // browser, system and device are still filled in.
  const AgentCase cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Safari/537.36",
       UA::Browser, "", B::Chrome, O::Windows, D::Desktop},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0",
       UA::Browser, "", B::Edge, O::Windows, D::Desktop},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", UA::Browser, "",
       B::Firefox, O::Windows, D::Desktop},
      {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0", UA::Browser, "",
       B::Firefox, O::Linux, D::Desktop},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.2 Safari/605.1.15",
       UA::Browser, "", B::Safari, O::MacOs, D::Desktop},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.2 Mobile/15E148 Safari/604.1",
       UA::Browser, "", B::Safari, O::Ios, D::Mobile},
      {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6 "
       "Mobile/15E148 Safari/604.1",
       UA::Browser, "", B::Safari, O::Ios, D::Tablet},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
       UA::Browser, "", B::Chrome, O::Ios, D::Mobile},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "FxiOS/121.0 Mobile/15E148 Safari/605.1.15",
       UA::Browser, "", B::Firefox, O::Ios, D::Mobile},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.0 EdgiOS/120.0.2210.150 Mobile/15E148 Safari/605.1.15",
       UA::Browser, "", B::Edge, O::Ios, D::Mobile},
      {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile "
       "Safari/537.36",
       UA::Browser, "", B::Chrome, O::Android, D::Mobile},
      {"Mozilla/5.0 (Linux; Android 14; SM-X200) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", UA::Browser,
       "", B::Chrome, O::Android, D::Tablet},
      {"Mozilla/5.0 (Linux; Android 14; SM-X200) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36",
       UA::Browser, "", B::Chrome, O::Android, D::Mobile},
      {"Mozilla/5.0 (Linux; Android 13; SAMSUNG SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
       "SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
       UA::Browser, "", B::SamsungInternet, O::Android, D::Mobile},
      {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile "
       "Safari/537.36 EdgA/120.0.2210.115",
       UA::Browser, "", B::Edge, O::Android, D::Mobile},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 "
       "Safari/537.36 OPR/105.0.0.0",
       UA::Browser, "", B::Opera, O::Windows, D::Desktop},
      {"Opera/9.80 (Windows NT 6.1; WOW64) Presto/2.12.388 Version/12.18", UA::Other, "", B::Opera,
       O::Windows, D::Desktop},
      {"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko", UA::Browser, "",
       B::InternetExplorer, O::Windows, D::Desktop},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)", UA::Browser, "",
       B::InternetExplorer, O::Windows, D::Desktop},
      // W3C logs write blanks as '+'.
      {"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/"
       "120.0.0.0+Safari/537.36+Edg/120.0.0.0",
       UA::Browser, "", B::Edge, O::Windows, D::Desktop},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Safari/537.36",
       UA::Browser, "", B::Chrome, O::ChromeOs, D::Desktop},
      {"Mozilla/5.0 (Windows Phone 10.0; Android 6.0.1; Microsoft; Lumia 950) AppleWebKit/537.36 (KHTML, "
       "like Gecko) Chrome/52.0.2743.116 Mobile Safari/537.36 Edge/15.15063",
       UA::Browser, "", B::Edge, O::Android, D::Mobile},
  };
  for (const AgentCase& c : cases) ExpectAgent(c);
}

// A known pattern outranks the browser look of a text: the rows with Chrome, Safari or MSIE tokens
// keep that browser and their system, but take the bot's kind and D::Bot. The result is a name
// from the pattern table, so the spelling in the text does not matter: "Yahoo! Slurp" and "New
// Relic" are display names, the latter for "NewRelicPinger".
TEST(ClassifyUserAgent, KnownAgentsOfEveryKind) {
  // Some texts fit more than one name, and the narrower one is expected. "check_http/v2.3.3
  // (nagios-plugins 2.3.3)" is Nagios, while the same tool with "monitoring-plugins" stays
  // check_http. "Apache-HttpClient/4.5.14 (Java/17.0.9)" is not Java, "Python/3.11 aiohttp/3.9.1"
  // is aiohttp, and "YandexImages" falls back to the plain "Yandex" where "YandexBot" has a name
  // of its own. Systems need their full token: PRTG's bare "Windows" gives O::Other, whereas "X11"
  // is enough for Linux in the OpenVAS row.
  const AgentCase cases[] = {
      // Scanners.
      {"sqlmap/1.7.12#stable (https://sqlmap.org)", UA::Scanner, "sqlmap", B::Other, O::Other, D::Bot},
      {"Mozilla/5.00 (Nikto/2.5.0) (Evasions:None) (Test:000001)", UA::Scanner, "Nikto", B::Other, O::Other,
       D::Bot},
      {"Mozilla/5.0 (compatible; Nmap Scripting Engine; https://nmap.org/book/nse.html)", UA::Scanner, "Nmap",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 zgrab/0.x", UA::Scanner, "ZGrab", B::Other, O::Other, D::Bot},
      {"masscan/1.3 (https://github.com/robertdavidgraham/masscan)", UA::Scanner, "masscan", B::Other,
       O::Other, D::Bot},
      {"Nuclei - Open-source project (github.com/projectdiscovery/nuclei)", UA::Scanner, "Nuclei", B::Other,
       O::Other, D::Bot},
      {"WPScan v3.8.25 (https://wpscan.com/wordpress-security-scanner)", UA::Scanner, "WPScan", B::Other,
       O::Other, D::Bot},
      {"Fuzz Faster U Fool v2.1.0-dev", UA::Scanner, "ffuf", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 [en] (X11, U; OpenVAS-VT 22.4.1)", UA::Scanner, "OpenVAS", B::Other, O::Linux, D::Bot},
      {"Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)", UA::Scanner, "CensysInspect",
       B::Other, O::Other, D::Bot},
      {"Expanse, a Palo Alto Networks company, searches across the global IPv4 space multiple times per day "
       "to identify customers' presences on the Internet.",
       UA::Scanner, "Expanse", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (l9explore/1.2.2)", UA::Scanner, "l9explore", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 Jorgee", UA::Scanner, "Jorgee", B::Other, O::Other, D::Bot},
      {"ZmEu", UA::Scanner, "ZmEu", B::Other, O::Other, D::Bot},
      // AI crawlers and assistants' fetchers.
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; GPTBot/1.2; "
       "+https://openai.com/gptbot",
       UA::AiCrawler, "GPTBot", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
       "+https://openai.com/bot",
       UA::AiCrawler, "ChatGPT-User", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; "
       "+https://openai.com/searchbot",
       UA::AiCrawler, "OAI-SearchBot", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
       "+claudebot@anthropic.com)",
       UA::AiCrawler, "ClaudeBot", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
       "+https://perplexity.ai/perplexitybot)",
       UA::AiCrawler, "PerplexityBot", B::Other, O::Other, D::Bot},
      {"CCBot/2.0 (https://commoncrawl.org/faq/)", UA::AiCrawler, "CCBot", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 "
       "(compatible; Bytespider; spider-feedback@bytedance.com)",
       UA::AiCrawler, "Bytespider", B::Other, O::Android, D::Bot},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Amazonbot/0.1; "
       "+https://developer.amazon.com/support/amazonbot) Chrome/119.0.6045.214 Safari/537.36",
       UA::AiCrawler, "Amazonbot", B::Chrome, O::Other, D::Bot},
      {"meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)",
       UA::AiCrawler, "meta-externalagent", B::Other, O::Other, D::Bot},
      {"DuckAssistBot/1.2; (+http://duckduckgo.com/duckassistbot.html)", UA::AiCrawler, "DuckAssistBot",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible) AI2Bot (+https://www.allenai.org/crawler)", UA::AiCrawler, "AI2Bot",
       B::Other, O::Other, D::Bot},
      // Search engines.
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; "
       "+http://www.google.com/bot.html) Chrome/120.0.6099.216 Safari/537.36",
       UA::SearchBot, "Googlebot", B::Chrome, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", UA::SearchBot, "bingbot",
       B::Other, O::Other, D::Bot},
      {"AdsBot-Google (+http://www.google.com/adsbot.html)", UA::SearchBot, "AdsBot-Google", B::Other,
       O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", UA::SearchBot, "YandexBot",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; YandexImages/3.0; +http://yandex.com/bots)", UA::SearchBot, "Yandex",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", UA::SearchBot,
       "Baiduspider", B::Other, O::Other, D::Bot},
      {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", UA::SearchBot, "DuckDuckBot", B::Other,
       O::Other, D::Bot},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
       UA::SearchBot, "Applebot", B::Safari, O::MacOs, D::Bot},
      {"Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)", UA::SearchBot,
       "Yahoo! Slurp", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; Yeti/1.1; +http://naver.me/spd)", UA::SearchBot, "Naver Yeti", B::Other,
       O::Other, D::Bot},
      {"Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)", UA::SearchBot, "Sogou",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; MojeekBot/0.11; +https://www.mojeek.com/bot.html)", UA::SearchBot,
       "MojeekBot", B::Other, O::Other, D::Bot},
      // Monitors.
      {"Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", UA::Monitor, "UptimeRobot",
       B::Other, O::Other, D::Bot},
      {"Pingdom.com_bot_version_1.4_(http://www.pingdom.com/)", UA::Monitor, "Pingdom", B::Other, O::Other,
       D::Bot},
      {"NewRelicPinger/1.0 (2385915)", UA::Monitor, "New Relic", B::Other, O::Other, D::Bot},
      {"ELB-HealthChecker/2.0", UA::Monitor, "ELB-HealthChecker", B::Other, O::Other, D::Bot},
      {"kube-probe/1.28", UA::Monitor, "kube-probe", B::Other, O::Other, D::Bot},
      {"AlwaysOn", UA::Monitor, "AlwaysOn", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0; AppInsights)", UA::Monitor,
       "Application Insights", B::InternetExplorer, O::Windows, D::Bot},
      {"Mozilla/5.0 (compatible; PRTG Network Monitor (www.paessler.com); Windows)", UA::Monitor, "PRTG",
       B::Other, O::Other, D::Bot},
      {"check_http/v2.3.3 (nagios-plugins 2.3.3)", UA::Monitor, "Nagios", B::Other, O::Other, D::Bot},
      {"check_http/v2.2 (monitoring-plugins 2.2)", UA::Monitor, "check_http", B::Other, O::Other, D::Bot},
      {"Better Uptime Bot Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/86.0.4240.198 Safari/537.36",
       UA::Monitor, "Better Stack", B::Chrome, O::Linux, D::Bot},
      {"Amazon-Route53-Health-Check-Service (ref 1b3c6f5e-0a2d-4c7b-9e1f-2d3c4b5a6f7e; report "
       "http://amzn.to/1vsZADi)",
       UA::Monitor, "health check", B::Other, O::Other, D::Bot},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; GomezAgent 3.0)", UA::Monitor,
       "Gomez", B::InternetExplorer, O::Windows, D::Bot},
      // Tools.
      {"curl/8.5.0", UA::Tool, "curl", B::Other, O::Other, D::Bot},
      {"Wget/1.21.4", UA::Tool, "Wget", B::Other, O::Other, D::Bot},
      {"python-requests/2.31.0", UA::Tool, "python-requests", B::Other, O::Other, D::Bot},
      {"Python-urllib/3.11", UA::Tool, "Python-urllib", B::Other, O::Other, D::Bot},
      {"Python/3.11 aiohttp/3.9.1", UA::Tool, "aiohttp", B::Other, O::Other, D::Bot},
      {"Go-http-client/1.1", UA::Tool, "Go-http-client", B::Other, O::Other, D::Bot},
      {"okhttp/4.12.0", UA::Tool, "okhttp", B::Other, O::Other, D::Bot},
      {"Apache-HttpClient/4.5.14 (Java/17.0.9)", UA::Tool, "Apache-HttpClient", B::Other, O::Other, D::Bot},
      {"Java/17.0.2", UA::Tool, "Java", B::Other, O::Other, D::Bot},
      {"libwww-perl/6.72", UA::Tool, "libwww-perl", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.3803", UA::Tool,
       "PowerShell", B::Other, O::Windows, D::Bot},
      {"axios/1.6.2", UA::Tool, "axios", B::Other, O::Other, D::Bot},
      {"node-fetch/1.0 (+https://github.com/bitinn/node-fetch)", UA::Tool, "node-fetch", B::Other, O::Other,
       D::Bot},
      {"PostmanRuntime/7.36.0", UA::Tool, "Postman", B::Other, O::Other, D::Bot},
      {"HTTPie/3.2.2", UA::Tool, "HTTPie", B::Other, O::Other, D::Bot},
      {"Scrapy/2.11.0 (+https://scrapy.org)", UA::Tool, "Scrapy", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.6099.109 "
       "Safari/537.36",
       UA::Tool, "HeadlessChrome", B::Chrome, O::Linux, D::Bot},
      {"Microsoft-CryptoAPI/10.0", UA::Tool, "Microsoft-CryptoAPI", B::Other, O::Other, D::Bot},
      {"Microsoft BITS/7.8", UA::Tool, "BITS", B::Other, O::Other, D::Bot},
  };
  for (const AgentCase& c : cases) ExpectAgent(c);
}

// With no known pattern, a word holding "bot" or "spider" makes the text an OtherBot and supplies
// the name. The name is the whole word in its own case, ending before the '/': "MJ12bot/v1.4.8"
// gives "MJ12bot". Of "Screaming Frog SEO Spider/19.4" just "Spider" is left, as a blank ends the
// word on the left.
TEST(ClassifyUserAgent, UnknownBotsAreNamedByTheirOwnToken) {
  // Several rows hold the clue twice, and the first place counts: AhrefsBot is named by its token,
  // not by "robot" in its address. In the DotBot row the '+' before the name is a separator and
  // must not end up in it. The last row has no such word, so it gets no name, kind Other and,
  // without a system to go by, D::Unknown.
  const AgentCase cases[] = {
      {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", UA::OtherBot, "AhrefsBot",
       B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)", UA::OtherBot,
       "SemrushBot", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; MJ12bot/v1.4.8; http://mj12bot.com/)", UA::OtherBot, "MJ12bot", B::Other,
       O::Other, D::Bot},
      {"Mozilla/5.0+(compatible;+DotBot/1.2;++https://opensiteexplorer.org/dotbot)", UA::OtherBot, "DotBot",
       B::Other, O::Other, D::Bot},
      {"Screaming Frog SEO Spider/19.4", UA::OtherBot, "Spider", B::Other, O::Other, D::Bot},
      {"Mozilla/5.0 (compatible; FooBot/2.1; +x)", UA::OtherBot, "FooBot", B::Other, O::Other, D::Bot},
      {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", UA::Other, "", B::Other,
       O::Other, D::Unknown},
  };
  for (const AgentCase& c : cases) ExpectAgent(c);
}

// The flag tooShort is a side note on the length and does not stop the classification.
TEST(ClassifyUserAgent, ShortAndEmptyTexts) {
  UserAgentClass empty = ClassifyUserAgent("");
  EXPECT_EQ(empty.kind, UA::Other);
  EXPECT_TRUE(empty.tooShort);
  EXPECT_TRUE(empty.name.empty());
  EXPECT_EQ(empty.device, D::Unknown);

  // At 10 bytes the text is flagged and still recognized as a tool. With the 12 bytes below the
  // flag is off, so the limit lies between the two; 11 bytes are not pinned here.
  UserAgentClass curl = ClassifyUserAgent("curl/8.5.0");
  EXPECT_EQ(curl.kind, UA::Tool);
  EXPECT_EQ(curl.device, D::Bot);
  EXPECT_TRUE(curl.tooShort);
  EXPECT_FALSE(ClassifyUserAgent("curl/8.10.10").tooShort);  // 12 bytes

  // "mozilla/" alone names no browser and no system.
  EXPECT_EQ(ClassifyUserAgent("Mozilla/5.0").kind, UA::Other);
  // A system in the brackets is enough for kind Browser, even with no browser token in the text.
  EXPECT_EQ(ClassifyUserAgent("Mozilla/5.0 (Windows NT 10.0)").kind, UA::Browser);
}

TEST(ClassifyUserAgent, LooksAtTheFirst512BytesOnly) {
  // 507 blanks and the 5 bytes of "curl/" make 512, so the pattern just fits; the version behind
  // it is not needed. With 508 blanks the '/' is byte 513 and the match is lost.
  EXPECT_EQ(ClassifyUserAgent(std::string(507, ' ') + "curl/8.5").kind, UA::Tool);  // ends at byte 512
  EXPECT_EQ(ClassifyUserAgent(std::string(508, ' ') + "curl/8.5").kind, UA::Other);
  // The name of an unknown bot runs on past the cut.
  const std::string text = std::string(503, ' ') + "ZetaBotExtra/1.0";
  // After 503 blanks "Bot" takes bytes 508 to 510, inside the limit, and the cut falls behind
  // "ZetaBotEx". The limit holds for the search, while the name is read from the full text up to
  // the '/', so it is not clipped.
  UserAgentClass bot = ClassifyUserAgent(text);
  EXPECT_EQ(bot.kind, UA::OtherBot);
  EXPECT_EQ(bot.name, "ZetaBotExtra");
}

// Guards the layout of the pattern table and shows that its rows can be hit. A new row must go
// into the block of its kind, and both its entry in counts and the total have to be raised.
TEST(UserAgentRows, OrderedByKindAndEveryRowReachable) {
  const UA order[] = {UA::Scanner, UA::AiCrawler, UA::SearchBot, UA::Monitor, UA::Tool};
  // Rows per kind, in the sequence of order: 22 + 22 + 20 + 26 + 24 = 114.
  const size_t counts[] = {22, 22, 20, 26, 24};
  auto rows = UserAgentRows();
  // This must be an ASSERT: the loops below index rows up to 113 and would read past the end of a
  // shorter table.
  ASSERT_EQ(rows.size(), 114u);
  size_t at = 0;
  for (size_t k = 0; k < 5; ++k) {
    // The index at runs on across the kinds, so the second block starts at row 22 and the third at
    // row 44.
    for (size_t i = 0; i < counts[k]; ++i, ++at) EXPECT_EQ(rows[at].kind, order[k]) << rows[at].pattern;
  }
  // Feeds each pattern back as a text. If another row catches it first with a different name or
  // kind, the row fails here; a clash between rows that share both goes unnoticed.
  for (const KnownUserAgent& row : rows) {
    std::string upper(row.pattern);
    // Upper case proves that matching ignores case. Just the ASCII letters a to z move, by 32 ('a'
    // 97 becomes 'A' 65); digits, blanks and signs in a pattern stay as they are.
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    // The words around the pattern keep it away from both ends of the text, so a pattern that
    // matched just at the very start would fail.
    const std::string text = "agent " + upper + " 1.0";
    UserAgentClass result = ClassifyUserAgent(text);
    EXPECT_EQ(result.name, row.name) << row.pattern;
    EXPECT_EQ(result.kind, row.kind) << row.pattern;
  }
}

// The casts from 0 upwards tie the words to the numeric order of the enums, so inserting or moving
// a value fails here even if its word is right. A value added at the end is not visited until the
// list and the loop bound grow with it.
TEST(KindLabels, Words) {
  const char* kinds[] = {"browser", "searchBot", "aiCrawler", "monitor",
                         "tool",    "scanner",   "otherBot",  "other"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(UserAgentKindLabel(static_cast<UA>(i)), kinds[i]);
  const char* browsers[] = {"chrome",           "edge", "firefox", "safari", "opera", "samsungInternet",
                            "internetExplorer", "other"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(BrowserKindLabel(static_cast<B>(i)), browsers[i]);
  const char* systems[] = {"windows", "macos", "ios", "android", "linux", "chromeos", "other"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(OsKindLabel(static_cast<O>(i)), systems[i]);
  const char* devices[] = {"desktop", "mobile", "tablet", "bot", "unknown"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(DeviceKindLabel(static_cast<D>(i)), devices[i]);
}

}  // namespace
}  // namespace tarv
