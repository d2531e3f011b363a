/*
 * Follows an ETW event from JSON text to a W3C log line, first through the plain functions and
 * then through the running listener. EtwEventProperties picks the usable properties, and
 * EtwW3cLine places them by field and takes date and time from the clock. The listener reads
 * events from a feed path and hands finished lines to a callback. One session can run at a time,
 * so a start needs its stop before the next one.
 */
#include "forward/etw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files/special_files.h"

namespace tarv::net {
namespace {

constexpr int64_t kNoon = 1789214400000;  // 2026-09-12T12:00:00Z

std::string Dashes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " -";
  return out;
}

TEST(EtwLineTest, PlusForBlanks) {
  EXPECT_EQ(PlusForBlanks(""), "-");
  EXPECT_EQ(PlusForBlanks("Mozilla/5.0 (Windows NT 10.0)"), "Mozilla/5.0+(Windows+NT+10.0)");
  // Blanks are replaced one for one, so CR LF gives two plus signs. None may stay, because a blank
  // separates the fields of a line.
  EXPECT_EQ(PlusForBlanks("a\tb\r\nc"), "a+b++c");
}

TEST(EtwLineTest, ReadsStringAndUnsignedPropertiesOnly) {
  const EtwProperties got = EtwEventProperties(
      R"({"Method":"GET","HttpStatus":200,"Offset":-5,"Ratio":0.5,"Flag":true,"Nothing":null,"List":[1],)"
      R"("UriStem":"/a\u0000hidden","BytesSent":18446744073709551615})");
  const EtwProperties want = {
      {"Method", "GET"}, {"HttpStatus", "200"}, {"UriStem", "/a"}, {"BytesSent", "18446744073709551615"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(EtwEventProperties("not json").empty());
  EXPECT_TRUE(EtwEventProperties("[1,2]").empty());
}

TEST(EtwLineTest, WritesTheDefaultFieldsInOrder) {
  platform::SetClockForTesting(kNoon);
  const std::vector<std::string> fields = EtwDefaultFields();
  ASSERT_EQ(fields.size(), 18u);
  // Of the 18 fields, date and time are filled and 16 stay dashes: property names are matched with
  // their case, so "method" does not fill the method field.
  EXPECT_EQ(EtwW3cLine({{"Unknown", "x"}, {"method", "GET"}}, fields), "2026-09-12 12:00:00" + Dashes(16));
  // HttpStatus is there twice and the first value, 200, wins. The empty UriQuery is written as a
  // dash.
  const EtwProperties event = {
      {"ClientIp", "192.0.2.7"},          {"Method", "GET"},     {"UriStem", "/shop"}, {"UriQuery", ""},
      {"UserAgent", "Mozilla/5.0 (X11)"}, {"HttpStatus", "200"}, {"TimeTaken", "15"},  {"HttpStatus", "500"},
      {"ServerIp", "10.0.0.1"},           {"ServerPort", "443"}};
  const std::string line = EtwW3cLine(event, fields);
  EXPECT_EQ(line,
            "2026-09-12 12:00:00 10.0.0.1 GET /shop - 443 - 192.0.2.7 Mozilla/5.0+(X11) - - 200 - - - - 15");
  platform::SetClockForTesting(kNoon + 1000);
  const std::string later = EtwW3cLine(event, fields);
  // Date, blank and time take 10 + 1 + 8 = 19 characters; only these may change with the clock.
  EXPECT_EQ(later.substr(19), line.substr(19));
  EXPECT_EQ(later.substr(0, 19), "2026-09-12 12:00:01");
  platform::ResetClock();
}

// Lines the listener hands over, waited for from the test's thread.
struct Received {
  // Guards lines, which the callback fills while the test waits.
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> lines;

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is checked under the lock, so lines that came before the wait count too. After
    // five seconds without enough lines the result is false.
    return arrived.wait_for(hold, std::chrono::seconds(5), [&] { return lines.size() >= count; });
  }
};

TEST(EtwListenerTest, TurnsFedEventsIntoLinesAndCountsThem) {
  Received received;
  EtwOptions options;
  options.sessionName = "";
  options.onLine = [&received](const std::string& line) {
    std::lock_guard<std::mutex> hold(received.lock);
    received.lines.push_back(line);
    received.arrived.notify_all();
  };
  std::string error;
  ASSERT_TRUE(StartEtw(options, error)) << error;
  EXPECT_FALSE(StartEtw(options, error));
  EXPECT_EQ(error, "an ETW session is already running");
  EXPECT_TRUE(EtwCountersNow().running);

  // An empty name is the session "Tarv"; an event without a readable
  // property is neither counted nor handed over.
  const std::string feed = EtwFeedPath("Tarv");
  ASSERT_TRUE(platform::WriteToSpecialFile(feed,
                                           "{}\n{\"Method\":\"GET\",\"HttpStatus\":404}\n"
                                           "{\"Other\":\"x\"}\n"));
  ASSERT_TRUE(received.WaitFor(2));
  // WaitFor returns at the second line; the pause lets a wrongly accepted "{}" show up in the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(EtwCountersNow().events, 2u);
  {
    std::lock_guard<std::mutex> hold(received.lock);
    ASSERT_EQ(received.lines.size(), 2u);
    EXPECT_NE(received.lines[0].find(" GET - - - - - - - - 404 "), std::string::npos) << received.lines[0];
  }
  StopEtw();
  EXPECT_FALSE(EtwCountersNow().running);
  EXPECT_FALSE(platform::IsSpecialFile(feed));
  // Stopping when nothing runs must do no harm.
  StopEtw();

  // Started again, the count begins anew.
  ASSERT_TRUE(StartEtw(options, error)) << error;
  EXPECT_EQ(EtwCountersNow().events, 0u);
  StopEtw();
}

}  // namespace
}  // namespace tarv::net
