// A report read back in a few chapters, over a summary of many days, holds
// them and every other member exactly as the whole report does, and the text
// and every CSV table render it byte for byte alike.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/summary_file.h"
#include "core/civil.h"
#include "platform/clock.h"
#include "report/report_lookup.h"
#include "report/service/report_page.h"
#include "report/service/report_service.h"
#include "report/texts/csv_table.h"
#include "report/texts/english_texts.h"
#include "report/texts/text_report.h"
#include "scan/scan_driver.h"
#include "scan/sources.h"
#include "tests/support/summarise_log.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::TempDir;

// Days are counted from the epoch, so a day number times 86400 gives the seconds used below. The
// 90 days run from 1 September to 29 November 2026.
const int64_t kFirstDay = DaysFromCivil(2026, 9, 1);
constexpr int64_t kDays = 90;

// A line every 37 minutes over 90 days: a few clients and pages, time taken,
// client errors, and a week of server errors on one page.
std::string ManyDays() {
  std::string log =
      "#Software: Microsoft Internet Information Services 10.0\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip cs(User-Agent) sc-status "
      "sc-bytes time-taken\n";
  const char* const pages[] = {"/", "/shop/list", "/api/orders", "/css/site.css"};
  for (int64_t t = kFirstDay * 86400; t < (kFirstDay + kDays) * 86400; t += 37 * 60) {
    // Grows by exactly one per line, because t advances by 37 * 60 seconds each time. The
    // remainders below therefore cycle evenly through pages, clients, sizes and times.
    const int64_t n = t / (37 * 60);
    // The date comes as one number, year * 10000 + month * 100 + day: 20260901 is split into 2026,
    // 09 and 01 below.
    const uint32_t date = CivilFromDays(t / 86400);
    const int64_t s = t % 86400;
    // Days 40 to 46 counted from the first, 11 to 17 October, and there every third line.
    const bool failing = t / 86400 - kFirstDay >= 40 && t / 86400 - kFirstDay < 47 && n % 3 == 0;
    // A failing line stays a 500 even when n is also a multiple of 11, so the two kinds of error
    // never compete for one line.
    const int status = failing ? 500 : n % 11 == 0 ? 404 : 200;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%04u-%02u-%02u %02lld:%02lld:%02lld 10.0.0.5 GET %s - 443 203.0.113.%lld "
                  "Mozilla/5.0+(Windows+NT+10.0) %d %lld %lld\n",
                  date / 10000, date / 100 % 100, date % 100, static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60),
                  failing ? "/api/orders" : pages[n % 4], static_cast<long long>(1 + n % 9), status,
                  static_cast<long long>(500 + n % 700), static_cast<long long>(20 + n % 300));
    log += line;
  }
  return log;
}

// Builds a report from the file with a fresh job and default options, so nothing carries over from
// one call to the next. A failure is recorded with its message but does not stop the caller, which
// has to check the pointer where it matters.
std::shared_ptr<const JsonValue> Report(const std::string& path, ReportParts parts) {
  AnalysisJob job{ScanOptions()};
  ReportResult result;
  ReportRequest request;
  request.paths = {path};
  request.parts = parts;
  MakeReportFromPaths(job, result, request);
  EXPECT_EQ(result.code, 0) << result.error;
  return result.report;
}

// The document's members before the chapters, as text, but for the scan's
// own figures (its seconds differ from one analysis to the next).
std::string Header(const JsonValue& report) {
  // Relies on the order of members: it stops at the chapters, so whatever follows them, such as
  // the advice, has to be compared separately.
  std::string text;
  for (const JsonMember& member : report.members) {
    if (member.key == "chapters") break;
    if (member.key == "scan") continue;
    text += member.key + "=" + JsonToText(member.value) + "\n";
  }
  return text;
}

std::vector<std::string> ChapterIds(const JsonValue& report) {
  std::vector<std::string> ids;
  for (const JsonValue& chapter : report.Find("chapters")->items)
    ids.push_back(JsonValue::StringOr(chapter.Find("id")));
  return ids;
}

// Prepares a summary file of the 90 days and the whole report made from it, which the tests hold
// against reports with fewer chapters. Both are built anew for each test, in a temporary folder of
// its own.
class PartialReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // One moment for every build, so that their headers can be compared.
    platform::SetClockForTesting((kFirstDay + kDays + 1) * 86400 * 1000);
    test::WriteFile(dir_.File("logs/u_ex.log"), ManyDays());
    // The reports are made from this summary and not from the log, since reading back a summary in
    // parts is what is tested.
    test::SummariseLog(dir_.File("logs/u_ex.log"), dir_.File("sums/u_ex.log.tarvsum"));
    path_ = dir_.File("sums/u_ex.log.tarvsum");
    whole_ = Report(path_, ReportParts());
    // A fatal failure in SetUp skips the test body, so the tests may use whole_ without a check.
    ASSERT_NE(whole_, nullptr);
    LoadEnglishTexts(texts_, LoadReportPage());
  }
  // Runs after each test, so the moment set for this one does not stay in force for others in the
  // same process.
  void TearDown() override { platform::SetClockForTesting(0); }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<const JsonValue> whole_;
  JsonValue texts_;
};

TEST_F(PartialReport, EachChapterAloneIsTheWholeReportsChapterWithItsHeaderAndAdvice) {
  // Makes sure the whole report has all chapters; otherwise the comparisons below would have
  // nothing to compare with.
  ASSERT_EQ(ChapterIds(*whole_).size(), std::size(kChapterIds));
  // One line every 37 minutes, the first at minute 0: 90 * 1440 / 37 is 3502 in whole numbers,
  // plus one makes 3503.
  EXPECT_EQ(JsonNumberValue(*whole_->Find("summary")->Find("requests"), 0), kDays * 1440 / 37 + 1);
  for (std::string_view id : kChapterIds) {
    const auto part = Report(path_, ChapterParts({id}));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(ChapterIds(*part), std::vector<std::string>{std::string(id)});
    EXPECT_EQ(JsonToText(*FindChapter(*part, id)), JsonToText(*FindChapter(*whole_, id))) << id;
    EXPECT_EQ(Header(*part), Header(*whole_)) << id;
    EXPECT_EQ(JsonToText(*part->Find("advice")), JsonToText(*whole_->Find("advice"))) << id;
  }
  // "advice" is no chapter id, so no chapter is chosen, and the header must still be complete.
  const auto none = Report(path_, ChapterParts({"advice"}));
  EXPECT_TRUE(ChapterIds(*none).empty());
  EXPECT_EQ(Header(*none), Header(*whole_));
}

TEST_F(PartialReport, TheTextAndEveryCsvTableReadTheirPartsAsTheWholeReport) {
  // TextReportParts names the chapters the text writer reads. If the writer starts to use another
  // one, the two texts differ here.
  const auto text = Report(path_, TextReportParts());
  EXPECT_EQ(WriteTextReport(*text, texts_), WriteTextReport(*whole_, texts_));
  EXPECT_NE(WriteTextReport(*whole_, texts_).find("Requests: 3503, server errors"), std::string::npos)
      << WriteTextReport(*whole_, texts_);

  const std::vector<CsvTableInfo> tables = ListTables(*whole_);
  ASSERT_GT(tables.size(), 30u);
  // Names that need not belong to a table: result, output and error only have to be the same for
  // both reports, whatever they are.
  for (const char* name : {"no.such", "skipped"}) {
    std::string want, got, wantError, gotError;
    EXPECT_EQ(WriteCsvTable(*whole_, name, texts_, want, wantError, ','),
              WriteCsvTable(*Report(path_, CsvTableParts(name)), name, texts_, got, gotError, ','));
    EXPECT_EQ(got, want);
    EXPECT_EQ(gotError, wantError);
  }
  // Tables that need the same chapters share one report, kept under their chapter bits, so the
  // summary is not read again for each of more than 30 tables.
  std::map<uint32_t, std::shared_ptr<const JsonValue>> parts;
  for (const CsvTableInfo& table : tables) {
    std::string want, got, wantError, gotError;
    // A reference into the map: a new key starts as a null pointer, and the report stored through
    // it on the next line is found again by later tables.
    auto& part = parts[CsvTableParts(table.name).chapters];
    if (!part) part = Report(path_, CsvTableParts(table.name));
    // Both calls write to strings of their own, so the order in which the two sides are evaluated
    // does not matter.
    EXPECT_EQ(WriteCsvTable(*part, table.name, texts_, got, gotError, ';'),
              WriteCsvTable(*whole_, table.name, texts_, want, wantError, ';'))
        << table.name;
    EXPECT_EQ(got, want) << table.name;
    EXPECT_EQ(gotError, wantError) << table.name;
  }
}

}  // namespace
}  // namespace tarv
