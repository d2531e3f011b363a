/*
 * Checks the JSON document that carries one machine's day: its writing and parsing, the agent's
 * serving of stored days, the server's storing of received ones, and the merged reading over many
 * days and machines. SampleContext supplies a filled day that most tests write, change or compare.
 * Parsing is lenient with damaged members but strict about the kind and the presence of a day,
 * while storing also demands a machine name and a proper date. ReadContexts picks files by their
 * last write, so its tests set that time by hand.
 */
#include "context/context_document.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::TempDir;
using test::WriteFile;

// One record or more of each sort, with values at the first minute, the last and one between, so
// that a shift by one minute would show.
ServerContext SampleContext() {
  ServerContext c;
  c.day = "2026-03-07";
  c.updated = 1772900000;
  c.events.push_back({1772870000, "workerTerminated", "DefaultAppPool", 5009, 77, "WAS", "pid 4242"});
  // The count is kept apart from the names: three files changed, two are listed.
  c.deploys.push_back({1772880000, "Shop", {"web.config", "bin\\app.dll"}, 3});
  c.certificates.push_back({"0.0.0.0:443", {"Shop"}, "AB12", "shop.example.com", 1790000000, ""});
  c.certificates.push_back({"www.example.com:443", {}, "CD34", "", 0, "notInStore"});
  c.disks.push_back({"/", 1000, 5000});
  c.sites.push_back({"Shop", "Shop"});
  c.cpuPermille[0] = 123;
  c.queue[1439] = 7;
  c.rejected[600] = 5;
  // No day is set on the pool; the reader fills it in from the document.
  PoolSeries pool;
  pool.name = "Shop";
  pool.cpuPermille[5] = 250;
  pool.memoryMb[5] = 512;
  c.pools.push_back(pool);
  return c;
}

TEST(ContextDocument, WritesAndReadsBackEveryField) {
  const ServerContext written = SampleContext();
  const std::string text = WriteContextJson("web01", written);
  // The text ends without a newline.
  EXPECT_NE(text.back(), '\n');
  ServerContext read;
  std::string machine;
  ASSERT_TRUE(ParseContextJson(text, read, machine));
  EXPECT_EQ(machine, "web01");
  EXPECT_EQ(read.day, written.day);
  EXPECT_EQ(read.updated, written.updated);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].kind, "workerTerminated");
  EXPECT_EQ(read.events[0].record, 77u);
  EXPECT_EQ(read.events[0].detail, "pid 4242");
  ASSERT_EQ(read.deploys.size(), 1u);
  EXPECT_EQ(read.deploys[0].files, written.deploys[0].files);
  EXPECT_EQ(read.deploys[0].count, 3u);
  ASSERT_EQ(read.certificates.size(), 2u);
  EXPECT_EQ(read.certificates[0].notAfter, 1790000000);
  EXPECT_EQ(read.certificates[1].error, "notInStore");
  EXPECT_EQ(read.disks[0].totalBytes, 5000u);
  EXPECT_EQ(read.sites[0].appPool, "Shop");
  EXPECT_EQ(read.cpuPermille, written.cpuPermille);
  EXPECT_EQ(read.queue, written.queue);
  EXPECT_EQ(read.rejected, written.rejected);
  ASSERT_EQ(read.pools.size(), 1u);
  EXPECT_EQ(read.pools[0].day, "2026-03-07");
  EXPECT_EQ(read.pools[0].cpuPermille, written.pools[0].cpuPermille);
  EXPECT_EQ(read.pools[0].memoryMb, written.pools[0].memoryMb);
}

// The layout is part of the format checked here: top members are indented by two blanks, while a
// record or a minute array stays on one line.
TEST(ContextDocument, LayoutPutsEachRecordAndMinuteArrayOnOneLine) {
  const std::string text = WriteContextJson("web01", SampleContext());
  EXPECT_EQ(text.substr(0, 47), "{\n  \"kind\": \"tarvContext\",\n  \"version\": 1,\n  \"m");
  // The readable time is derived from the event's 1772870000, which is 58000 seconds before
  // midnight and so 07:53:20 UTC.
  EXPECT_NE(text.find("\"at\":\"2026-03-07T07:53:20Z\""), std::string::npos);
  // notAfter 0 has no "expires", an empty error no "error".
  EXPECT_NE(text.find("\"notAfter\":1790000000,\"expires\":\"2026-09-21T14:13:20Z\"}"), std::string::npos);
  EXPECT_NE(text.find("\"notAfter\":0,\"error\":\"notInStore\"}"), std::string::npos);
  const size_t cpu = text.find("\"cpuPermille\": [123,-1,");
  ASSERT_NE(cpu, std::string::npos);
  // The closing bracket comes before the next line break, so the 1440 values were not wrapped.
  EXPECT_LT(text.find(']', cpu), text.find('\n', cpu));
}

// A member of the wrong type counts as empty and does not fail the document, so one bad value
// cannot cost the whole day. Texts and arrays are cut to their bounds: 400 characters of detail
// become 300, and 2000 minutes become 1440.
TEST(ContextDocument, ReadsDamagedMembersAsEmptyAndBoundsMinuteArrays) {
  std::string longArray = "[";
  // Each value equals its index, so queue[1439] == 1439 proves that the first 1440 are kept and
  // not the last.
  for (int i = 0; i < 2000; ++i) longArray += (i ? ",": "") + std::to_string(i);
  longArray += "]";
  const std::string text = R"({"kind":"tarvContext","day":"2026-03-07","updated":"soon",)"
                           R"("events":[5,{"time":1e30,"eventId":-3,"record":"x","appPool":"a\nb","detail":")" +
                           std::string(400, 'd') + R"("}],"deploys":{},)"
                           R"("minutes":{"cpuPermille":[1,2,3,4,5,6,7,8,9,"x"],"queue":)" +
                           longArray + R"(},"pools":[{"name":7,"memoryMb":[1]}]})";
  ServerContext c;
  std::string machine = "before";
  ASSERT_TRUE(ParseContextJson(text, c, machine));
  // The document names no machine, and the old value must not remain.
  EXPECT_EQ(machine, "");
  EXPECT_EQ(c.updated, 0);
  ASSERT_EQ(c.events.size(), 2u);
  // The bare 5 in the list still yields an event, an empty one, so the good record after it is at
  // index 1.
  EXPECT_EQ(c.events[0].time, 0);
  EXPECT_GT(c.events[1].time, 0);  // held to the int64 range, not undefined
  EXPECT_EQ(c.events[1].eventId, 0u);
  // An agent's event texts are read as one short line.
  EXPECT_EQ(c.events[1].appPool, "a b");
  EXPECT_EQ(c.events[1].detail, std::string(300, 'd'));
  EXPECT_TRUE(c.deploys.empty());
  ASSERT_EQ(c.cpuPermille.size(), kMinutesPerDay);
  EXPECT_EQ(c.cpuPermille[8], 9);
  // The text "x" is no number and leaves its minute at -1, the same as minutes the array does not
  // reach.
  EXPECT_EQ(c.cpuPermille[9], -1);
  EXPECT_EQ(c.cpuPermille[10], -1);
  ASSERT_EQ(c.queue.size(), kMinutesPerDay);
  EXPECT_EQ(c.queue[1439], 1439);
  EXPECT_EQ(c.rejected, std::vector<int32_t>(kMinutesPerDay, -1));
  ASSERT_EQ(c.pools.size(), 1u);
  EXPECT_EQ(c.pools[0].name, "");
  EXPECT_EQ(c.pools[0].memoryMb[0], 1);
  EXPECT_EQ(c.pools[0].cpuPermille[0], -1);
}

// Refused are another kind, a missing day, a root that is no object, and text that is cut off or
// empty.
TEST(ContextDocument, RefusesOtherDocuments) {
  ServerContext c;
  std::string machine;
  for (const char* text : {R"({"kind":"tarvSummary","day":"2026-03-07"})", R"({"kind":"tarvContext"})",
                           R"(["tarvContext"])", "{\"kind\":\"tarvContext\",\"day\":1", ""}) {
    EXPECT_FALSE(ParseContextJson(text, c, machine)) << text;
  }
  // Here the day only has to be there; StoreReceivedContext is the one that checks its form.
  EXPECT_TRUE(ParseContextJson(R"({"kind":"tarvContext","day":5})", c, machine));
  // Nesting this deep must end in a plain refusal and not use up the stack.
  std::string deep(100000, '[');
  EXPECT_FALSE(ParseContextJson(R"({"kind":"tarvContext","day":"x","events":)" + deep, c, machine));
}

// An empty day asks for the list, any other value for that day's file. A store without a context
// folder gives an empty list, not an error.
TEST(ContextDocument, AgentListsAndServesStoredDays) {
  TempDir dir;
  const std::string store = dir.File("store");
  EXPECT_EQ(StoredContextJson(store, ""), "{\n  \"days\": []\n}");
  WriteFile(ContextFilePath(store + "/_context", "2025-03-07"), "DOC");
  // Too short for a full date, so it must not appear in the list.
  WriteFile(store + "/_context/context-2025.json", "short");
  WriteFile(store + "/_context/context-20250306.json", "EARLIER");
  ASSERT_TRUE(SetFileModifiedUnix(store + "/_context/context-20250307.json", 1741400000));
  const std::string list = StoredContextJson(store, "");
  JsonValue root;
  std::string error;
  ASSERT_TRUE(ParseJson(list, root, error, false)) << list;
  const JsonValue* days = root.Find("days");
  ASSERT_EQ(days->items.size(), 2u);
  // The list is ordered by day, not by the order of writing.
  EXPECT_EQ(days->items[0].Find("day")->text, "2025-03-06");
  EXPECT_EQ(days->items[1].Find("day")->text, "2025-03-07");
  EXPECT_EQ(days->items[1].Find("modified")->text, "1741400000");
  // The stored text is handed out as it is, without being parsed; "DOC" is not even JSON.
  EXPECT_EQ(StoredContextJson(store, "2025-03-07"), "DOC");
  // A day in another form, or one with no file, gives an empty text. The form is checked because
  // the day becomes part of a file name.
  for (const char* day : {"2025/03/07", "2025-3-7", "2025-03-08", "../x/../y"}) {
    EXPECT_EQ(StoredContextJson(store, day), "") << day;
  }
}

// The machine name comes from the sender and becomes a folder name, so the slash in web/01 is
// replaced and the folder is web_01. The caller still gets the name as sent, and the file holds
// the body unchanged.
TEST(ContextDocument, ServerStoresReceivedDayUnderSafeMachineFolder) {
  TempDir dir;
  const std::string cluster = dir.File("cluster");
  std::string machine, error;
  const std::string body = WriteContextJson("web/01", SampleContext());
  ASSERT_TRUE(StoreReceivedContext(cluster, body, machine, error)) << error;
  EXPECT_EQ(machine, "web/01");
  EXPECT_EQ(test::ReadFile(cluster + "/web_01/_context/context-20260307.json"), body);

  // No machine, no kind, a day without leading zeros, and a day that would lead out of the folder.
  const std::vector<std::string> refused = {WriteContextJson("", SampleContext()), "{}",
                                            R"({"kind":"tarvContext","machine":"m","day":"2026-3-7"})",
                                            R"({"kind":"tarvContext","machine":"m","day":"../../x/"})"};
  for (const std::string& bad : refused) {
    // Cleared so that the message of the previous round cannot pass for this one.
    error.clear();
    EXPECT_FALSE(StoreReceivedContext(cluster, bad, machine, error));
    EXPECT_EQ(error, "notAContext");
  }
  // A plain file where the cluster folder should be makes it impossible to create the folders
  // below it.
  WriteFile(dir.File("file"), "x");
  EXPECT_FALSE(StoreReceivedContext(dir.File("file"), body, machine, error));
  EXPECT_EQ(error, "cannotWrite");
}

class ReadContextsTest : public ::testing::Test {
 protected:
  // Folder and machine name are given apart, so a test can store a document that names no machine.
  // An ASSERT that fails here leaves only this helper, not the test that called it.
  void Store(const std::string& folder, const std::string& machine, ServerContext c, int64_t modified) {
    const std::string path = ContextFilePath(dir_.File("cluster/" + folder + "/_context"), c.day);
    WriteFile(path, WriteContextJson(machine, c));
    ASSERT_TRUE(SetFileModifiedUnix(path, modified));
  }
  TempDir dir_;
  const int64_t now_ = 1772928000;  // 2026-03-08 00:00:00
};

// Files are read back to one day before since, because a file holds a whole day. Here since is two
// days ago, so the limit is three: the file of 3.5 days is left out and the one of 2.5 is read.
TEST_F(ReadContextsTest, SelectsFilesByLastWriteAndEventsBySince) {
  const int64_t since = now_ - 172800;
  ServerContext old = SampleContext();
  old.day = "2026-03-04";
  Store("web01", "web01", old, now_ - 3 * 86400 - 43200);  // 3.5 days: not read
  ServerContext day = SampleContext();
  day.day = "2026-03-05";
  day.events = {{since - 10, "recycle", "A", 5074, 1, "WAS", ""}, {since + 10, "recycle", "A", 5074, 2, "WAS", ""}};
  // A record exactly at since is kept, the one a second earlier is not.
  day.deploys = {{since - 1, "Shop", {}, 1}, {since, "Shop", {}, 1}};
  Store("web01", "web01", day, now_ - 2 * 86400 - 43200);  // 2.5 days: read
  const std::vector<MachineContext> result = ReadContexts(dir_.File("cluster"), since);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].machine, "web01");
  // The file left out holds an event later than since, so reading it would make this two.
  ASSERT_EQ(result[0].events.size(), 1u);
  EXPECT_EQ(result[0].events[0].record, 2u);
  EXPECT_EQ(result[0].deploys.size(), 1u);
  ASSERT_EQ(result[0].pools.size(), 1u);
  EXPECT_EQ(result[0].pools[0].day, "2026-03-05");
}

TEST_F(ReadContextsTest, TheNewestDaysCertificatesAndDisksStandEvenEmpty) {
  ServerContext first = SampleContext();
  first.day = "2026-03-06";
  ServerContext second = SampleContext();
  second.day = "2026-03-07";
  second.updated = first.updated + 60;
  // An empty list in the newest day means there are no certificates any more; the two of the day
  // before must not come back.
  second.certificates.clear();
  second.disks = {{"/data", 1, 2}};
  Store("web01", "web01", first, now_ - 100);
  Store("web01", "web01", second, now_ - 50);
  // A document without a machine name, a broken file and a hidden folder add nothing, which leaves
  // web01 as the only result.
  Store("nameless", "", first, now_ - 100);
  WriteFile(dir_.File("cluster/web01/_context/context-20260308.json"), "{broken");
  WriteFile(dir_.File("cluster/.hidden/_context/context-20260307.json"), WriteContextJson("hidden", first));
  const std::vector<MachineContext> result = ReadContexts(dir_.File("cluster"), now_ - 86400);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(result[0].certificates.empty());
  ASSERT_EQ(result[0].disks.size(), 1u);
  EXPECT_EQ(result[0].disks[0].path, "/data");
  EXPECT_EQ(result[0].updated, second.updated);
  // Pool series are not replaced but gathered, one for each of the two days.
  EXPECT_EQ(result[0].pools.size(), 2u);

  // The alert rules' reading: the same records without the pools' series.
  const std::vector<MachineContext> rules =
      ReadContexts(dir_.File("cluster"), now_ - 86400, ContextParts::WithoutSeries);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(rules[0].pools.empty());
  EXPECT_TRUE(rules[0].certificates.empty());
  EXPECT_EQ(rules[0].events.size(), result[0].events.size());
  EXPECT_EQ(rules[0].sites.size(), result[0].sites.size());
  EXPECT_EQ(rules[0].updated, second.updated);
}

// Reads back a cluster of lifelike size: 4 machines, 14 days and 40 pools with two arrays of 1440
// minutes, about 6.4 million pool values.
TEST_F(ReadContextsTest, ManyDaysOfManyMachinesReadBackAtRealSize) {
  constexpr int kMachines = 4, kDays = 14, kPools = 40;
  uint64_t bytes = 0;
  for (int m = 0; m < kMachines; ++m) {
    for (int d = 0; d < kDays; ++d) {
      ServerContext c;
      c.day = FormatDay(now_ - (kDays - d) * 86400);
      // 400 seconds before the end of the day, and also the file's last write time. The limit lies
      // 8 days before now_, so the day that began 8 days ago is read, and the one before misses it
      // by 400 seconds.
      c.updated = now_ - (kDays - d) * 86400 + 86000;
      for (size_t minute = 0; minute < kMinutesPerDay; ++minute) c.cpuPermille[minute] = int32_t(minute % 1000);
      for (int p = 0; p < kPools; ++p) {
        PoolSeries pool;
        pool.name = "pool" + std::to_string(p);
        for (size_t minute = 0; minute < kMinutesPerDay; ++minute) {
          // The value depends on the pool number as well, so a series given to the wrong pool
          // would show.
          pool.cpuPermille[minute] = int32_t((minute * 7 + p) % 1001);
          pool.memoryMb[minute] = int32_t(100000 + minute);
        }
        c.pools.push_back(std::move(pool));
      }
      // Events run from the start of the day in steps of 400 seconds; the last is at 199 * 400 =
      // 79600, still within it.
      for (int e = 0; e < 200; ++e) c.events.push_back({c.updated - 86000 + e * 400, "recycle", "pool1", 5074,
                                                         uint64_t(e), "WAS", "pid " + std::to_string(e)});
      const std::string text = WriteContextJson("web" + std::to_string(m), c);
      bytes += text.size();
      const std::string path = ContextFilePath(dir_.File("cluster/web" + std::to_string(m) + "/_context"), c.day);
      WriteFile(path, text);
      ASSERT_TRUE(SetFileModifiedUnix(path, c.updated));
    }
  }
  // Makes sure the data is really large, above 30 MiB, should the sizes or the layout change.
  EXPECT_GT(bytes, 30ull << 20);
  const int64_t since = now_ - 7 * 86400;
  const std::vector<MachineContext> result = ReadContexts(dir_.File("cluster"), since);
  ASSERT_EQ(result.size(), size_t{kMachines});
  for (const MachineContext& machine : result) {
    // Files written since since - 1 day: the last 8 days; events only since.
    EXPECT_EQ(machine.pools.size(), size_t{8 * kPools});
    // ASSERT stops at the first event that is too old instead of reporting hundreds.
    for (const ContextEvent& event : machine.events) ASSERT_GE(event.time, since);
    EXPECT_EQ(machine.pools.back().memoryMb[1439], 101439);
    // The last pool is number 39, so the value is (7000 + 39) % 1001 = 32.
    EXPECT_EQ(machine.pools.back().cpuPermille[1000], int32_t((1000 * 7 + kPools - 1) % 1001));
  }
}

}  // namespace
}  // namespace tarv::net
