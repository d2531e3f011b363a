/*
 * Looks up status codes, Win32 codes, HRESULTs and HTTP.sys reasons with ExplainCode and checks
 * the JSON it builds, then the plain text WriteExplainText makes from that JSON. Further tests
 * cover refused input, the number parser ParseCodeNumber and a lookup without any texts. The
 * wording comes from the table of the built-in page, so a changed explanation there shows up as a
 * failure here.
 */
#include "report/texts/explain.h"

#include <gtest/gtest.h>

#include <string>

#include "report/texts/english_texts.h"
#include "tests/report/service/page_texts.h"

namespace tarv {
namespace {

const JsonValue& Texts() { return test::PageTexts(); }

// Explains a code that must be accepted and returns the result as JSON text. The last parameter
// lets a test pass an empty table instead of the page's texts.
std::string Explained(std::string_view code, std::string_view kind = "", const JsonValue& texts = Texts()) {
  JsonValue explanation;
  std::string error;
  EXPECT_TRUE(ExplainCode(code, kind, texts, explanation, error)) << code << ": " << error;
  return JsonToText(explanation);
}

TEST(Explain, ExplainsEachKindOfCode) {
  // The raw strings use the delimiter j because meanings such as "(30 MB by default)" put a
  // bracket right before a quote, which would end a plain raw string. Matches run from specific to
  // general: 404.13 gives its substatus first, then status 404. An unknown substatus is named
  // beside the match for its status, and a status without its own text, such as 150, falls back to
  // its class. The query is trimmed, and a prefix like "reason:" is removed from it.
  const struct {
    const char* code;
    const char* kind;
    const char* json;
  } cases[] = {
      {"404.13", "",
       R"j({"query":"404.13","matches":[{"kind":"substatus","code":"404.13","meaning":"Denied by request filtering: request body too large (30 MB by default)","do":"For an upload page, raise maxAllowedContentLength in the web.config of that application (and maxRequestLength for ASP.NET)","status":404,"subStatus":13},{"kind":"status","code":"404","meaning":"Not found: the page or file does not exist, or request filtering hides it","status":404}]})j"},
      {" 404.99 ", "",
       R"j({"query":"404.99","unknownSubStatus":99,"matches":[{"kind":"status","code":"404","meaning":"Not found: the page or file does not exist, or request filtering hides it","status":404}]})j"},
      {"150", "",
       R"j({"query":"150","matches":[{"kind":"statusClass","code":"150","meaning":"1xx: informational, the request goes on","status":150}]})j"},
      {"418", "status",
       R"j({"query":"418","matches":[{"kind":"statusClass","code":"418","meaning":"4xx: client error, the request was wrong or refused","status":418}]})j"},
      {"121", "",
       R"j({"query":"121","matches":[{"kind":"win32","code":"121","meaning":"Network time-out","win32":121,"hex":"0x00000079","windowsMessage":"The semaphore timeout period has expired","source":"tarv"}]})j"},
      {"0x80070005", "",
       R"j({"query":"0x80070005","matches":[{"kind":"win32","code":"5","meaning":"Access denied","do":"The app pool identity (IIS AppPool\\\u003cname\u003e), IUSR or the signed-in user has no rights on the file, folder or a configuration file","win32":5,"hex":"0x00000005","windowsMessage":"Access is denied","source":"tarv","fromHresult":"0x80070005"}]})j"},
      {"1", "win32",
       R"j({"query":"1","matches":[{"kind":"win32","code":"1","meaning":"Incorrect function","win32":1,"hex":"0x00000001","windowsMessage":"Incorrect function","source":"windows"}]})j"},
      {"reason: queuefull", "",
       R"j({"query":"queuefull","matches":[{"kind":"httperr","code":"QueueFull","meaning":"503: the app pool request queue was full","category":"serviceUnavailable","categoryText":"service unavailable (503)"}]})j"},
      {"Timer_Response", "httperr",
       R"j({"query":"Timer_Response","matches":[{"kind":"httperr","code":"Timer_Response","meaning":"reserved, not used","category":"timeout","categoryText":"time-out"}]})j"},
      {"zzz", "",
       R"j({"query":"zzz","matches":[],"hint":"No explanation for zzz. Tarv explains HTTP status codes with an IIS substatus (404.13), Win32 codes and HRESULTs from sc-win32-status (64, 0x80070005), and reasons from HTTP.sys error logs (Timer_MinBytesPerSecond)."})j"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Explained(c.code, c.kind), c.json) << c.code;
  }
  // The leading zero must not matter to the lookup, but the query is echoed as typed. It starts at
  // offset 10, after {"query":", and is 7 characters long, so swapping it makes the two results
  // comparable.
  EXPECT_EQ(Explained("404.013").replace(10, 7, "404.13"), Explained("404.13"));
  // The same HRESULT in three spellings; other prefixes and kinds.
  for (const char* same : {"-2147024891", "2147942405", "hresult:0x80070005", "0X80070005"}) {
    // The signed and unsigned decimals are the same 32 bits: 2147942405 - 4294967296 =
    // -2147024891. The low 16 bits of 0x80070005 hold the Win32 code 5.
    EXPECT_NE(Explained(same).find(R"j("code":"5")j"), std::string::npos) << same;
  }
  for (const char* status : {"HTTP 503", "status:503", "sub: 503"}) {
    EXPECT_NE(Explained(status).find(R"j("kind":"status","code":"503")j"), std::string::npos) << status;
  }
  // The kind is accepted in any case, here with a capital letter.
  EXPECT_NE(Explained("404", "Status").find(R"j("kind":"status")j"), std::string::npos);
  // No advice is shown for a code whose texts hold none, so the member is missing rather than
  // empty.
  EXPECT_EQ(Explained("404").find("\"do\""), std::string::npos);
  // Three digits do not make a status by themselves: 995 and 000 lie outside the HTTP range and
  // are read as Win32 codes.
  EXPECT_NE(Explained("995").find(R"j("kind":"win32","code":"995")j"), std::string::npos);
  EXPECT_NE(Explained("000").find(R"j("kind":"win32","code":"0")j"), std::string::npos);
  EXPECT_NE(Explained("1236").find(R"j("kind":"win32","code":"1236")j"), std::string::npos);
}

// A prefix with nothing behind it counts as a missing code, just like blanks. A prefix and a kind
// may be given together only when they agree, and the message names the kind in lower case even
// when it was passed as HTTPERR.
TEST(Explain, RefusesAMissingCodeAndAWrongKind) {
  const struct {
    const char* code;
    const char* kind;
    const char* error;
  } cases[] = {
      {"   ", "", "a code is required, such as 404.13, 64, 0x80070005 or Timer_MinBytesPerSecond"},
      {"status:  ", "", "a code is required, such as 404.13, 64, 0x80070005 or Timer_MinBytesPerSecond"},
      {"win32:64", "httperr", "the code says win32 but kind is httperr"},
      {"win32:64", "HTTPERR", "the code says win32 but kind is httperr"},
      {"64", "error", "kind must be status, win32 or httperr"},
  };
  for (const auto& c : cases) {
    // Filled beforehand to prove that a refused call leaves the caller's value alone.
    JsonValue explanation = JsonValue(std::string("untouched"));
    std::string error;
    EXPECT_FALSE(ExplainCode(c.code, c.kind, Texts(), explanation, error)) << c.code;
    EXPECT_EQ(error, c.error) << c.code;
    EXPECT_EQ(explanation.text, "untouched");
  }
}

// Accepts what fits 32 bits, either unsigned up to 4294967295 or negative down to -2147483648,
// which keeps its bit pattern 0x80000000. One step beyond either end is refused, as are nine hex
// digits, a bare "0x" and a sign after the prefix. Blanks are not skipped here, so " 5" fails,
// although ExplainCode itself takes " 404.99 ".
TEST(Explain, ReadsCodeNumbers) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x80070005", true, 0x80070005u}, {"-2147024891", true, 0x80070005u}, {"4294967295", true, 0xFFFFFFFFu},
      {"-2147483648", true, 0x80000000u}, {"0x1", true, 1},                 {"0x", false, 0},
      {"0x123456789", false, 0},         {"4294967296", false, 0},         {"-2147483649", false, 0},
      {"1234567890123", false, 0},       {"12a", false, 0},                {"", false, 0},
      {" 5", false, 0},                  {"0x-5", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ParseCodeNumber(c.text, value), c.ok) << c.text;
    // The value is checked only after a success; the test asks nothing of it after a failure.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The code column is as wide as the longest code plus two blanks. For 404.13 that is 8, so 404 is
// followed by five blanks and the "What to do" line is indented by 8.
TEST(Explain, WritesAlignedText) {
  const auto text = [](std::string_view code) {
    JsonValue explanation;
    std::string error;
    EXPECT_TRUE(ExplainCode(code, "", Texts(), explanation, error));
    return WriteExplainText(explanation);
  };
  EXPECT_EQ(text("404.13"),
            "404.13  Denied by request filtering: request body too large (30 MB by default)\n"
            "        What to do: For an upload page, raise maxAllowedContentLength in the web.config of that "
            "application (and maxRequestLength for ASP.NET)\n"
            "404     Not found: the page or file does not exist, or request filtering hides it\n");
  // The first line has 45 characters, so 51 takes in the line break and the first five characters
  // of the match below it.
  EXPECT_EQ(text("0x80070005").substr(0, 51), "0x80070005 is an HRESULT around Win32 code 5:\n5  Ac");
  // The code 5 is one character wide, so the lines below it are indented by three.
  EXPECT_NE(text("0x80070005").find("\n   Windows: Access is denied\n"), std::string::npos);
  // The category is added in brackets here, while the QueueFull line below is expected without
  // one.
  EXPECT_EQ(text("timer_minbytespersecond"),
            "Timer_MinBytesPerSecond  the client received the response too slowly (time-out)\n");
  EXPECT_EQ(text("QueueFull"), "QueueFull  503: the app pool request queue was full\n");
  EXPECT_EQ(text("404.99"),
            "404  Not found: the page or file does not exist, or request filtering hides it\n"
            "Substatus 99 is not one Tarv knows; the status itself is explained above.\n");
  EXPECT_EQ(text("zzz").substr(0, 25), "No explanation for zzz. T");
}

// Win32 codes can still be explained by the Windows message alone, which the source "windows"
// tells. Statuses and HTTP.sys reasons have their meaning only in the table, so they give no
// matches, yet the call still succeeds.
TEST(Explain, WithoutTextsOnlyWin32CodesAreExplained) {
  const JsonValue none;
  EXPECT_NE(Explained("5", "", none).find(R"j("source":"windows")j"), std::string::npos);
  for (const char* code : {"404", "404.13", "Timer_ConnectionIdle"}) {
    EXPECT_NE(Explained(code, "", none).find(R"j("matches":[])j"), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace tarv
