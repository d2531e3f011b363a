/*
 * Pins down, through exact expected strings, how log lines lose secrets, card numbers and personal
 * data while their layout stays as written. Most cases go through MaskLineFields, which takes a
 * line, its column names and a flag: the flag adds client addresses and user names to what is
 * masked, while secrets, cookie values and card numbers go either way. Lines come as
 * blank-separated fields, access-log tokens, JSON objects, or text with no known columns, where
 * only the content can decide. The functions for JSON lines, queries, URLs, cards, address lists
 * and token splitting are also called directly. Tests share only the constants and User(), so
 * their order does not matter.
 */
#include "logs/lines/line_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json_writer.h"

namespace tarv {
namespace {

// The digits must pass the Luhn check or nothing would be masked: doubling every second digit from
// the right gives a sum of 30, a multiple of 10. With a last digit of 2 the sum is 31, which other
// cases use as a number that stays.
const std::string kCard = "4111111111111111";
// Six digits in front and four at the end remain, so 16 digits leave 6 stars.
const std::string kMaskedCard = "411111******1111";

// The expected name comes from the code under test, so comparisons built on it prove where a name
// is masked, not what the mask looks like. The first test checks its form separately.
std::string User(const std::string& name) { return MaskValue(MaskKind::User, name); }

// Fields are matched to these names by position, so the order has to follow the order of fields in
// the test lines.
const std::vector<std::string> kW3cColumns = {"date",        "time",         "c-ip",     "cs-username",
                                              "cs-uri-stem", "cs-uri-query", "sc-status"};

TEST(MaskLineFields, W3cFieldsByColumnName) {
  // Seven fields for seven columns. The card sits inside the path and the secret inside the query,
  // so both must be found within a field and the text around them kept.
  const std::string line = "2026-09-12 07:00:01 10.1.2.3 alice /pay/" + kCard + " a=1&password=hunter2 200";
  EXPECT_EQ(MaskLineFields(line, kW3cColumns, true), "2026-09-12 07:00:01 10.1.2.x " + User("alice") +
                                                         " /pay/" + kMaskedCard +
                                                         " a=1&password=******** 200");
  // Without the masking option only the secret and the card go.
  EXPECT_EQ(MaskLineFields(line, kW3cColumns, false),
            "2026-09-12 07:00:01 10.1.2.3 alice /pay/" + kMaskedCard + " a=1&password=******** 200");
  // The mask is "user-" followed by six more characters, 11 in all, so "alice" itself cannot be
  // part of it unnoticed by the comparisons above.
  EXPECT_EQ(User("alice").size(), 11u);
  EXPECT_EQ(User("alice").substr(0, 5), "user-");
}

TEST(MaskLineFields, W3cAbsentFieldsUnnamedFieldsAndLayout) {
  // "-" stays, two blanks make an empty field, fields past the columns stay.
  const std::string line = "2026-09-12 07:00:01  - /a - 200 10.9.9.9";
  // The empty field must count as c-ip. If the two blanks were taken as one separator, "-" would
  // become the address and "/a" the user name, and the path would be masked as a name.
  EXPECT_EQ(MaskLineFields(line, kW3cColumns, true), line);
  const std::vector<std::string> columns = {
      "C-IP", "X-Forwarded-For", "cs(X-Forwarded-For)", "OriginalIP", "original-ip", "s-ip", "CS-USERNAME"};
  EXPECT_EQ(MaskLineFields("10.0.0.1 10.1.2.3,+192.168.7.9 203.0.113.5 2001:db8::1 fe80::1 10.0.0.2 Bob",
                           columns, true),
            "10.0.0.x 10.1.2.x,+192.168.7.x 203.0.113.x 2001:db8::x fe80::x 10.0.0.2 " + User("Bob"));
}

// These are nginx variable names without the dollar sign, in the order of the tokens in an
// access-log line.
const std::vector<std::string> kNcsaColumns = {"remote_addr", "ident",  "remote_user",    "time_local",
                                               "request",     "status", "body_bytes_sent"};

TEST(MaskLineFields, AccessLogTokensByNginxName) {
  // The time and the request both contain blanks, yet each is one token thanks to its brackets or
  // quotes. That gives seven tokens for seven columns; splitting at every blank would put later
  // values under the wrong names.
  const std::string line = "10.1.2.3 - alice [12/Sep/2026:07:00:01 +0000] \"GET /pay/" + kCard +
                           "?page=2&token=abc HTTP/1.1\" 200 512";
  EXPECT_EQ(MaskLineFields(line, kNcsaColumns, true),
            "10.1.2.x - " + User("alice") + " [12/Sep/2026:07:00:01 +0000] \"GET /pay/" + kMaskedCard +
                "?page=2&token=******** HTTP/1.1\" 200 512");
  // With the flag off the address and the name return, but the token value and the card are still
  // masked.
  EXPECT_EQ(MaskLineFields(line, kNcsaColumns, false),
            "10.1.2.3 - alice [12/Sep/2026:07:00:01 +0000] \"GET /pay/" + kMaskedCard +
                "?page=2&token=******** HTTP/1.1\" 200 512");
}

TEST(MaskNcsaLine, RequestForms) {
  struct Case {
    std::string request;
    std::string masked;
  };
  // The protocol is split off before the target is masked, which is why "HTTP/1.1" survives behind
  // a secret value. In the fourth case "HTTP" has no version and counts as part of the target, so
  // the value "1 HTTP" is replaced as a whole.
  const Case cases[] = {
      // No protocol: nothing is added.
      {"\"GET /pay/" + kCard + "?pwd=1\"", "\"GET /pay/" + kMaskedCard + "?pwd=********\""},
      {"\"GET /a?x=1 HTTP/2.0\"", "\"GET /a?x=1 HTTP/2.0\""},
      // A blank inside the target stays with it; a short last word is no protocol.
      {"\"GET /a b?pass=1 HTTP/1.1\"", "\"GET /a b?pass=******** HTTP/1.1\""},
      {"\"GET /a?pass=1 HTTP\"", "\"GET /a?pass=********\""},
      // No blank, or nothing inside: the token stays.
      {"\"/a?password=1\"", "\"/a?password=1\""},
      {"\"\"", "\"\""},
      {"\"-\"", "\"-\""},
      // A request quote left open at the end of the line stays open.
      {"\"GET /a?token=abc", "\"GET /a?token=********"},
      // An escaped quote does not end the request.
      {"\"GET /a\\\"b?token=abc HTTP/1.1\"", "\"GET /a\\\"b?token=******** HTTP/1.1\""},
  };
  // The prefix below supplies the first two tokens, which makes the case's request the third. The
  // request comes last in the line, so a quote left open can run to the end.
  const std::vector<std::string> columns = {"remote_addr", "time_local", "request"};
  for (const Case& c : cases) {
    const std::string prefix = "10.0.0.1 [12/Sep/2026:07:00:01 +0000] ";
    // The flag is off, so the address in the prefix has to come back unchanged too.
    EXPECT_EQ(MaskNcsaLine(prefix + c.request, columns, false), prefix + c.masked) << c.request;
  }
}

// The number of tokens need not equal the number of columns. In the second line five columns cover
// six tokens, because the time without brackets takes two; counted as one, it would leave
// "token=2" under remote_user and "alice" under no column at all.
TEST(MaskLineFields, CustomFormatLines) {
  // An nginx log_format with an ISO time.
  EXPECT_EQ(
      MaskLineFields("10.1.2.3 alice 2026-09-12T07:00:01+00:00 \"GET /x?secret=s HTTP/1.1\" 200",
                     {"remote_addr", "remote_user", "time_iso8601", "request", "status"}, true),
      "10.1.2.x " + User("alice") + " 2026-09-12T07:00:01+00:00 \"GET /x?secret=******** HTTP/1.1\" 200");
  // $time_local without brackets is two tokens.
  EXPECT_EQ(MaskLineFields("10.1.2.3 12/Sep/2026:07:00:01 +0200 /x?pass=1 token=2 alice",
                           {"remote_addr", "time_local", "request_uri", "args", "remote_user"}, true),
            "10.1.2.x 12/Sep/2026:07:00:01 +0200 /x?pass=******** token=******** " + User("alice"));
  // An Apache format with the forwarded-for header in quotes: each address of
  // the list keeps its blank.
  const std::vector<std::string> apache = {"remote_addr", "ident",  "remote_user",     "time_local",
                                           "request",     "status", "body_bytes_sent", "x-forwarded-for"};
  // The quotes hold both addresses together as the eighth token, matching the eighth column. The
  // two "-" tokens stay although the third one is the user name.
  EXPECT_EQ(MaskLineFields("10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 5 "
                           "\"203.0.113.5, 10.0.0.1\"",
                           apache, true),
            "10.0.0.x - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 5 \"203.0.113.x, 10.0.0.x\"");
}

TEST(MaskLineFields, JsonLinesByKey) {
  // The object mixes the awkward forms: an escaped quote inside the request, a bare number, a key
  // that appears twice, and a null with a blank before it. Both remote_addr members are looked at,
  // but the null has no address to mask and stays as written.
  const std::string line =
      "{\"time_local\":\"12/Sep/2026:07:00:01 +0000\",\"remote_addr\":\"10.1.2.3\",\"remote_user\":\"alice\","
      "\"request\":\"GET /a\\\"b?password=x HTTP/1.1\",\"status\":200,"
      "\"http_x_forwarded_for\":\"203.0.113.5, 10.0.0.1\",\"args\":\"token=abc&page=1\","
      "\"request_uri\":\"/pay/" +
      kCard + "?x=1\",\"http_referer\":\"https://a.example/?password=y\",\"remote_addr\": null}";
  const std::string personal =
      "{\"time_local\":\"12/Sep/2026:07:00:01 +0000\",\"remote_addr\":\"10.1.2.x\",\"remote_user\":\"" +
      User("alice") +
      "\",\"request\":\"GET /a\\\"b?password=******** HTTP/1.1\",\"status\":200,"
      "\"http_x_forwarded_for\":\"203.0.113.x, 10.0.0.x\",\"args\":\"token=********&page=1\","
      "\"request_uri\":\"/pay/" +
      kMaskedCard + "?x=1\",\"http_referer\":\"https://a.example/?password=********\",\"remote_addr\": null}";
  // Keys decide, whatever the columns say.
  EXPECT_EQ(MaskLineFields(line, {}, true), personal);
  // Blanks before the brace do not stop the line from being read as JSON, and they are kept in the
  // output. The columns given here do not fit the object and must have no effect.
  EXPECT_EQ(MaskLineFields("  " + line, {"time_local", "status"}, true), "  " + personal);
  // Expected text with the flag off: addresses and user name remain, while secrets in the request,
  // the args and the referrer, and the card in the path, are masked as before.
  const std::string always =
      "{\"time_local\":\"12/Sep/2026:07:00:01 +0000\",\"remote_addr\":\"10.1.2.3\",\"remote_user\":\"alice\","
      "\"request\":\"GET /a\\\"b?password=******** HTTP/1.1\",\"status\":200,"
      "\"http_x_forwarded_for\":\"203.0.113.5, 10.0.0.1\",\"args\":\"token=********&page=1\","
      "\"request_uri\":\"/pay/" +
      kMaskedCard + "?x=1\",\"http_referer\":\"https://a.example/?password=********\",\"remote_addr\": null}";
  EXPECT_EQ(MaskLineFields(line, {}, false), always);
}

// Referrers, agents and every other field the rules by name do not know lose
// secret values and card numbers too, masking on or off, in every format.
TEST(MaskLineFields, SecretsAndCardsInAnyFieldAreMasked) {
  const std::vector<std::string> w3c = {"date", "time", "cs-uri-stem", "cs(Referer)", "cs(User-Agent)",
                                        "cs-username"};
  const std::vector<std::string> combined = {"remote_addr", "ident",           "remote_user",
                                             "time_local",  "request",         "status",
                                             "bytes_sent",  "http_referer",    "http_user_agent"};
  struct Case {
    std::string line;
    std::vector<std::string> columns;
    std::string masked;
  };
  // In the second case the card also stands in the user name column, and with the flag off it is
  // still masked as a card. In the third, the escaped quote belongs to the token value, so the x
  // behind it goes as well, while the bracket after "pwd=zz" stays.
  const Case cases[] = {
      {"2026-09-12 07:00:01 /a https://r.example/login?user=a&password=Hunter2secret&n=1 Agent/" + kCard +
           " bob",
       w3c,
       "2026-09-12 07:00:01 /a https://r.example/login?user=a&password=********&n=1 Agent/" + kMaskedCard +
           " bob"},
      {"2026-09-12 07:00:01 /a https://r.example/?card=" + kCard + " - " + kCard, w3c,
       "2026-09-12 07:00:01 /a https://r.example/?card=" + kMaskedCard + " - " + kMaskedCard},
      {"10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 5 "
       "\"https://r.example/?token=abc\\\"x\" \"Mozilla [pwd=zz] " + kCard + "\"",
       combined,
       "10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 5 "
       "\"https://r.example/?token=********\" \"Mozilla [pwd=********] " + kMaskedCard + "\""},
  };
  for (const Case& c : cases) {
    for (bool personal : {false, true}) {
      const std::string masked = MaskLineFields(c.line, c.columns, personal);
      // With the flag on, user names and the client address change too, so the whole string is
      // compared only with the flag off. The checks below hold for both settings.
      if (!personal) {
        EXPECT_EQ(masked, c.masked);
      }
      EXPECT_EQ(masked.find("Hunter2"), std::string::npos) << masked;
      EXPECT_EQ(masked.find(kCard), std::string::npos) << masked;
      // The layout stays: the masked line splits into as many fields.
      EXPECT_EQ(SplitNcsaTokens(masked).size(), SplitNcsaTokens(c.line).size()) << masked;
    }
  }
}

// Every value of a cookie field goes, whatever the cookie's name, masking on
// or off; the names and separators stay, and a first cookie with a secret
// name does not take the rest of the field with it.
TEST(MaskLineFields, CookieFieldsLoseEveryValue) {
  const std::vector<std::string> w3c = {"date", "time", "cs-uri-stem", "cs(Cookie)", "sc-status"};
  const std::vector<std::string> combined = {"remote_addr", "ident",  "remote_user", "time_local",
                                             "request",     "status", "http_cookie"};
  // The "+" stands for the blank after each semicolon, since a blank would end the field. The
  // value ending in "==" shows that only the first "=" separates name from value, and "lone",
  // having no "=", is masked entirely.
  const std::string cookies = "ASP.NET_SessionId=S3ss;+.ASPXAUTH=L0gin;+__RequestVerificationToken=Af0rg;+"
                              ".AspNetCore.Session=C0re;+theme=dark;+b64=dGVzdA==;+lone";
  const std::string masked = "ASP.NET_SessionId=********;+.ASPXAUTH=********;+__RequestVerificationToken=********;+"
                             ".AspNetCore.Session=********;+theme=********;+b64=********;+********";
  std::string spaced = cookies;
  std::string maskedSpaced = masked;
  // Quoted tokens and JSON strings can hold real blanks, so their forms are derived here. No name
  // or value contains a "+", so only separators change.
  for (std::string* text : {&spaced, &maskedSpaced}) std::replace(text->begin(), text->end(), '+', ' ');
  struct Case {
    std::string line;
    std::vector<std::string> columns;
    std::string masked;
  };
  const Case cases[] = {
      {"2026-09-12 07:00:01 /a " + cookies + " 200", w3c, "2026-09-12 07:00:01 /a " + masked + " 200"},
      {"- - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 \"" + spaced + "\"", combined,
       "- - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 \"" + maskedSpaced + "\""},
      {"{\"status\":200,\"http_cookie\":\"" + spaced + "\"}", {},
       "{\"status\":200,\"http_cookie\":\"" + maskedSpaced + "\"}"},
      // Empty cookies and an empty value stay.
      {"2026-09-12 07:00:01 /a a=;;+b=1; 200", w3c, "2026-09-12 07:00:01 /a a=;;+b=********; 200"},
  };
  for (const Case& c : cases) {
    // None of these lines has a user name or client address other than "-", so one expected string
    // serves both flag settings.
    for (bool personal : {false, true}) EXPECT_EQ(MaskLineFields(c.line, c.columns, personal), c.masked) << c.line;
  }
}

// Signed URLs and OAuth redirects in any field, a referrer above all, and the
// ASP.NET cookies where no column names them.
TEST(MaskLineFields, SignaturesCodesAndSessionCookiesAnywhere) {
  const std::vector<std::string> none;
  struct Case {
    std::string line;
    std::string masked;
  };
  // With no cookie column, only known names lose their values: "lang=en" stays here, though a
  // cookie field would lose it. These cookie values end at the semicolon, and known cookie names
  // may carry a suffix such as "_L2E1". A name must match from its start, so "zipcode=1" is not
  // taken for "code".
  const Case cases[] = {
      {"GET /o?X-Goog-Signature=9f8e&X-Goog-Date=1 https://login.example/cb?code=Oa7h&state=s1",
       "GET /o?X-Goog-Signature=********&X-Goog-Date=1 https://login.example/cb?code=********&state=s1"},
      {"\"https://r.example/back?CODE=x1\" ASP.NET_SessionId=S3ss;+.ASPXAUTH=L0gin;+lang=en",
       "\"https://r.example/back?CODE=********\" ASP.NET_SessionId=********;+.ASPXAUTH=********;+lang=en"},
      {".AspNetCore.Antiforgery.x1=Af; __RequestVerificationToken_L2E1=Tk zipcode=1",
       ".AspNetCore.Antiforgery.x1=********; __RequestVerificationToken_L2E1=******** zipcode=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskLineFields(c.line, none, false), c.masked) << c.line;
  EXPECT_EQ(MaskQueryString("code=abc&x=1"), "code=********&x=1");
}

TEST(MaskJsonLine, BrokenObjectsKeepWhatCannotBeRead) {
  // A missing closing brace does not keep the members before it from being masked.
  EXPECT_EQ(MaskJsonLine("{\"remote_user\":\"alice\"", true), "{\"remote_user\":\"" + User("alice") + "\"");
  // A value without its closing quote runs to the end of the line and is masked, and no quote is
  // added.
  EXPECT_EQ(MaskJsonLine("{\"remote_user\":\"alice", true), "{\"remote_user\":\"" + User("alice"));
  // A key cut off before its end has no value, and a key without quotes is not recognised, so this
  // line and the next stay as they are.
  EXPECT_EQ(MaskJsonLine("{\"remote_user", true), "{\"remote_user");
  EXPECT_EQ(MaskJsonLine("{remote_user:\"alice\"}", true), "{remote_user:\"alice\"}");
  // "-" and an empty string mean no value, so they get no mask even with the flag on.
  EXPECT_EQ(MaskJsonLine("{\"remote_user\":\"-\",\"remote_addr\":\"\"}", true),
            "{\"remote_user\":\"-\",\"remote_addr\":\"\"}");
  // Bare values run to the next comma; nested objects get no special care.
  EXPECT_EQ(MaskJsonLine("{\"remote_addr\": 10.1.2.3 ,\"x\":{\"remote_user\":\"bob\"}}", true),
            "{\"remote_addr\": 10.1.2.x ,\"x\":{\"remote_user\":\"bob\"}}");
}

TEST(MaskLineFields, LinesWithoutColumnNamesLoseSecretsAndCardsOnly) {
  const std::vector<std::string> none;
  const std::string plain = "2026-09-12 07:00:01 10.1.2.3 alice GET /a x=1 200";
  // The flag is on, yet the address and the name stay: without columns or JSON keys nothing says
  // which field holds them.
  EXPECT_EQ(MaskLineFields(plain, none, true), plain);
  // The whole value goes, ';' included: only '&', a blank or a quote ends it.
  EXPECT_EQ(MaskLineFields("2026-09-12 07:00:01 GET /pay/" + kCard + " a=1&password=x;y&b=2 200", none, true),
            "2026-09-12 07:00:01 GET /pay/" + kMaskedCard + " a=1&password=********&b=2 200");
  EXPECT_EQ(
      MaskLineFields("1.2.3.4 - - [x] \"GET /p?token=abc HTTP/1.1\" 200 \"https://r/?Pwd=zz\"", none, true),
      "1.2.3.4 - - [x] \"GET /p?token=******** HTTP/1.1\" 200 \"https://r/?Pwd=********\"");
  // Empty values and names that only end in a secret word stay.
  EXPECT_EQ(MaskLineFields("password= mypassword=1 token", none, true), "password= mypassword=1 token");
}

// A secret value runs over escapes to an unescaped double quote, a blank or
// '&', wherever it stands; nothing of it is left.
TEST(MaskLineFields, SecretValuesStepOverEscapes) {
  const std::vector<std::string> none;
  struct Case {
    std::string line;
    std::vector<std::string> columns;
    std::string masked;
  };
  // Ending a value at the first backslash would leave its tail in the log, as in
  // "p\xC3\xA4ssw0rd". Names are compared with percent escapes resolved, so "api%5Fkey" counts as
  // "api_key", but are written back unchanged. In free text a semicolon does not end the session
  // id, so "A1B2C3;x=1" goes whole; a bracket or single quote closing the value stays.
  const Case cases[] = {
      // nginx writes bytes above 0x7F and quotes as \xHH.
      {"10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET /a?password=p\\xC3\\xA4ssw0rd&n=1 HTTP/1.1\" 200 5",
       kNcsaColumns, "10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET /a?password=********&n=1 HTTP/1.1\" 200 5"},
      {"10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET /a?token=ab\\x22cd HTTP/1.1\" 200 5 \"https://r/?pwd=x\\\"y z\"",
       kNcsaColumns,
       "10.0.0.9 - - [12/Sep/2026:07:00:01 +0000] \"GET /a?token=******** HTTP/1.1\" 200 5 \"https://r/?pwd=******** z\""},
      // JSON escapes: \u00e4, \" and a JSON-escaped '&' before the next name.
      {"{\"http_referer\":\"https://r/?p=1\\u0026token=abc&password=p\\u00e4ss\\\"w\",\"status\":200}", none,
       "{\"http_referer\":\"https://r/?p=1\\u0026token=********&password=********\",\"status\":200}"},
      {"{\"msg\":\"login api%5Fkey=k3y\\\\x and Pass%77ord=s3cret\"}", none,
       "{\"msg\":\"login api%5Fkey=******** and Pass%77ord=********\"}"},
      // Path parameters, ';' inside a value, a value that ends a bracket.
      {"GET /shop;jsessionid=A1B2C3;x=1 [token=abc]", none, "GET /shop;jsessionid=******** [token=********]"},
      {"/a b=1 Secret=it's'", none, "/a b=1 Secret=********'"},
  };
  for (const Case& c : cases) {
    for (bool personal : {false, true}) {
      const std::string masked = MaskLineFields(c.line, c.columns, personal);
      if (!personal) {
        EXPECT_EQ(masked, c.masked) << c.line;
      }
      // Most of these are pieces from behind an escape or another character that might wrongly end
      // a value, so a value cut short shows up here even where the whole line is not compared.
      for (const char* secret : {"ssw0rd", "cd ", "u00e4ss", "\\\"w", "abc", "k3y", "s3cret", "A1B2", "it's"}) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
      }
    }
  }
}

TEST(MaskLineFields, GroupedCardNumbersKeepTheirSeparators) {
  const std::vector<std::string> none;
  struct Case {
    std::string text;
    std::string masked;
  };
  // Digits are counted across the groups, not per group: 3782 822463 10005 has 15, so six stay,
  // five become stars and four stay, giving "3782 82**** *0005". The digits of a "%20" separator
  // are not counted and stay. Separators must be the same throughout the number.
  const Case cases[] = {
      {"card 4111 1111 1111 1111 ok", "card 4111 11** **** 1111 ok"},
      {"/pay/4111-1111-1111-1111/", "/pay/4111-11**-****-1111/"},
      {"?card=4111+1111+1111+1111&n=2", "?card=4111+11**+****+1111&n=2"},
      {"/pay/4111%201111%201111%201111", "/pay/4111%2011**%20****%201111"},
      {"amex 3782 822463 10005", "amex 3782 82**** *0005"},
      // More digits behind the number, or before it.
      {"4111-1111-1111-1111-5", "4111-11**-****-1111-5"},
      {"12 4111 1111 1111 1111", "12 4111 11** **** 1111"},
      // Not card numbers: the Luhn check fails, mixed separators, W3C number
      // fields, a date.
      {"4111 1111 1111 1112", "4111 1111 1111 1112"},
      {"4111 1111-1111 1111", "4111 1111-1111 1111"},
      {"2026-09-12 07:00:01 404 0 2 5123 412 156", "2026-09-12 07:00:01 404 0 2 5123 412 156"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCardNumbers(c.text), c.masked) << c.text;
    // With no columns and the flag off the full line path must give the same result as the card
    // function alone.
    EXPECT_EQ(MaskLineFields(c.text, none, false), c.masked) << c.text;
  }
}

TEST(MaskUrl, PathParametersCardsAndQuery) {
  struct Case {
    std::string url;
    std::string masked;
  };
  // Here a path parameter ends at the next semicolon or at the question mark, so "lang=en/b"
  // survives behind the session id, unlike in free text. An empty value gets no stars, and the
  // port is left alone.
  const Case cases[] = {
      {"/shop;jsessionid=A1B2C3D4?x=1", "/shop;jsessionid=********?x=1"},
      {"/a;PHPSESSID=zz;lang=en/b", "/a;PHPSESSID=********;lang=en/b"},
      {"/pay?card=" + kCard + "&password=Hunter2secret", "/pay?card=" + kMaskedCard + "&password=********"},
      {"http://h:80/p/4111-1111-1111-1111?api%5Fkey=k", "http://h:80/p/4111-11**-****-1111?api%5Fkey=********"},
      {"/a;jsessionid=", "/a;jsessionid="},
      {"/plain?q=1", "/plain?q=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrl(c.url), c.masked) << c.url;
}

TEST(MaskQueryString, SecretParametersAndCards) {
  struct Case {
    std::string query;
    std::string masked;
  };
  // A leading "?" is optional, and empty parts between "&" are kept. A secret value runs to the
  // next "&", past any "=" or ";": "a=1;token=x;y&b=2" shows that a semicolon can start a
  // parameter but does not end the secret value. A name without "=" has nothing to mask.
  const Case cases[] = {
      {"a=1&password=x", "a=1&password=********"},
      {"?PassWord=x&page=4", "?PassWord=********&page=4"},
      {"password=&page=4", "password=&page=4"},
      {"password", "password"},
      {"access_token=a=b=c", "access_token=********"},
      {"&&token=1&", "&&token=********&"},
      {"card=" + kCard + "&n=1", "card=" + kMaskedCard + "&n=1"},
      {"??token=1", "??token=********"},
      {"a=1;token=x;y&b=2", "a=1;token=********&b=2"},
      {"api%5Fkey=x&pass%77ord=y&%70wd=z", "api%5Fkey=********&pass%77ord=********&%70wd=********"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskQueryString(c.query), c.masked) << c.query;
}

TEST(MaskCardNumbers, EveryNumberKeepsSixAndFour) {
  // Two numbers in one text are each masked, so the search has to go on behind the first match.
  EXPECT_EQ(MaskCardNumbers("/a/" + kCard + "/b/5500005555555559"),
            "/a/" + kMaskedCard + "/b/550000******5559");
  // Fifteen digits leave five stars between the six and the four.
  EXPECT_EQ(MaskCardNumbers("378282246310005"), "378282*****0005");
  // Neither number passes the Luhn check, their sums being 31 and 47, so order numbers like these
  // stay readable.
  EXPECT_EQ(MaskCardNumbers("order 4111111111111112 and 123456789012"),
            "order 4111111111111112 and 123456789012");
  EXPECT_EQ(MaskCardNumbers(""), "");
}

TEST(MaskAddressList, EachAddressKeepsItsNetwork) {
  // An IPv4 address loses its last part only; the comma and the "+" behind it are kept as written.
  EXPECT_EQ(MaskAddressList("10.1.2.3,+192.168.7.9"), "10.1.2.x,+192.168.7.x");
  // The longer IPv6 address keeps its first three groups, and everything behind them becomes
  // "::x".
  EXPECT_EQ(MaskAddressList("203.0.113.5, 2001:db8:1234:5678::1"), "203.0.113.x, 2001:db8:1234::x");
  // Text that is not an address is not passed through: only its first letter remains.
  EXPECT_EQ(MaskAddressList("localhost"), "l***");
  // Empty entries stay empty and keep their commas.
  EXPECT_EQ(MaskAddressList(",,"), ",,");
}

TEST(SplitNcsaTokens, TokensAsWritten) {
  using V = std::vector<std::string_view>;
  // Every single blank separates, so two in a row enclose an empty token. Column positions depend
  // on this.
  EXPECT_EQ(SplitNcsaTokens("a  b"), (V{"a", "", "b"}));
  // Quotes and brackets remain part of their tokens, and a closing quote ends the token even when
  // no blank follows, so "z" becomes a token of its own.
  EXPECT_EQ(SplitNcsaTokens("\"x y\"z [1 2] w"), (V{"\"x y\"", "z", "[1 2]", "w"}));
  EXPECT_EQ(SplitNcsaTokens("\"a\\\"b\" c"), (V{"\"a\\\"b\"", "c"}));
  // An unclosed bracket takes in the rest of the line, blanks included.
  EXPECT_EQ(SplitNcsaTokens("[open b"), (V{"[open b"}));
  // The backslash is the last character, so stepping over an escaped pair must not run past the
  // end of the text.
  EXPECT_EQ(SplitNcsaTokens("\"open \\"), (V{"\"open \\"}));
  // A blank at the end is followed by one more, empty token, and an empty line is likewise one
  // empty token rather than none.
  EXPECT_EQ(SplitNcsaTokens("a "), (V{"a", ""}));
  EXPECT_EQ(SplitNcsaTokens(""), (V{""}));
}

}  // namespace
}  // namespace tarv
