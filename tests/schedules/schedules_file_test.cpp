/*
 * Tests how the list of report schedules is parsed, checked, written and read back. The fixture
 * sets TARV_REPORTS to a path in a fresh temporary folder, so no schedules file exists until a
 * test makes one. SaveReports checks the whole list first and leaves the old file in place when it
 * refuses; its error is a code with the schedule's name in brackets. LoadReports checks as it
 * reads, stops at the first bad entry and keeps those before it; its error is a sentence after the
 * file's path. ValidateReport gives the code for a single schedule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "schedules/schedules.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

class SchedulesFileTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("TARV_REPORTS", path_); }

  // Not sorted, so a test that expects more than one name has to sort the result itself.
  std::vector<std::string> FolderNames() const {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(folder_.path(), entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
  }

  test::TempDir folder_;
  // Built from folder_, which therefore has to be declared first.
  std::string path_ = folder_.File("reports.json");
  test::ScopedEnv env_;
};

// A schedule needs one source, a site or paths but not both, so a test that sets paths has to
// clear site. The other fields keep their defaults: daily at 06:00, period yesterday, format html,
// keep 30.
ReportSchedule Valid(std::string name) {
  ReportSchedule s;
  s.name = std::move(name);
  s.site = "shop";
  return s;
}

// A text that does not parse fails the test but still returns a value, so the caller goes on with
// it.
JsonValue Parsed(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error;
  return value;
}

// Field by field, so that a failure shows which one differs. A field added to ReportSchedule has
// to be added here too, or the round trip would not notice its loss.
void ExpectSame(const ReportSchedule& a, const ReportSchedule& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.site, b.site);
  EXPECT_EQ(a.paths, b.paths);
  EXPECT_EQ(a.every, b.every);
  EXPECT_EQ(a.on, b.on);
  EXPECT_EQ(a.at, b.at);
  EXPECT_EQ(a.period, b.period);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.table, b.table);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.keep, b.keep);
}

TEST_F(SchedulesFileTest, TheWrittenFormHasItsMembersInOrderUnderTheirConditions) {
  ReportSchedule weekly = Valid("weekly");
  weekly.every = "week";
  weekly.on = "monday";
  weekly.format = "csv";
  weekly.table = "errors.perUrl";
  ReportSchedule hourly;
  hourly.name = "hourly";
  hourly.paths = {"/var/log/a", "/var/log/b"};
  hourly.every = "hour";
  hourly.period = "";
  hourly.out = folder_.path();
  hourly.keep = 5;
  // What is written depends on the schedule: weekly has on and at, hourly has neither. An empty
  // period, table or out is left out, while keep is written even at its default of 30.
  EXPECT_EQ(
      ReportsFileText({weekly, hourly}),
      "{\n  \"reports\": [\n    {\n      \"name\": \"weekly\",\n      \"site\": \"shop\",\n"
      "      \"every\": \"week\",\n      \"on\": \"monday\",\n      \"at\": \"06:00\",\n"
      "      \"period\": \"yesterday\",\n      \"format\": \"csv\",\n      \"table\": \"errors.perUrl\",\n"
      "      \"keep\": 30\n    },\n    {\n      \"name\": \"hourly\",\n"
      "      \"paths\": [\"/var/log/a\",\"/var/log/b\"],\n      \"every\": \"hour\",\n"
      "      \"format\": \"html\",\n      \"out\": \"" +
          folder_.path() + "\",\n      \"keep\": 5\n    }\n  ]\n}");
  // Saving an empty list writes this text and does not remove the file.
  EXPECT_EQ(ReportsFileText({}), "{\n  \"reports\": []\n}");
}

TEST_F(SchedulesFileTest, ASavedListReadsBackTheSameAtRealSize) {
  std::vector<ReportSchedule> list;
  // The different divisors mix the choices of the fields. For i = 10 this gives a site, every day
  // at 23:20, lastWeek, csv with the table advice and keep 91.
  for (int i = 0; i < 400; ++i) {
    ReportSchedule s;
    s.name = "report-" + std::to_string(i) + (i % 7 == 0 ? " \xc3\xa9t\xc3\xa9" : "");
    if (i % 2 == 0) {
      // Quotes and angle brackets here, backslashes in the paths and accents in the names have to
      // survive the escaping.
      s.site = "site \"" + std::to_string(i) + "\" <b>";
    } else {
      s.paths = {"/logs/" + std::to_string(i)};
      if (i % 3 == 0) s.paths.push_back("/logs/second\\" + std::to_string(i));
    }
    const char* kinds[] = {"day", "week", "hour", "15m", "7d"};
    s.every = kinds[i % 5];
    // on and at are set only for kinds that write them. Elsewhere they would read back as their
    // defaults and differ from the list.
    if (s.every == "week") s.on = "friday";
    // 10 + i % 50 runs from 10 to 59, so the minutes keep two digits and stay valid.
    if (s.every == "day" || s.every == "week") s.at = "23:" + std::to_string(10 + i % 50);
    // The empty period is missing from this choice because it is not written and would read back
    // as yesterday.
    const char* periods[] = {"yesterday", "today", "lastWeek", "24h"};
    s.period = periods[i % 4];
    const char* formats[] = {"html", "json", "csv", "text"};
    s.format = formats[i % 4];
    if (s.format == "csv" && i % 8 == 2) s.table = "advice";
    // The largest value is 1 + 399 * 9 = 3592, still within the limit of 3650.
    s.keep = 1 + i * 9;
    list.push_back(s);
  }
  std::string error;
  ASSERT_TRUE(SaveReports(list, error)) << error;
  std::vector<ReportSchedule> back;
  ASSERT_TRUE(LoadReports(back, error)) << error;
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) ExpectSame(back[i], list[i]);
  // Only the file itself is left in the folder, readable by its owner alone:
  // it names folders and output paths.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"reports.json"});
  std::string text;
  platform::FileOwnerMode owner;
  ASSERT_TRUE(platform::ReadFileWithOwner(path_, 1 << 24, text, owner));
  EXPECT_EQ(owner.mode & 0777, 0600u);
}

TEST_F(SchedulesFileTest, AnEmptyPeriodAndAnUnwrittenAtReadBackAsTheirDefaults) {
  ReportSchedule s = Valid("all");
  s.every = "hour";
  // An hourly schedule has no use for at, so the value is neither checked nor written, and saving
  // succeeds.
  s.at = "25:00";
  // In memory an empty period means all time. The file has no form for it, so after reading the
  // same schedule covers yesterday.
  s.period = "";
  std::string error;
  ASSERT_TRUE(SaveReports({s}, error)) << error;
  std::vector<ReportSchedule> back;
  ASSERT_TRUE(LoadReports(back, error));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].period, "yesterday");
  EXPECT_EQ(back[0].at, "06:00");
}

TEST_F(SchedulesFileTest, ReadFormsAndTheirErrors) {
  struct Case {
    const char* text;
    // The length of the list after the call, on failure too.
    size_t count;
    const char* error;  // after "<path>: "; "" for success
  };
  // An empty file, a bare array and an object with reports are all accepted, and unknown members
  // are ignored. In the case with three entries the second has no name: a is kept, c is not
  // reached, and the count is 1.
  const Case cases[] = {
      {"", 0, ""},
      {"[]", 0, ""},
      {R"([{"name":"a","site":"s"}])", 1, ""},
      {R"({"other":1,"reports":[{"name":"a","site":"s"},{"name":"b","path":"/x"}]})", 2, ""},
      {R"({"reports":{}})", 0, R"(expected {"reports": [ ... ]})"},
      {R"({"report":[]})", 0, R"(expected {"reports": [ ... ]})"},
      {"7", 0, R"(expected {"reports": [ ... ]})"},
      {R"([{"name":"a","site":"s"},{"site":"s"},{"name":"c","site":"s"}])", 1,
       "a report: every report needs a name, and it has to work as a file name"},
      {R"([{"name":"a","site":"s","every":"Day"}])", 0,
       "a: every takes day, week, hour, or a length of time such as 15m"},
  };
  for (const Case& c : cases) {
    test::WriteFile(path_, c.text);
    std::vector<ReportSchedule> list;
    std::string error;
    bool ok = LoadReports(list, error);
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.text;
    EXPECT_EQ(list.size(), c.count) << c.text;
    if (!ok) {
      EXPECT_EQ(error, path_ + ": " + c.error) << c.text;
    }
  }
  test::WriteFile(path_, "{\"reports\": [,]}");
  std::vector<ReportSchedule> list;
  std::string error;
  EXPECT_FALSE(LoadReports(list, error));
  EXPECT_EQ(error.rfind(path_ + ": ", 0), 0u) << error;
  // A syntax error also gives its position, so that it can be found in a long file.
  EXPECT_NE(error.find(" at byte "), std::string::npos) << error;

  // A missing file is no schedules and no error.
  platform::RemoveFile(path_);
  // error still holds the text of the failed load, so success has to clear it.
  EXPECT_TRUE(LoadReports(list, error));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(error.empty());
}

TEST_F(SchedulesFileTest, ParsingTakesEachMemberOnlyInItsKind) {
  ReportSchedule s;
  EXPECT_TRUE(ParseReportSchedule(
      Parsed(R"({"name":"x","path":"C:\\a","paths":["D:\\b",7,"","E:\\c"],"every":"","at":5,"on":3,)"
             R"("period":"","format":"","table":"t","out":"","keep":"10","site":"s","name":"second"})"),
      s));
  // Of two members with the same name the first one counts.
  EXPECT_EQ(s.name, "x");
  // path comes first and the texts in paths follow in order. The number and the empty text are
  // dropped without an error.
  EXPECT_EQ(s.paths, (std::vector<std::string>{"C:\\a", "D:\\b", "E:\\c"}));
  // A member that is empty or of the wrong kind is treated as absent and leaves the default: every
  // is an empty text here, at and on are numbers.
  EXPECT_EQ(s.every, "day");
  EXPECT_EQ(s.at, "06:00");
  EXPECT_EQ(s.on, "");
  EXPECT_EQ(s.period, "yesterday");
  EXPECT_EQ(s.format, "html");
  EXPECT_EQ(s.table, "t");
  EXPECT_EQ(s.out, "");
  // The text "10" is not read as a number.
  EXPECT_EQ(s.keep, 30);

  struct KeepCase {
    const char* json;
    int32_t keep;
  };
  // Fractions are cut off and values beyond 32 bits stop at the nearest end of the range. 0 and -3
  // pass here because the limits of 1 to 3650 belong to ValidateReport.
  const KeepCase keeps[] = {
      {"12.9", 12}, {"0", 0}, {"-3", -3}, {"1e12", 2147483647}, {"-1e12", -2147483647 - 1}};
  for (const KeepCase& k : keeps) {
    ParseReportSchedule(Parsed(std::string(R"({"name":"k","keep":)") + k.json + "}"), s);
    EXPECT_EQ(s.keep, k.keep) << k.json;
  }
  EXPECT_FALSE(ParseReportSchedule(Parsed("[1]"), s));
  EXPECT_FALSE(ParseReportSchedule(Parsed(R"({"name":""})"), s));
}

// Some literals are built with care. The path with a NUL passes its length of 19, as it would
// otherwise end after a.log. Others are split in two, because a hex escape takes in as many hex
// digits as follow: without the gap, the b after \xae would become part of the escape.
TEST_F(SchedulesFileTest, ValidationGivesTheFirstFailingCode) {
  struct Case {
    void (*change)(ReportSchedule&);
    const char* code;
  };
  // day, week and hour are matched in lower case only, while the unit in 2H and the weekday Monday
  // may be in either case. at is not checked for an hourly schedule, nor on unless the schedule is
  // weekly. A table needs the format csv. Keep is tried on both sides of its upper limit: 3650
  // passes and 3651 does not.
  const Case cases[] = {
      {[](ReportSchedule&) {}, ""},
      {[](ReportSchedule& s) { s.name = ""; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a/b"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a\\b"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a\tb"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a:b"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "  "; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "\xe3\x80\x80"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a\x7f"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a\xc2\x85"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "a\xe2\x80\xae" "b"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "daily."; }, ""},
      {[](ReportSchedule& s) { s.name = "\xc3\xa9t\xc3\xa9"; }, ""},
      {[](ReportSchedule& s) { s.site = ""; }, "rep.noSource"},
      {[](ReportSchedule& s) { s.paths = {"/x"}; }, "rep.bothSources"},
      // A NUL would read one file while the report and reports.json name another.
      {[](ReportSchedule& s) { s.site = "", s.paths = {"/x", std::string("/var/log/a.log\0.txt", 19)}; },
       "rep.control"},
      {[](ReportSchedule& s) { s.site = "", s.paths = {"/var/log/\x1b[2Ja.log"}; }, "rep.control"},
      {[](ReportSchedule& s) { s.site = "Default\x7f"; }, "rep.control"},
      {[](ReportSchedule& s) { s.out = "/srv/reports\n"; }, "rep.control"},
      // C1 and the marks that reorder a line hide a listing's text as C0 does.
      {[](ReportSchedule& s) { s.site = "", s.paths = {"/var/log/\xc2\x9b" "2Ja.log"}; }, "rep.control"},
      {[](ReportSchedule& s) { s.site = "", s.paths = {"/var/log/\xe2\x80\xae" "gol.a"}; }, "rep.control"},
      {[](ReportSchedule& s) { s.site = "Default\xe2\x81\xa6"; }, "rep.control"},
      {[](ReportSchedule& s) { s.site = "Default\xd8\x9c"; }, "rep.control"},
      {[](ReportSchedule& s) { s.out = "/srv/reports\xc2\x85"; }, "rep.control"},
      // The name rule: nothing that shows nothing, nothing that passes for another name.
      {[](ReportSchedule& s) { s.name = "dai\xe2\x80\x8bly"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.name = "\xef\xbd\x84" "aily"; }, "rep.noName"},
      {[](ReportSchedule& s) { s.every = "Day"; }, "rep.every"},
      {[](ReportSchedule& s) { s.every = "15min"; }, "rep.every"},
      {[](ReportSchedule& s) { s.every = "2H"; }, ""},
      {[](ReportSchedule& s) { s.at = "6:00"; }, "rep.at"},
      {[](ReportSchedule& s) { s.every = "hour", s.at = "25:00"; }, ""},
      {[](ReportSchedule& s) { s.every = "week", s.on = "mon"; }, "rep.on"},
      {[](ReportSchedule& s) { s.every = "week", s.on = "Monday"; }, ""},
      {[](ReportSchedule& s) { s.on = "mon"; }, ""},
      {[](ReportSchedule& s) { s.period = "lastweek"; }, "rep.period"},
      {[](ReportSchedule& s) { s.period = ""; }, ""},
      {[](ReportSchedule& s) { s.period = "7d"; }, ""},
      {[](ReportSchedule& s) { s.format = "HTML"; }, "rep.format"},
      {[](ReportSchedule& s) { s.table = "advice"; }, "rep.table"},
      {[](ReportSchedule& s) { s.table = "advice", s.format = "csv"; }, ""},
      {[](ReportSchedule& s) { s.keep = 0; }, "rep.keep"},
      {[](ReportSchedule& s) { s.keep = 3651; }, "rep.keep"},
      {[](ReportSchedule& s) { s.keep = 3650; }, ""},
  };
  for (const Case& c : cases) {
    // Starts from a schedule that passes, so the code comes from the one change made to it.
    ReportSchedule s = Valid("daily");
    c.change(s);
    EXPECT_EQ(ValidateReport(s), c.code) << s.name << " " << s.every << " " << s.period << " " << s.keep;
  }
}

TEST_F(SchedulesFileTest, AnOutFolderIsCreatedOneLevelDeepAndMustBeAFolder) {
  ReportSchedule s = Valid("daily");
  s.out = folder_.File("made");
  // Validation is more than a check: it creates the out folder if that is missing.
  EXPECT_EQ(ValidateReport(s), "");
  platform::FileInfo info;
  EXPECT_TRUE(platform::GetFileInfo(s.out, info) && info.isDirectory);
  EXPECT_EQ(ValidateReport(s), "");
  // The folder two does not exist either, and only the last level of a path is created.
  s.out = folder_.File("two/levels");
  EXPECT_EQ(ValidateReport(s), "rep.out");
  test::WriteFile(folder_.File("plain"), "x");
  // A plain file at the path cannot take reports and is not replaced by a folder.
  s.out = folder_.File("plain");
  EXPECT_EQ(ValidateReport(s), "rep.out");
}

TEST_F(SchedulesFileTest, SavingRefusesInvalidAndDuplicateNamesAndKeepsTheOldFile) {
  std::string error;
  ASSERT_TRUE(SaveReports({Valid("old")}, error));
  const std::string before = test::ReadFile(path_);

  // Case does not matter in the comparison, and the error gives the first of the pair as it was
  // written.
  EXPECT_FALSE(SaveReports({Valid("a"), Valid("Daily"), Valid("b"), Valid("daily")}, error));
  EXPECT_EQ(error, "rep.duplicate (Daily)");
  // Names are compared as the file names they give: these write and prune
  // the same files.
  for (const char* twin : {"dup.", "DUP", "dup ", "Dup. .."}) {
    // Dots and spaces at the end fall away before names are compared, so "Dup. .." ends up as dup.
    EXPECT_FALSE(SaveReports({Valid("dup"), Valid(twin)}, error)) << twin;
    EXPECT_EQ(error, "rep.duplicate (dup)") << twin;
  }
  // A dot in front or inside, or a dash at the end, stays in the file name and makes it a
  // different one.
  for (const char* other : {".dup", "dup-", "dup.x"}) {
    EXPECT_TRUE(SaveReports({Valid("dup"), Valid(other)}, error)) << other << ": " << error;
  }
  // The saves just above succeeded and replaced the file, so the old list is put back before the
  // next refusals are compared with it.
  ASSERT_TRUE(SaveReports({Valid("old")}, error));
  ReportSchedule bad = Valid("");
  EXPECT_FALSE(SaveReports({Valid("a"), bad}, error));
  // An empty name would leave nothing between the brackets, so a question mark stands there.
  EXPECT_EQ(error, "rep.noName (?)");
  ReportSchedule keep = Valid("k");
  keep.keep = 0;
  EXPECT_FALSE(SaveReports({keep}, error));
  EXPECT_EQ(error, "rep.keep (k)");
  EXPECT_EQ(test::ReadFile(path_), before);

  // A file that cannot be placed: a folder stands at its name.
  const std::string blocked = folder_.File("blocked.json");
  ASSERT_TRUE(platform::MakeDirectory(blocked));
  env_.Set("TARV_REPORTS", blocked);
  EXPECT_FALSE(SaveReports({Valid("x")}, error));
  EXPECT_EQ(error, "noRights");
  // Saving does not create the folder that should hold the file.
  env_.Set("TARV_REPORTS", folder_.File("missing/reports.json"));
  EXPECT_FALSE(SaveReports({Valid("x")}, error));
  EXPECT_EQ(error, "noRights");
  // The answer is for the path set at the moment, which still lies in the missing folder.
  EXPECT_FALSE(CanWriteReports());
  auto names = FolderNames();
  std::sort(names.begin(), names.end());
  // Neither the refused saves nor the one that could not place its file left a temporary file
  // behind.
  EXPECT_EQ(names, (std::vector<std::string>{"blocked.json", "reports.json"}));
}

TEST_F(SchedulesFileTest, TheWriteProbeLeavesNothingBehind) {
  // Asked once without the file and once with it: the probe must not create reports.json in the
  // first case.
  EXPECT_TRUE(CanWriteReports());
  EXPECT_TRUE(FolderNames().empty());
  std::string error;
  ASSERT_TRUE(SaveReports({}, error));
  EXPECT_TRUE(CanWriteReports());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"reports.json"});
  // The probe must not empty or rewrite a file that is already there.
  EXPECT_EQ(test::ReadFile(path_), "{\n  \"reports\": []\n}");
}

TEST_F(SchedulesFileTest, TheFileLiesInTheDataFolderWithoutTheVariable) {
  // An empty variable counts as none, so both settings have to give the same path.
  env_.Set("TARV_REPORTS", "");
  const std::string path = ReportsFilePath();
  // "/reports.json" has 13 characters. The size is checked first because size() - 13 would wrap
  // around on a shorter path and make substr throw.
  EXPECT_EQ(path.size() > 13 ? path.substr(path.size() - 13) : path, "/reports.json");
  env_.Set("TARV_REPORTS", std::nullopt);
  EXPECT_EQ(ReportsFilePath(), path);
}

}  // namespace
}  // namespace tarv::net
