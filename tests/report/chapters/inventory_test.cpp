// The inventory chapter: what was read, when, in which format, which fields
// the logs carry and what their absence costs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/formats/access_log_detect.h"
#include "report/chapters/chapters.h"
#include "tests/report/chapters/chapter_fixture.h"

namespace tarv {
namespace {

using test::Member;
using test::Prepared;
using test::Records;
using test::WriteAnalyses;

// A file that was read gets 10 lines, one of them bad; an unread one gets an error and no lines.
// Tests adjust the returned value for gzip, summary and HTTP.sys files.
SourceFile LogFile(std::string path, uint64_t size, bool read) {
  SourceFile file;
  file.path = std::move(path);
  file.size = size;
  file.readOk = read ? 1 : 0;
  file.lines = read ? 10 : 0;
  file.badLines = read ? 1 : 0;
  if (!read) file.error = "cannotRead";
  return file;
}

// Starts from a log file of 50 bytes that was read and adds what a summary says about the log it
// was made from. No end is set in until, so a test that checks the end of the period sets it
// itself.
SourceFile SummaryFile(std::string path, std::string machine, std::string logName, bool fromAgent = true) {
  SourceFile file = LogFile(std::move(path), 50, true);
  file.isSummary = 1;
  file.fromAgent = fromAgent ? 1 : 0;
  file.machine = std::move(machine);
  // The path needs logName before the next line moves it away.
  file.logPath = "C:\\inetpub\\logs\\W3SVC1\\" + logName;
  file.fileName = std::move(logName);
  file.madeAt = 1769947200;  // 2026-02-01T12:00:00Z
  file.since = 1769817600;   // 2026-01-31T00:00:00Z
  return file;
}

FieldsSection Section(LineFormat format, uint64_t offset = 0) {
  FieldsSection section;
  section.format = std::move(format);
  section.offset = offset;
  return section;
}

// Runs the chapter anew on each call, so a test can change options or the source set between two
// calls and compare.
JsonValue Inventory(Prepared& p) { return WriteAnalyses(p.ctx, "inventory", WriteInventoryChapter); }

TEST(InventoryFiles, NamesCountsAndStatesOfTheFilesRead) {
  // Without a source set the chapter falls back to the bytes of ScanStats and the name given to
  // Prepared, and leaves out folder, lines and status. With a set, bytes is summed from its files
  // and the 4096 of the scan plays no part.
  struct Case {
    const char* what;
    bool withSet;
    SourceSet set;
    const char* expected;
  };
  SourceFile gzip = LogFile("/logs/u_ex260131.log.gz", 100, true);
  // bytes keeps the packed size, 100; the unpacked size is written beside it.
  gzip.stats.unpackedBytes = 900;
  SourceFile cutGzip = gzip;
  // A truncated file still counts as read: notRead stays 0 and its lines are written, but its
  // status becomes "partial".
  cutGzip.stats.truncated = 1;
  SourceFile httpErr = LogFile("/logs/W3SVC1/httperr1.log", 7, true);
  httpErr.httpErr = 1;
  SourceFile unreadSummary = SummaryFile("/logs/W3SVC1/web02.tarv", "WEB02", "u_ex260130.log");
  // The lines and the machine set by SummaryFile stay in place, yet the expected item shows
  // neither, as they are not written for a file that was not read.
  unreadSummary.readOk = 0;
  unreadSummary.error = "damaged";
  // In the folder case count and bytes cover the files that were read: 30 + 7 + 50 = 87, without
  // the 8 and 50 bytes of the two in notRead. Names are relative to a single root; with two roots
  // whole paths are written, as a relative name would not tell which root it belongs to. A summary
  // takes pattern and rollover from its log, so web01.tarv is hourly because of u_ex26013112.log.
  const Case cases[] = {
      {"no source set",
       false,
       {},
       R"({"status":"ok","count":1,"bytes":4096,"items":[{"name":"u_ex260131.log","bytes":4096,)"
       R"("pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8"}]})"},
      {"one gzip file given directly", true,
       SourceSet{"/logs/u_ex260131.log.gz", {"/logs/u_ex260131.log.gz"}, false, {gzip}},
       R"({"status":"ok","count":1,"bytes":100,"folder":false,"notRead":0,"truncated":false,"items":[)"
       R"({"name":"u_ex260131.log.gz","bytes":100,"unpackedBytes":900,"lines":10,"badLines":1,)"
       R"("pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8","status":"ok"}]})"},
      {"a gzip file cut short: read up to the cut, and said so", true,
       SourceSet{"/logs/u_ex260131.log.gz", {"/logs/u_ex260131.log.gz"}, false, {cutGzip}},
       R"({"status":"ok","count":1,"bytes":100,"folder":false,"notRead":0,"truncated":false,"items":[)"
       R"({"name":"u_ex260131.log.gz","bytes":100,"unpackedBytes":900,"lines":10,"badLines":1,)"
       R"("pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8","status":"partial",)"
       R"("reason":"gzipTruncated"}]})"},
      {"a folder: names inside it, kinds, and what was not read", true,
       SourceSet{
           "/logs/W3SVC1",
           {"/logs/W3SVC1"},
           true,
           {LogFile("/logs/W3SVC1/2026/u_ex260131.log", 30, true), LogFile("/logs/W3SVC1/x.log", 8, false),
            httpErr, SummaryFile("/logs/W3SVC1/web01.tarv", "WEB01", "u_ex26013112.log"), unreadSummary}},
       R"({"status":"ok","count":3,"bytes":87,"folder":true,"notRead":2,"truncated":false,"items":[)"
       R"({"name":"2026/u_ex260131.log","bytes":30,"lines":10,"badLines":1,"pattern":"u_exYYMMDD",)"
       R"("rollover":"daily","encoding":"utf8","status":"ok"},)"
       R"({"name":"x.log","bytes":8,"pattern":"other","rollover":"unknown","encoding":"unknown",)"
       R"("status":"notRead","reason":"cannotRead"},)"
       R"({"name":"httperr1.log","bytes":7,"lines":10,"badLines":1,"pattern":"other","rollover":"unknown",)"
       R"("encoding":"unknown","kind":"httperr","status":"ok"},)"
       R"({"name":"web01.tarv","bytes":50,"lines":10,"badLines":1,"pattern":"u_exYYMMDDHH","rollover":"hourly",)"
       R"("encoding":"utf8","kind":"summary","machine":"WEB01","status":"ok"},)"
       R"({"name":"web02.tarv","bytes":50,"pattern":"u_exYYMMDD","rollover":"daily","encoding":"utf8",)"
       R"("kind":"summary","status":"notRead","reason":"damaged"}]})"},
      {"two roots: whole paths", true,
       SourceSet{
           "/a", {"/a", "/b.zip"}, true, {LogFile("/a/x.log", 1, true), LogFile("/b.zip/y.log", 2, true)}},
       R"({"status":"ok","count":2,"bytes":3,"folder":true,"notRead":0,"truncated":false,"items":[)"
       R"({"name":"/a/x.log","bytes":1,"lines":10,"badLines":1,"pattern":"other","rollover":"unknown",)"
       R"("encoding":"unknown","status":"ok"},)"
       R"({"name":"/b.zip/y.log","bytes":2,"lines":10,"badLines":1,"pattern":"other","rollover":"unknown",)"
       R"("encoding":"unknown","status":"ok"}]})"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add({});
    ScanStats scan;
    scan.bytes = 4096;
    // The scan and the set are handed over by address, so they are declared before p and outlive
    // it.
    Prepared p(r.Finished(), &scan, c.withSet ? &c.set : nullptr, "u_ex260131.log");
    EXPECT_EQ(Member(Inventory(p), "files"), c.expected) << c.what;
  }
}

// i % 3 is 0 for 200 of the 600 files, which leaves 400 read files of 10 bytes, 4000 in all. These
// totals cover the whole set, while the list stops at 500 entries and truncated says so.
TEST(InventoryFiles, AFolderOfSixHundredListsFiveHundred) {
  SourceSet set{"/logs", {"/logs"}, true, {}};
  for (int i = 0; i < 600; ++i) {
    // Every third file was not read, also beyond the 500th.
    set.files.push_back(LogFile("/logs/f" + std::to_string(1000 + i) + ".log", 10, i % 3 != 0));
  }
  Records r;
  r.Add({});
  Prepared p(r.Finished(), nullptr, &set);
  const JsonValue files = *Inventory(p).Find("files");
  EXPECT_EQ(Member(files, "count"), "400");
  EXPECT_EQ(Member(files, "bytes"), "4000");
  EXPECT_EQ(Member(files, "notRead"), "200");
  EXPECT_EQ(Member(files, "truncated"), "true");
  ASSERT_EQ(files.Find("items")->items.size(), 500u);
  // Unread files take places in the list too, so its last entry is the 500th file of the set,
  // named by 1000 + 499.
  EXPECT_EQ(Member(files.Find("items")->items[499], "name"), "\"f1499.log\"");
}

TEST(InventorySummaries, AgentsSummariesOfTwoMachines) {
  SourceSet set{"/store", {"/store"}, true, {}};
  for (const char* machine : {"WEB01", "WEB02"}) {
    for (int day = 29; day <= 31; ++day) {
      const std::string log = "u_ex2601" + std::to_string(day) + ".log";
      set.files.push_back(SummaryFile(std::string("/store/") + machine + "/" + log + ".tarv", machine, log));
    }
  }
  // The last second of 31 January, 86399 after since; it is written as "to" below.
  set.files[1].until = 1769903999;
  Records r;
  r.Add({});
  Prepared p(r.Finished(), nullptr, &set);
  p.ctx.linesOnAgent = true;  // as the document finds summaries before the chapters
  const JsonValue inventory = Inventory(p);
  const JsonValue& summaries = *inventory.Find("summaries");
  EXPECT_EQ(Member(summaries, "count"), "6");
  EXPECT_EQ(Member(summaries, "machines"), "2");
  const std::vector<JsonValue>& items = summaries.Find("items")->items;
  ASSERT_EQ(items.size(), 6u);
  // source is the path of the log on its machine, file the name of the summary itself. "from" is
  // 31 January although the log is named for the 30th, because SummaryFile gives every summary the
  // same since.
  EXPECT_EQ(JsonToText(items[1]),
            R"({"machine":"WEB01","source":"C:\\inetpub\\logs\\W3SVC1\\u_ex260130.log",)"
            R"("file":"u_ex260130.log.tarv","madeAt":"2026-02-01T12:00:00Z","logLines":10,)"
            R"("from":"2026-01-31T00:00:00Z","to":"2026-01-31T23:59:59Z"})");
  EXPECT_EQ(Member(inventory, "sources"),
            R"({"status":"ok","w3c":false,"clf":false,"httperr":false,"tarvAgent":true,"geoip":false})");
  // Summaries made from paths (no site in their header) are no agent's.
  for (SourceFile& file : set.files) file.fromAgent = 0;
  // The set was changed after p was built and the change is seen, so the context reads the
  // caller's set and not a copy.
  EXPECT_EQ(Member(Inventory(p), "sources"),
            R"({"status":"ok","w3c":false,"clf":false,"httperr":false,"tarvAgent":false,"geoip":false})");

  // The member order of the chapter, with "summaries" second.
  std::vector<std::string> ids;
  for (const JsonMember& member : inventory.members) ids.push_back(member.key);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"files", "summaries", "period", "lines", "format", "fields",
                                      "missingFields", "otherColumns", "counts", "sources", "cannotTell"}));
}

// Under a window a summary wholly outside it is not listed, and one that
// reaches outside it is named as counted whole.
TEST(InventorySummaries, AWindowNamesSummariesCountedWholeAndLeavesOutThoseOutside) {
  SourceSet set{"/store", {"/store"}, true, {}};
  for (int day = 29; day <= 31; ++day) {
    const std::string log = "u_ex2601" + std::to_string(day) + ".log";
    set.files.push_back(SummaryFile("/store/WEB01/" + log + ".tarv", "WEB01", log));
  }
  // This summary goes from the summaries, which leaves 2 of 3, but keeps its row in files, where
  // all 3 are listed.
  set.files[0].outsideWindow = 1;
  set.files[2].wholeFile = 1;
  Records r;
  r.Add({});
  Prepared p(r.Finished(), nullptr, &set);
  p.ctx.linesOnAgent = true;
  // A window with a start and no end, from 30 January 00:00 UTC.
  p.options.from = 1769731200;
  const JsonValue inventory = Inventory(p);
  const JsonValue& summaries = *inventory.Find("summaries");
  EXPECT_EQ(Member(summaries, "count"), "2");
  const std::vector<JsonValue>& items = summaries.Find("items")->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Find("wholeFile"), nullptr);
  EXPECT_EQ(Member(items[1], "wholeFile"), "true");
  EXPECT_EQ(Member(*inventory.Find("lines"), "wholeFileSummaries"), "1");
  // Its file counts its whole lines, and says so.
  const std::vector<JsonValue>& files = inventory.Find("files")->Find("items")->items;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].Find("wholeFile"), nullptr);
  EXPECT_EQ(Member(files[2], "wholeFile"), "true");
}

TEST(InventoryLines, WithoutValidLinesOnlyThePeriodIsSkipped) {
  Analysis a;
  // Filled by hand: all 4 lines are bad, so badShare is 1. The 9 lines outside the window are not
  // part of the total, which stays 4.
  a.lines = 4;
  a.badLines = 4;
  a.outsideWindow = 9;
  // Three of them stamped after the window's end: apart only when that end
  // is the report's moment.
  a.afterWindow = 3;
  struct Case {
    bool window, endsNow;
    const char* tail;
  };
  // Without a window the 9 are not written at all, although the analysis holds them. The 3 after
  // the window are among the 9: outsideWindow remains 9 and afterNow is added beside it.
  const Case cases[] = {
      {false, false, "}"},
      {true, false, R"(,"outsideWindow":9})"},
      {true, true, R"(,"outsideWindow":9,"afterNow":3})"},
  };
  for (const Case& c : cases) {
    const bool window = c.window;
    Prepared p(a);
    if (window) p.options.to = 1769903999;
    p.options.endsNow = c.endsNow;
    const JsonValue inventory = Inventory(p);
    EXPECT_EQ(Member(inventory, "period"), R"({"status":"skipped","reason":"noValidLines"})");
    EXPECT_EQ(test::SkippedList(p.ctx), "inventory.period:noValidLines;");
    EXPECT_EQ(
        Member(inventory, "lines"),
        std::string(R"({"status":"ok","total":4,"valid":0,"bad":4,"badShare":1,"fieldsDirectives":0,)") +
            R"("outOfOrder":0)" + c.tail);
    // Ten members, not eleven: "summaries" is absent, as no summary was read.
    EXPECT_EQ(inventory.members.size(), 10u);
  }
}

// Times are kept by the minute, so the period runs from the start of the first minute to the end
// of the last: 23:59:30 becomes 23:59:00, and second 61, 00:01:01, becomes 00:01:59. The span
// touches three dates, but 31 January has no traffic and days is 2. The two lines of the last
// minute count as one minute with traffic.
TEST(InventoryLines, PeriodFromTheFirstToTheLastMinuteWithTraffic) {
  Records r;
  r.Add({.date = 20260130, .time = 23 * 3600 + 59 * 60 + 30});
  r.Add({.date = 20260201, .time = 61}, 2);
  Prepared p(r.Finished());
  EXPECT_EQ(Member(Inventory(p), "period"),
            R"({"status":"ok","from":"2026-01-30T23:59:00Z","to":"2026-02-01T00:01:59Z","days":2,)"
            R"("minutesWithTraffic":2,"timestamps":"utc"})");
}

TEST(InventoryFields, DeclaredColumnsChangesAndOtherColumns) {
  Records r;
  r.Add({.clientIp = "10.0.0.1", .userAgent = "curl/8"}, 3);
  r.Add({.clientIp = "10.0.0.2"});
  ScanStats scan;
  const LineFormat first = test::FormatOf({"date", "time", "C-IP", "x-trace", "sc-status"});
  const LineFormat second = test::FormatOf({"date", "time", "c-ip", "cs(User-Agent)", "x-trace", "x-zone"});
  // The repeated first format at 900 is no change; going to the second and back again are the two
  // that count. columns is 5, the size of the first format, although the second has 6.
  scan.sections = {Section(first), Section(first, 900), Section(second, 1800), Section(first, 2700)};
  Prepared p(r.Finished(), &scan);
  const JsonValue inventory = Inventory(p);
  EXPECT_EQ(Member(inventory, "format"), R"({"status":"ok","name":"w3c","columns":5,"schemaChanges":2})");
  const std::vector<JsonValue>& fields = inventory.Find("fields")->Find("items")->items;
  ASSERT_EQ(fields.size(), 22u);
  // Columns match fields without regard to case, but column keeps the spelling of the log. A field
  // in no section, like cs-host, shows its own name there. inSchema comes from the sections and
  // linesWithValue from the records: 4 of 4 lines have a client address, 3 of 4 a user agent.
  EXPECT_EQ(JsonToText(fields[kFieldClientIp]),
            R"({"field":"c-ip","column":"C-IP","inSchema":true,"linesWithValue":4,"share":1})");
  // The raw string needs the delimiter x because its text contains a closing bracket followed by a
  // quote, which would end a plain one.
  EXPECT_EQ(JsonToText(fields[kFieldUserAgent]),
            R"x({"field":"cs(User-Agent)","column":"cs(User-Agent)","inSchema":true,"linesWithValue":3,)x"
            R"("share":0.75})");
  EXPECT_EQ(JsonToText(fields[kFieldHost]),
            R"({"field":"cs-host","column":"cs-host","inSchema":false,"linesWithValue":0,"share":0})");
  EXPECT_EQ(Member(inventory, "otherColumns"), R"({"status":"ok","items":["x-trace","x-zone"]})");
  EXPECT_EQ(Member(inventory, "counts"),
            R"({"status":"ok","uniqueClientsEstimate":2,"urlPatterns":0,"userAgents":1,"referrerHosts":0,)"
            R"("queryParameters":0,"users":0,"statusCombinations":1})");
}

TEST(InventoryFields, MissingFieldsAndWhereToEnableThem) {
  std::vector<std::string> all = test::TestColumns();
  // Relies on X-Forwarded-For being the last of TestColumns; with another column at the end, the
  // W3C cases would miss a different field.
  std::vector<std::string> withoutForwarded(all.begin(), all.end() - 1);
  struct Case {
    const char* what;
    std::vector<FieldsSection> sections;
    const char* forwardedItem;  // the X-Forwarded-For item, "" when none
    size_t items;
  };
  // A field is missing when no section declares it: combined alone lacks 8, but with the W3C
  // section beside it just X-Forwarded-For is left, and it is then named in the terms of IIS. An
  // empty section list declares nothing, so all 19 rows are listed.
  const Case cases[] = {
      {"every field declared", {Section(test::FormatOf(all))}, "", 0},
      {"W3C without X-Forwarded-For",
       {Section(test::FormatOf(withoutForwarded))},
       R"({"field":"X-Forwarded-For","iisDefault":false,"enable":"iisCustomField","affects":["clients.realClients"]})",
       1},
      // Named in the terms of either server that writes the format; IIS's
      // default set and its substatus and Win32 status mean nothing there.
      {"combined",
       {Section(BuildNcsaFormat(false, true, 0))},
       R"({"field":"$http_x_forwarded_for / %{X-Forwarded-For}i","enable":"logFormat","affects":["clients.realClients"]})",
       8},
      {"combined and W3C",
       {Section(BuildNcsaFormat(false, true, 0)), Section(test::FormatOf(withoutForwarded))},
       R"({"field":"X-Forwarded-For","iisDefault":false,"enable":"iisCustomField","affects":["clients.realClients"]})",
       1},
      {"no sections",
       {},
       R"({"field":"X-Forwarded-For","iisDefault":false,"enable":"iisCustomField","affects":["clients.realClients"]})",
       19},
  };
  for (const Case& c : cases) {
    Records r;
    r.Add({});
    ScanStats scan;
    scan.sections = c.sections;
    Prepared p(r.Finished(), &scan);
    const JsonValue inventory = Inventory(p);
    const std::vector<JsonValue>& items = inventory.Find("missingFields")->Find("items")->items;
    // Calling back() on an empty list is undefined, so an empty list is turned into the empty text
    // that the first case expects. That comparison already proves the list empty, which is why the
    // size check below can pass over 0.
    const std::string last = items.empty() ? "" : JsonToText(items.back());
    EXPECT_EQ(last, c.forwardedItem) << c.what;
    if (c.items != 0) {
      EXPECT_EQ(items.size(), c.items) << c.what;
    }
  }

  // Without sections every row is listed, in the table's order.
  Records r;
  r.Add({});
  // No ScanStats is given at all this time, and the result has the same 19 rows as an empty
  // section list.
  Prepared p(r.Finished());
  const JsonValue inventory = Inventory(p);
  const std::vector<JsonValue>& items = inventory.Find("missingFields")->Find("items")->items;
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(JsonToText(items[0]), R"({"field":"s-sitename","iisDefault":false,"enable":"iisLoggingField",)"
                                  R"("affects":["traffic.perNode","applications.sites"]})");
  EXPECT_EQ(JsonToText(items[17]),
            R"({"field":"time-taken","iisDefault":true,"enable":"iisLoggingField","affects":)"
            R"(["performance.overTime","performance.histogram","overview.apdex","traffic.concurrency"]})");
}

}  // namespace
}  // namespace tarv
