/*
 * Tests the routes that save, list, run and serve scheduled reports, called directly with requests
 * built in memory. The schedules lie in one file in a temporary folder, named by an environment
 * variable, so saving, listing and running work on the same file. SaveTwo puts a known pair of
 * schedules there past the save route, and the tests then place files in the output folder or send
 * changes. Many answers are parsed before they are compared, so their layout does not matter
 * there.
 */
#include "api/reports_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "api/config_allowed.h"
#include "config/registry.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "platform/files/files.h"
#include "schedules/report_runs.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

class ReportsRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the first call of a route, since the routes find the schedules through
    // it.
    env_.Set("TARV_REPORTS", folder_.File("reports.json"));
    SetConfigAllowed(true);
    ASSERT_TRUE(platform::MakeDirectory(out_));
  }
  void TearDown() override { SetConfigAllowed(false); }

  // Two schedules writing into out_, one of them with its files made.
  void SaveTwo() {
    // daily reads logs from the test data and can be made here; weekly wants the site shop, which
    // this process does not collect, so running it fails. Both write to out_, so their files lie
    // side by side and are told apart by name.
    test::WriteFile(folder_.File("reports.json"),
                    R"({"reports":[{"name":"daily","path":")" + test::TestData("logs/w3c") +
                        R"(","format":"json","period":"","out":")" + out_ +
                        R"("},{"name":"weekly","site":"shop","every":"week","on":"monday","out":")" + out_ +
                        R"("}]})");
  }

  // Declared before out_, whose initial value is made from it; members are set up in the order
  // they stand.
  test::TempDir folder_;
  std::string out_ = folder_.File("out");
  test::ScopedEnv env_;
};

HttpRequest Request(const std::string& method, std::string body = "",
                    std::unordered_map<std::string, std::string> query = {}) {
  HttpRequest request;
  request.method = method;
  request.body = std::move(body);
  request.query = std::move(query);
  return request;
}

JsonValue Parse(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(ParseJson(text, value, error, false)) << error << "\n" << text;
  return value;
}

void ExpectError(const HttpResponse& response, int status, const std::string& code,
                 const std::string& detail) {
  EXPECT_EQ(response.status, status) << response.body;
  // Parsed strings are compared, so a detail with a backslash is given to this helper as the
  // request sent it, not in its escaped form.
  JsonValue body = Parse(response.body);
  EXPECT_EQ(JsonValue::StringOr(body.Find("error")), code) << response.body;
  EXPECT_EQ(JsonValue::StringOr(body.Find("detail")), detail) << response.body;
}

TEST_F(ReportsRoutesTest, SavingValidatesEveryScheduleBeforeAnythingIsWritten) {
  // One bad schedule holds back the whole list, the good one included, yet the status is 200: the
  // outcome is in saved and in the error of a row. Here the second has a keep of 0 and the third
  // has no name.
  HttpResponse bad = ReportsSaveRoute(Request(
      "PUT", R"({"reports":[{"name":"ok","site":"s"},{"name":"k","site":"s","keep":0},{"site":"s"}]})"));
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(bad.body,
            "{\n  \"results\": [\n    {\"name\":\"ok\",\"ok\":true},\n"
            "    {\"name\":\"k\",\"ok\":false,\"error\":\"rep.keep\"},\n"
            "    {\"name\":\"\",\"ok\":false,\"error\":\"rep.noName\"}\n  ],\n  \"saved\": false\n}");
  platform::FileInfo info;
  EXPECT_FALSE(platform::GetFileInfo(folder_.File("reports.json"), info));

  // A bare array is taken as well as an object with reports. Daily and daily are one name, and the
  // error gives the spelling of the first.
  JsonValue duplicate = Parse(
      ReportsSaveRoute(Request("PUT", R"([{"name":"Daily","site":"s"},{"name":"daily","site":"t"}])")).body);
  EXPECT_FALSE(duplicate.Find("saved")->boolean);
  EXPECT_EQ(JsonValue::StringOr(duplicate.Find("error")), "rep.duplicate (Daily)");

  // An empty list is a valid save with a count of 0, not a bad body.
  JsonValue empty = Parse(ReportsSaveRoute(Request("PUT", "[]")).body);
  EXPECT_TRUE(empty.Find("saved")->boolean);
  EXPECT_EQ(empty.Find("count")->text, "0");

  for (const char* body : {"", "{", "{}", R"({"reports":{}})", "7"}) {
    ExpectError(ReportsSaveRoute(Request("PUT", body)), 400, "badBody", R"(send {"reports": [ ... ]})");
  }
}

TEST_F(ReportsRoutesTest, TheListShowsEachScheduleWithItsFilesNewestFirst) {
  SaveTwo();
  for (const char* name : {"daily-20260915.json", "daily-20260917.json", "daily-web-20260101.html",
                           "weekly-20260914.html", "other.txt"}) {
    test::WriteFile(out_ + "/" + name, "abc");
  }
  JsonValue list = Parse(ReportsListRoute());
  // The order of the members is checked too, which a lookup by name would not show.
  std::vector<std::string> keys;
  for (const auto& member : list.members) keys.push_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "writable", "reports"}));
  EXPECT_TRUE(list.Find("writable")->boolean);
  const JsonValue& reports = *list.Find("reports");
  ASSERT_EQ(reports.items.size(), 2u);
  // Only the names a run writes: "daily-web-..." is no output of daily.
  const JsonValue& files = *reports.items[0].Find("files");
  ASSERT_EQ(files.items.size(), 2u);
  EXPECT_EQ(JsonValue::StringOr(files.items[0].Find("name")), "daily-20260917.json");
  EXPECT_EQ(JsonValue::StringOr(files.items[1].Find("name")), "daily-20260915.json");
  EXPECT_EQ(files.items[0].Find("bytes")->text, "3");
  EXPECT_EQ(reports.items[0].members.back().key, "files");
  EXPECT_EQ(reports.items[1].Find("files")->items.size(), 1u);

  SetConfigAllowed(false);
  EXPECT_FALSE(Parse(ReportsListRoute()).Find("writable")->boolean);
  // With an unreadable file the answer keeps its form: error says why, and reports is there but
  // empty.
  test::WriteFile(folder_.File("reports.json"), "{broken");
  JsonValue broken = Parse(ReportsListRoute());
  EXPECT_NE(JsonValue::StringOr(broken.Find("error")), "");
  EXPECT_TRUE(broken.Find("reports")->items.empty());
}

TEST_F(ReportsRoutesTest, RunningMakesTheNamedReportIgnoringCase) {
  SaveTwo();
  HttpResponse made = ReportsRunRoute(Request("POST", "", {{"name", "DAILY"}}));
  ASSERT_EQ(made.status, 200) << made.body;
  JsonValue answer = Parse(made.body);
  EXPECT_EQ(JsonValue::StringOr(answer.Find("name")), "daily");
  const std::string file = JsonValue::StringOr(answer.Find("file"));
  EXPECT_EQ(file.rfind(out_ + "/daily-", 0), 0u) << file;

  ExpectError(ReportsRunRoute(Request("POST")), 400, "nameRequired", "name says which report to make");
  ExpectError(ReportsRunRoute(Request("POST", "", {{"name", "nope"}})), 404, "notFound", "nope");
  ExpectError(ReportsRunRoute(Request("POST", "", {{"name", "weekly"}})), 500, "cannotMake",
              "this server does not collect a site called shop");
  // Valid JSON, but x has neither a path nor a site; the trouble lies with the file, so the answer
  // is 500 and not the 404 of an unknown name.
  test::WriteFile(folder_.File("reports.json"), "[{\"name\":\"x\"}]");
  HttpResponse bad = ReportsRunRoute(Request("POST", "", {{"name", "x"}}));
  EXPECT_EQ(bad.status, 500);
  EXPECT_NE(bad.body.find("badReports"), std::string::npos);
}

TEST_F(ReportsRoutesTest, AFileIsServedOnlyFromItsSchedulesFolder) {
  SaveTwo();
  test::WriteFile(out_ + "/daily-20260917.json", "{\"a\":1}");
  test::WriteFile(out_ + "/daily-20260917.html", "<html>");
  test::WriteFile(out_ + "/daily-20260917.csv", "a,b\r\n");
  test::WriteFile(out_ + "/daily-20260917.txt", "text");
  test::WriteFile(folder_.File("secret.txt"), "secret");
  test::WriteFile(out_ + "/daily-notes.txt", "notes");
  test::WriteFile(out_ + "/daily-", "shadow");
  // The link has a proper output name but leads out of the folder; below it is answered with 404,
  // as if it were not there.
  ASSERT_EQ(test::RunCommand("ln -s '" + folder_.File("secret.txt") + "' '" + out_ + "/daily-20260916.txt'"),
            0);

  struct Served {
    const char* file;
    const char* type;
    const char* body;
  };
  const Served served[] = {
      {"daily-20260917.json", "application/json; charset=utf-8", "{\"a\":1}"},
      {"daily-20260917.html", "text/html; charset=utf-8", "<html>"},
      {"daily-20260917.csv", "text/csv; charset=utf-8", "a,b\r\n"},
      {"daily-20260917.txt", "text/plain; charset=utf-8", "text"},
  };
  for (const Served& s : served) {
    HttpResponse response = ReportFileRoute(Request("GET", "", {{"name", "daily"}, {"file", s.file}}));
    EXPECT_EQ(response.status, 200) << s.file;
    EXPECT_EQ(response.contentType, s.type);
    EXPECT_EQ(response.body, s.body);
  }

  struct Refused {
    const char* name;
    const char* file;
    int status;
    const char* code;
    const char* detail;
  };
  // A name that is not of the form a run of daily writes gives 400, even where the file exists, as
  // daily-notes.txt and daily- do; a proper name without a file to serve gives 404. The report's
  // name is compared by case here, so DAILY is unknown, though running takes it.
  const Refused refused[] = {
      {"", "daily-20260917.json", 400, "nameRequired", "give the report and the file"},
      {"daily", "", 400, "nameRequired", "give the report and the file"},
      {"daily", "../secret.txt", 400, "badName", "../secret.txt"},
      {"daily", "daily-..", 400, "badName", "daily-.."},
      {"daily", "daily-x/../../secret.txt", 400, "badName", "daily-x/../../secret.txt"},
      {"daily", "daily-x\\y", 400, "badName", "daily-x\\y"},
      {"daily", "weekly-20260914.html", 400, "badName", "weekly-20260914.html"},
      {"daily", "secret.txt", 400, "badName", "secret.txt"},
      {"DAILY", "daily-20260917.json", 404, "noSuchReport", "DAILY"},
      {"daily", "daily-20260918.json", 404, "noSuchReport", "daily-20260918.json"},
      {"daily", "daily-notes.txt", 400, "badName", "daily-notes.txt"},
      {"daily", "daily-", 400, "badName", "daily-"},
      {"daily", "daily-20260917.json.tmp", 400, "badName", "daily-20260917.json.tmp"},
      {"daily", "daily-20260916.txt", 404, "noSuchReport", "daily-20260916.txt"},
  };
  for (const Refused& r : refused) {
    ExpectError(ReportFileRoute(Request("GET", "", {{"name", r.name}, {"file", r.file}})), r.status, r.code,
                r.detail);
  }
  // The length 8 keeps the zero byte and the x after it; without it the string would end at
  // daily-.
  HttpResponse nul =
      ReportFileRoute(Request("GET", "", {{"name", "daily"}, {"file", std::string("daily-\0x", 8)}}));
  EXPECT_EQ(nul.status, 400);
}

TEST_F(ReportsRoutesTest, AnOutFolderSentInLiesInTheDataFolder) {
  SaveTwo();
  const std::string data = DataFolder();
  ASSERT_FALSE(data.empty());
  struct Case {
    std::string out;
    const char* code;  // "" when accepted
  };
  // A folder below the data folder is accepted, and so is the one daily has already. The data
  // folder itself is not, nor a path with a dot step or an empty step, a relative one, or one with
  // a zero byte. The row without a slash before made begins with the same text but lies beside the
  // data folder.
  const Case cases[] = {
      {data + "/made", ""},
      {data + "/made/deeper/", ""},
      {out_, ""},  // the folder daily already has
      {folder_.path(), "rep.outData"},
      {"/etc", "rep.outData"},
      {data, "rep.outData"},
      {data + "/../elsewhere", "rep.outData"},
      {data + "/./made", "rep.outData"},
      {data + "//made", "rep.outData"},
      {data + "made", "rep.outData"},
      {"made", "rep.outData"},
      {data + std::string("/made\0x", 8), "rep.outData"},
  };
  for (const Case& c : cases) {
    JsonWriter body{};
    // Written by JsonWriter and not pasted together, because a path with a zero byte has to be
    // escaped.
    body.BeginArray(false).BeginObject(false).KeyString("name", "daily").KeyString("site", "s");
    body.KeyString("out", c.out).EndObject().EndArray();
    JsonValue answer = Parse(ReportsSaveRoute(Request("PUT", body.TakeText())).body);
    const JsonValue& result = answer.Find("results")->items.at(0);
    EXPECT_EQ(JsonValue::StringOr(result.Find("error")), c.code) << c.out;
    EXPECT_EQ(answer.Find("saved")->boolean, *c.code == 0) << c.out;
    // An accepted save replaced the file with a single daily that may have another out; the pair
    // is put back, since the row with out_ and the check after the loop rest on it.
    if (*c.code == 0) SaveTwo();
  }
  // The folder another schedule has is no folder of this one.
  JsonValue renamed = Parse(
      ReportsSaveRoute(Request("PUT", R"([{"name":"other","site":"s","out":")" + out_ + R"("}])")).body);
  EXPECT_EQ(JsonValue::StringOr(renamed.Find("results")->items.at(0).Find("error")), "rep.outData");
  platform::FileInfo info;
  // A refused folder is not created either.
  EXPECT_FALSE(platform::GetFileInfo(data + "/../elsewhere", info));
}

}  // namespace
}  // namespace tarv::net
