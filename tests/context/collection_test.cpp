/*
 * Runs whole context collections against a temporary store and checks the day files they leave
 * behind. The fixture points IIS, events and drives at files of its own and sets the clock, so a
 * test decides what a collection sees and when. CollectAt runs one collection, and Day reads the
 * written file back through the parser. The collection keeps state between runs, which is why the
 * fixture resets it before and after a test and why one test uses that reset as a restart.
 */
#include "context/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/volumes.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

constexpr int64_t kMidnight = 1772928000;  // 2026-03-08 00:00:00

// Builds one event line as the events file holds it. The time decides which day the event belongs
// to, and tests give different events different record numbers.
std::string WasEvent(const std::string& time, int record) {
  return "<Event><System><Provider Name='Microsoft-Windows-WAS'/><EventID>5009</EventID><TimeCreated SystemTime='" +
         time + "'/><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='AppPoolID'>Shop</Data></EventData></Event>\n";
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collection's state outlives a test, so days cached by an earlier one would otherwise
    // show up here.
    ResetContextCollectionForTesting();
    // This file is not created, so a test runs without IIS unless it sets the variable again.
    env_.Set("TARV_IIS_CONFIG", dir_.File("none.config"));
    env_.Set("TARV_TEST_EVENTS", dir_.File("events.xml"));
    env_.Set("TARV_TEST_CERT_BINDINGS", std::nullopt);
    env_.Set("TARV_DRIVE_ROOT", dir_.File("drives"));
    WriteFile(dir_.File("events.xml"), "");
  }
  void TearDown() override {
    platform::ResetClock();
    ResetContextCollectionForTesting();
  }
  // Collects once as if the time were now, in Unix seconds; the clock takes milliseconds. A
  // processor share needs the ticks between two collections, so tests collect twice before they
  // read a cpu minute.
  void CollectAt(int64_t now) {
    // The machine's processor ticks move on between two collections.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    platform::SetClockForTesting(now * 1000);
    CollectContext(store_, "web01", {});
  }
  // Returns the day as stored on disk, not as cached. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value; after a failure the caller gets whatever was parsed so
  // far.
  ServerContext Day(const std::string& day) {
    ServerContext c;
    std::string machine;
    EXPECT_TRUE(ParseContextJson(test::ReadFile(ContextFilePath(store_ + "/_context", day)), c, machine)) << day;
    EXPECT_EQ(machine, "web01");
    return c;
  }
  int64_t Written(const std::string& day) { return FileModifiedUnix(ContextFilePath(store_ + "/_context", day)); }

  TempDir dir_;
  ScopedEnv env_;
  // Built from dir_, so it must stay declared after it.
  std::string store_ = dir_.File("store");
};

TEST_F(CollectionTest, ANewDayStartsEmptyAndYesterdayIsWrittenOnlyForNewEvents) {
  CollectAt(kMidnight - 120);
  CollectAt(kMidnight - 60);
  // 60 seconds before midnight is the last minute of the day, index 1439.
  EXPECT_GE(Day("2026-03-07").cpuPermille[1439], 0);
  // Sets the last write back to 23:00, so that a needless rewrite of yesterday's file would show
  // as a newer time.
  ASSERT_TRUE(SetFileModifiedUnix(ContextFilePath(store_ + "/_context", "2026-03-07"), kMidnight - 3600));

  CollectAt(kMidnight + 30);
  const ServerContext today = Day("2026-03-08");
  EXPECT_EQ(today.updated, kMidnight + 30);
  EXPECT_GE(today.cpuPermille[0], 0);
  // Only minute 0 has a value; the other 1439 of 1440 are still -1, so nothing was carried over
  // from yesterday.
  EXPECT_EQ(std::count(today.cpuPermille.begin(), today.cpuPermille.end(), -1), 1439);
  EXPECT_EQ(Written("2026-03-07"), kMidnight - 3600);

  // A late event, stamped 23:59 and seen only after midnight, belongs to yesterday and is a reason
  // to write that file again.
  WriteFile(dir_.File("events.xml"), WasEvent("2026-03-07T23:59:00Z", 1));
  CollectAt(kMidnight + 90);
  EXPECT_EQ(Day("2026-03-07").events.size(), 1u);
  EXPECT_EQ(Day("2026-03-07").updated, kMidnight + 90);
}

// An event two days old still goes to the file of its own day. That file is read before it is
// written, or the minutes collected back then would be lost.
TEST_F(CollectionTest, AnEventOfTheDayBeforeYesterdayIsWrittenAndTheDayLeavesTheCache) {
  ServerContext stored;
  stored.day = "2026-03-06";
  stored.cpuPermille[10] = 444;
  WriteFile(ContextFilePath(store_ + "/_context", "2026-03-06"), WriteContextJson("web01", stored));
  WriteFile(dir_.File("events.xml"), WasEvent("2026-03-06T12:00:00Z", 5));
  CollectAt(kMidnight + 3600);
  ServerContext day = Day("2026-03-06");
  EXPECT_EQ(day.events.size(), 1u);
  EXPECT_EQ(day.cpuPermille[10], 444);  // the stored day was continued

  // Trimmed from the cache: a changed file is read again at the next use.
  stored.events.push_back({1772700000, "recycle", "", 5074, 9, "WAS", ""});
  WriteFile(ContextFilePath(store_ + "/_context", "2026-03-06"), WriteContextJson("web01", stored));
  WriteFile(dir_.File("events.xml"), WasEvent("2026-03-06T13:00:00Z", 6));
  CollectAt(kMidnight + 3660);
  EXPECT_EQ(Day("2026-03-06").events.size(), 2u);
}

// With the clock at midnight, the file last written 15 days ago goes and the one of 13 days stays,
// although their names say 2099 and 2020. The 30 days old notes.json stays because it is not named
// like a day file.
TEST_F(CollectionTest, DayFilesAreRemovedByTheirAgeNotTheirName) {
  const std::string folder = store_ + "/_context";
  WriteFile(folder + "/context-20990101.json", "{}");
  WriteFile(folder + "/context-20200101.json", "{}");
  WriteFile(folder + "/notes.json", "{}");
  ASSERT_TRUE(SetFileModifiedUnix(folder + "/context-20990101.json", kMidnight - 15 * 86400));
  ASSERT_TRUE(SetFileModifiedUnix(folder + "/context-20200101.json", kMidnight - 13 * 86400));
  ASSERT_TRUE(SetFileModifiedUnix(folder + "/notes.json", kMidnight - 30 * 86400));
  CollectAt(kMidnight);
  platform::FileInfo info;
  EXPECT_FALSE(platform::GetFileInfo(folder + "/context-20990101.json", info));
  EXPECT_TRUE(platform::GetFileInfo(folder + "/context-20200101.json", info));
  EXPECT_TRUE(platform::GetFileInfo(folder + "/notes.json", info));
}

TEST_F(CollectionTest, WithoutIisTheDayStillHasEventsCountersAndTheStoreVolume) {
  WriteFile(dir_.File("events.xml"), WasEvent("2026-03-08T00:10:00Z", 1));
  CollectAt(kMidnight + 3600);
  CollectAt(kMidnight + 3660);
  const ServerContext day = Day("2026-03-08");
  // Both collections read the same events file, yet the event is stored once.
  EXPECT_EQ(day.events.size(), 1u);
  EXPECT_TRUE(day.sites.empty());
  EXPECT_TRUE(day.deploys.empty());
  ASSERT_EQ(day.disks.size(), 1u);
  EXPECT_GT(day.disks[0].totalBytes, 0u);
  // 3660 seconds after midnight is minute 61, the minute of the second collection.
  EXPECT_GE(day.cpuPermille[61], 0);
}

// Where nginx or Apache write is watched too: the volume of each log path,
// once however many paths share it.
TEST_F(CollectionTest, TheVolumesOfTheLogPathsAreWatchedBesideTheStores) {
  // The volume of the store is asked for below, before any collection could have made the folder.
  ASSERT_TRUE(CreateDirectories(store_));
  const std::string other = "/dev/shm";
  platform::VolumeSpace storeVolume, otherVolume;
  // The test needs two different volumes and is skipped where /dev/shm is missing or lies on the
  // store's own.
  if (!platform::GetVolumeSpace(store_, storeVolume) || !platform::GetVolumeSpace(other, otherVolume) ||
      storeVolume.root == otherVolume.root) {
    GTEST_SKIP() << other << " is not a volume of its own here";
  }
  // Three paths and the store give two volumes: the first two paths are the same folder, and the
  // temporary folder shares the store's volume. The store's volume comes first.
  const std::vector<ContextDisk> disks = CollectDiskSpace(nullptr, store_, {other, other + "/.", dir_.File("")});
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].path, storeVolume.root);
  EXPECT_EQ(disks[1].path, otherVolume.root);
  EXPECT_GT(disks[1].totalBytes, 0u);
}

TEST_F(CollectionTest, SitesShareTheStoreVolumeAndKeepTheirPools) {
  WriteFile(dir_.File("applicationHost.config"),
            "<configuration><system.applicationHost><sites>"
            "<site name='Shop' id='1'><application path='/' applicationPool='ShopPool'>"
            "<virtualDirectory path='/' physicalPath='C:\\sites\\shop' /></application>"
            "<bindings><binding protocol='https' bindingInformation='*:443:' /></bindings>"
            "<logFile directory='C:\\logs' /></site>"
            "<site name='Blog' id='2'><application path='/'>"
            "<virtualDirectory path='/' physicalPath='C:\\sites\\blog' /></application>"
            "<logFile directory='C:\\logs' /></site>"
            "</sites></system.applicationHost></configuration>");
  env_.Set("TARV_IIS_CONFIG", dir_.File("applicationHost.config"));
  env_.Set("TARV_TEST_CERT_BINDINGS", "0.0.0.0:443=" + std::string(40, 'A'));
  // Drive C: of the configuration is looked up as drives/c under TARV_DRIVE_ROOT, so C:\sites\shop
  // is this folder.
  WriteFile(dir_.File("drives/c/sites/shop/web.config"), "<configuration/>");
  ASSERT_TRUE(SetFileModifiedUnix(dir_.File("drives/c/sites/shop/web.config"), kMidnight));
  CollectAt(kMidnight + 3600);
  const ServerContext day = Day("2026-03-08");
  ASSERT_EQ(day.sites.size(), 2u);
  EXPECT_EQ(day.sites[0].appPool, "ShopPool");
  // Blog names no pool in its application element and gets the default one.
  EXPECT_EQ(day.sites[1].appPool, "DefaultAppPool");
  EXPECT_EQ(day.disks.size(), 1u);
  ASSERT_EQ(day.certificates.size(), 1u);
  // Blog has no https binding, so the certificate on port 443 belongs to Shop alone.
  EXPECT_EQ(day.certificates[0].sites, std::vector<std::string>{"Shop"});
  // Position 4 is right after the opening brace, a newline and two blanks, so Shop is the first
  // entry of the baseline file.
  EXPECT_EQ(test::ReadFile(store_ + "/_context/deploy-baseline.json").find("\"Shop\""), 4u);
}

TEST_F(CollectionTest, MinutesWrittenBeforeARestartSurviveIt) {
  CollectAt(kMidnight + 100);
  CollectAt(kMidnight + 200);
  // 200 seconds after midnight fall into minute 3.
  ASSERT_GE(Day("2026-03-08").cpuPermille[3], 0);
  // Stands for a restart: the cache is gone, and minute 3 can only come back from the day file.
  ResetContextCollectionForTesting();
  CollectAt(kMidnight + 43200);
  CollectAt(kMidnight + 43260);
  const ServerContext day = Day("2026-03-08");
  EXPECT_GE(day.cpuPermille[3], 0);
  // 43260 seconds are minute 721, so new minutes are added to the same day beside the old ones.
  EXPECT_GE(day.cpuPermille[721], 0);
}

// Follows a day along its whole way: collected into the store, served as text, received into a
// cluster folder and merged for reading.
TEST_F(CollectionTest, ACollectedDayIsStoredAndMergedByTheServer) {
  WriteFile(dir_.File("events.xml"), WasEvent("2026-03-08T00:10:00Z", 1));
  CollectAt(kMidnight + 3600);
  CollectAt(kMidnight + 3660);
  const std::string body = StoredContextJson(store_, "2026-03-08");
  std::string machine, error;
  ASSERT_TRUE(StoreReceivedContext(dir_.File("cluster"), body, machine, error)) << error;
  EXPECT_EQ(machine, "web01");
  const std::vector<MachineContext> merged = ReadContexts(dir_.File("cluster"), kMidnight);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].machine, "web01");
  EXPECT_EQ(merged[0].events.size(), 1u);
  // The time of the second collection, the last to write the day.
  EXPECT_EQ(merged[0].updated, kMidnight + 3660);
  EXPECT_EQ(merged[0].disks.size(), 1u);
}

}  // namespace
}  // namespace tarv::net
