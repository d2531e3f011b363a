// Reports made from the generated logs beside the fixtures
// (tests/data/report/chapters/make_chapter_logs.py): real files through the
// scan, masked and unmasked.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/json.h"
#include "report/context.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

// Scans the fixture logs once and can then write several reports from the same analysis, so masked
// and unmasked output differ by that option alone.
struct ChapterLogs {
  SourceSet set;
  Analysis analysis;
  ScanStats stats;

  ChapterLogs() {
    std::string error;
    // Checks in a constructor have to be EXPECT, as the ASSERT macros return from the function. A
    // failure here is recorded and the scan below is still tried.
    EXPECT_TRUE(BuildSourceSet({test::TestData("report/chapters")}, set, error)) << error;
    ScanOptions options;
    options.threads = 1;
    EXPECT_TRUE(AnalyzeSources(set, options, analysis, stats, error)) << error;
  }

  std::string Report(bool masked) {
    ReportInput input;
    input.analysis = &analysis;
    input.scan = &stats;
    input.sources = &set;
    input.firstSourceName = "u_ex260131.log";
    ReportOptions options;
    options.masked = masked;
    ReportOutput out;
    BuildReportJson(out, input, options);
    return out.json;
  }
};

// Finds a chapter by its id, so the tests do not depend on chapter order. The result points into
// the document, which must outlive it; an unknown id is recorded as a failure and yields an empty
// value.
const JsonValue& Analyses(const JsonValue& doc, std::string_view chapter) {
  for (const JsonValue& c : doc.Find("chapters")->items) {
    if (JsonValue::StringOr(c.Find("id")) == chapter) return *c.Find("analyses");
  }
  static const JsonValue kNone;
  ADD_FAILURE() << chapter;
  return kNone;
}

JsonValue Parse(const std::string& text) {
  JsonValue doc;
  std::string error;
  EXPECT_TRUE(ParseJson(text, doc, error, false)) << error;
  return doc;
}

TEST(ChapterLogs, NoWholeCardNumberOrSecretInAnyReport) {
  ChapterLogs logs;
  // The search matches anywhere, also within a longer run, so no unbroken run of 13 or more digits
  // may appear in any field of the report.
  const std::regex wholeNumber("[0-9]{13,19}");
  // Both modes are checked because these values have to stay out of the report even when masking
  // is off.
  for (const bool masked : {false, true}) {
    const std::string report = logs.Report(masked);
    std::smatch found;
    EXPECT_FALSE(std::regex_search(report, found, wholeNumber)) << found.str() << " masked " << masked;
    for (const char* secret :
         {"Hunter2secret", "too3l2q0c0v5m9e4", "AKIAEXAMPLEKEY42", "JsonSecret1", "JsonToken22"}) {
      EXPECT_EQ(report.find(secret), std::string::npos) << secret << " masked " << masked;
    }
    const JsonValue doc = Parse(report);
    const JsonValue& security = Analyses(doc, "security");
    // Five lines of each kind were counted, so the values are missing above because they were
    // withheld and not because the scan never met them.
    EXPECT_EQ(JsonToText(*security.Find("cardNumbers")->Find("lines")), "5");
    EXPECT_EQ(JsonToText(*security.Find("secrets")->Find("lines")), "5");
  }
}

TEST(ChapterLogs, ClientsSubnetsScannersAndOwnHosts) {
  ChapterLogs logs;
  const JsonValue doc = Parse(logs.Report(false));
  const JsonValue& clients = Analyses(doc, "clients");
  std::string subnets;
  for (const JsonValue& s : clients.Find("topClients")->Find("subnets")->items) {
    subnets += JsonValue::StringOr(s.Find("subnet")) + "=" + s.Find("clients")->text + ";";
  }
  // Looks for single entries instead of comparing the whole string, so further subnets in the logs
  // do not matter.
  EXPECT_NE(subnets.find("10.1.2.0/24=2;"), std::string::npos) << subnets;
  EXPECT_NE(subnets.find("2001:db8:0:1::/64=1;"), std::string::npos) << subnets;
  EXPECT_EQ(JsonToText(*clients.Find("network")->Find("byKind")->Find("invalid")),
            R"({"clients":1,"requests":5})");
  EXPECT_EQ(JsonValue::StringOr(clients.Find("realClients")->Find("column")), "http_x_forwarded_for");

  // Three sensitive hits make a scanner; 50 404s in 101 requests do not.
  const JsonValue& scanners = *Analyses(doc, "security").Find("scanners");
  EXPECT_EQ(scanners.Find("clients")->text, "1");
  EXPECT_EQ(JsonValue::StringOr(scanners.Find("items")->items.at(0).Find("client")), "198.51.100.7");
  EXPECT_EQ(scanners.Find("items")->items.at(0).Find("sensitivePaths")->text, "3");

  const JsonValue& referrers = *Analyses(doc, "origin").Find("referrers");
  EXPECT_EQ(JsonToText(*referrers.Find("ownHosts")), R"(["example.org"])");
  const JsonValue& first = referrers.Find("items")->items.at(0);
  // The host is shown as logged and yet counts as own: the user part, letter case, the www prefix
  // and the port do not keep it from matching example.org.
  EXPECT_EQ(JsonValue::StringOr(first.Find("host")), "admin@WWW.Example.ORG:8443");
  EXPECT_EQ(JsonValue::StringOr(first.Find("kind")), "own");
}

TEST(ChapterLogs, MaskingReachesClientsUsersAndJsonSampleLines) {
  ChapterLogs logs;
  const JsonValue doc = Parse(logs.Report(true));
  for (const char* chapter : {"clients", "applications", "origin", "security"}) {
    const std::string text = JsonToText(Analyses(doc, chapter));
    // The quote in front of alice narrows that check to a JSON string that begins with the name.
    for (const char* personal :
         {"10.1.2.3", "10.1.2.200", "2001:db8:0:1::5", "198.51.100.7", "203.0.113.9", "192.0.2.44",
          "198.51.100.23", "proxy.corp.example", "\"alice", "carol"}) {
      EXPECT_EQ(text.find(personal), std::string::npos) << personal << " in " << chapter;
    }
  }
  const std::string clients = JsonToText(Analyses(doc, "clients"));
  // A sample line is JSON held in a JSON string, so its quotes carry a backslash and the ampersand
  // is written as an escape. Only the last part of an address and the password value are replaced;
  // id=7 stays readable.
  for (const char* masked : {R"(\"remote_addr\":\"192.0.2.x\")", R"(\"http_x_forwarded_for\":\"198.51.100.x\")",
                             R"(\"request\":\"GET /account?password=********\u0026id=7 HTTP/1.1\")"}) {
    EXPECT_NE(clients.find(masked), std::string::npos) << masked;
  }
  // Subnets remain in the masked report, since they name a range and not one client.
  EXPECT_NE(clients.find(R"("subnet":"10.1.2.0/24")"), std::string::npos);
}

}  // namespace
}  // namespace tarv
