/*
 * Runs the forwarder against receivers on the loopback address and checks the messages, the
 * counters and the offsets it returns. ConfigureForward sets up one forwarder for the whole
 * process, and ForwardFileRange sends the lines of a byte range through it. Its result is the
 * offset up to which the range is done, so a caller goes on from there after an outage. The
 * counters outlive a new configuration, so the tests compare them with a value taken before
 * sending. Later tests stop or restart the receiver to check what is held, repeated and reported.
 */
#include "forward/forward.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "forward/forward_errors.h"
#include "forward/forward_target.h"
#include "forward/forwarder_state.h"
#include "platform/clock.h"
#include "platform/machine_name.h"
#include "tests/forward/loopback_receiver.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::LoopbackReceiver;

// An array and not a pointer, so that sizeof minus one, for the closing NUL, gives its length in
// bytes for the ranges below.
constexpr char kW3cHead[] =
    "#Software: Microsoft Internet Information Services 10.0\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n";

// Writes the 15 values in the order of the "#Fields:" line above. A blank in the path or the query
// would shift the values after it.
std::string W3cLine(int status, const std::string& path, const std::string& query = "-") {
  return "2026-09-12 07:05:00 10.0.0.1 GET " + path + " " + query + " 443 - 192.0.2.7 Mozilla/5.0 - " +
         std::to_string(status) + " 0 0 15\n";
}

SourceFile FileAt(const std::string& path) {
  SourceFile file;
  file.path = path;
  return file;
}

class ForwardTest : public ::testing::Test {
 protected:
  // The time in the syslog header comes from this clock; fixed, it lets whole messages be
  // compared.
  void SetUp() override { platform::SetClockForTesting(1789196700000); /* 2026-09-12T07:05:00Z */ }
  // The forwarder outlives the test, so empty options switch it off before the next one, which
  // would otherwise start with a connection to a receiver that is gone.
  void TearDown() override {
    std::string error;
    ConfigureForward(ForwardOptions{}, error);
    platform::ResetClock();
  }

  // Configures a forwarder to the receiver; the counters before any send.
  ForwardCounters Configure(const LoopbackReceiver& receiver, const std::string& format = "",
                            const std::string& what = "") {
    std::string error;
    EXPECT_TRUE(ConfigureForward({receiver.Target(), what, format, "web"}, error)) << error;
    return ForwardCountersNow();
  }

  // Puts the expected header together without SyslogHeader, so that a mistake there is not
  // repeated here.
  std::string Header() const {
    return "<14>1 2026-09-12T07:05:00Z " + platform::MachineName() + " Tarv - - - ";
  }

  tarv::test::TempDir dir;
};

TEST_F(ForwardTest, SplitsTargets) {
  struct Case {
    const char* target;
    bool tcp;
    bool prefixed;
    const char* host;
    const char* port;
  };
  // An empty host marks a target that cannot be used: no host, a port above 65535, or a bracket
  // that is not closed. The port then reads 514, the default. Several colons without brackets are
  // taken as an IPv6 address, so "::1" is all host and no port.
  const Case cases[] = {
      {"tcp://siem", true, true, "siem", "514"},   {"udp://siem:1514", false, true, "siem", "1514"},
      {"siem:6514", false, false, "siem", "6514"}, {"tcp://siem:", true, true, "", "514"},
      {"udp://", false, true, "", "514"},          {"tcp://[::1]:514", true, true, "::1", "514"},
      {"tcp://[::1]", true, true, "::1", "514"},   {"udp://::1", false, true, "::1", "514"},
      {"udp://siem:99999", false, true, "", "514"}, {"tcp://[::1:514", true, true, "", "514"},
  };
  for (const Case& c : cases) {
    const ForwardTarget t = SplitForwardTarget(c.target);
    EXPECT_EQ(t.tcp, c.tcp) << c.target;
    EXPECT_EQ(t.prefixed, c.prefixed) << c.target;
    EXPECT_EQ(t.host, c.host) << c.target;
    EXPECT_EQ(t.port, c.port) << c.target;
  }
}

TEST_F(ForwardTest, RefusesBadConfigurationsAndStaysOff) {
  LoopbackReceiver receiver;
  struct Case {
    ForwardOptions options;
    std::string error;
  };
  // Each row has one wrong option and is otherwise usable, so the error shows which check refused
  // it.
  const Case cases[] = {
      {{"udp://", "", "", ""}, "--forward takes udp://host:port or tcp://host:port"},
      {{receiver.Target(), "status:", "", ""}, "--forward-what: "},
      {{receiver.Target(), "", "json", ""}, "--forward-format takes raw or cef"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ConfigureForward(c.options, error)) << c.options.target;
    // Only the beginning is compared, since the message for a bad query goes on after the colon.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_FALSE(ForwardEnabled());
  }
}

TEST_F(ForwardTest, SendsEveryLineOfTheRangeButDirectivesAndEmptyOnes) {
  LoopbackReceiver receiver;
  const ForwardCounters before = Configure(receiver);
  const std::string path = dir.File("u_ex260912.log");
  // The "\r\n" between the lines is an empty line with a Windows ending, which must not become a
  // message.
  const std::string body = W3cLine(200, "/a") + "\r\n" + W3cLine(404, "/b") + W3cLine(500, "/c");
  tarv::test::WriteFile(path, kW3cHead + body);
  ForwardFileRange(FileAt(path), 0, sizeof kW3cHead - 1 + body.size(), "");
  const std::vector<std::string> got = receiver.Messages(3);
  ASSERT_EQ(got.size(), 3u);
  // The line goes without its newline, hence the substr that drops the last character.
  EXPECT_EQ(got[0], Header() + W3cLine(200, "/a").substr(0, W3cLine(200, "/a").size() - 1));
  EXPECT_EQ(got[2], Header() + W3cLine(500, "/c").substr(0, W3cLine(500, "/c").size() - 1));
  // The two directives and the empty line are not counted either.
  EXPECT_EQ(ForwardCountersNow().lines, before.lines + 3);
  EXPECT_EQ(ForwardCountersNow().failures, before.failures);

  // An empty range sends nothing.
  ForwardFileRange(FileAt(path), 10, 10, "");
  EXPECT_EQ(ForwardCountersNow().lines, before.lines + 3);
}

TEST_F(ForwardTest, CefEscapesTheLineWhereRawKeepsIt) {
  const std::string path = dir.File("access.log");
  // Holds the characters that CEF treats specially: an equals sign and a backslash get a backslash
  // before them, and the carriage return becomes a blank. Raw passes all three on unchanged.
  const std::string line = "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET /a=b\\c\rd HTTP/1.1\" 200 5";
  tarv::test::WriteFile(path, line + "\n");
  for (const std::string format : {"raw", "cef"}) {
    // A new receiver for each format keeps the first message out of the second check.
    LoopbackReceiver receiver;
    Configure(receiver, format);
    ForwardFileRange(FileAt(path), 0, line.size() + 1, "shop=eu");
    const std::vector<std::string> got = receiver.Messages(1);
    ASSERT_EQ(got.size(), 1u) << format;
    if (format == "raw") {
      EXPECT_EQ(got[0], Header() + line);
    } else {
      EXPECT_EQ(got[0], Header() +
                            "CEF:0|Kelvo.Net|Tarv|1.7.3|line|log line|1|cs1Label=site cs1=shop\\=eu "
                            "fname=access.log msg=192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] "
                            "\"GET /a\\=b\\\\c d HTTP/1.1\" 200 5");
    }
  }
}

TEST_F(ForwardTest, MasksSecretValuesInForwardedLines) {
  LoopbackReceiver receiver;
  Configure(receiver);
  const std::string path = dir.File("u_ex260912.log");
  const std::string body = W3cLine(200, "/login", "user=ann&password=hunter2");
  tarv::test::WriteFile(path, kW3cHead + body);
  ForwardFileRange(FileAt(path), 0, sizeof kW3cHead - 1 + body.size(), "");
  const std::vector<std::string> got = receiver.Messages(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].find("hunter2"), std::string::npos) << got[0];
  // The name must still be there with its mask: a line that was dropped or cut off would also pass
  // the check before.
  EXPECT_NE(got[0].find("password=********"), std::string::npos) << got[0];
}

TEST_F(ForwardTest, WithAQuerySendsOnlyMatchesAtSeverityThreeAlsoInAResumedW3cLog) {
  LoopbackReceiver receiver;
  const ForwardCounters before = Configure(receiver, "cef", "status:5xx");
  const std::string path = dir.File("u_ex260912.log");
  // "/old" matches the query but lies before the range, so a message for it would show that the
  // reading began too early.
  const std::string first = std::string(kW3cHead) + W3cLine(500, "/old") + W3cLine(200, "/a");
  const std::string added = W3cLine(200, "/b") + W3cLine(503, "/new") + W3cLine(404, "/c");
  tarv::test::WriteFile(path, first + added);
  // The range starts after the "#Fields:" line: the lines are read under it.
  ForwardFileRange(FileAt(path), first.size(), first.size() + added.size(), "web");
  const std::vector<std::string> got = receiver.Messages(1);
  ASSERT_EQ(got.size(), 1u);
  // With a query the severity in the CEF header is 3; without one it is 1, as in the CEF test
  // above.
  EXPECT_NE(got[0].find("|line|log line|3|cs1Label=site cs1=web fname=u_ex260912.log msg="),
            std::string::npos);
  EXPECT_NE(got[0].find(" /new "), std::string::npos) << got[0];
  EXPECT_EQ(ForwardCountersNow().lines, before.lines + 1);
}

// One scan keeps a bounded number of matches; the range goes on past it.
TEST_F(ForwardTest, AQuerySendsEveryMatchOfARangePastTheCapOfOneScan) {
  LoopbackReceiver receiver;
  const ForwardCounters before = Configure(receiver, "", "status:200");
  const std::string path = dir.File("access.log");
  const std::string line =
      "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"x\"\n";
  std::string lines;
  // Five matches more than one scan keeps, so a forwarder that stopped after its first scan would
  // return an offset before the end.
  for (uint64_t i = 0; i < kMaxForwardMatches + 5; ++i) lines += line;
  tarv::test::WriteFile(path, lines);
  std::atomic<bool> sent{false};
  std::thread reader([&] {  // drains what comes, however slowly the machine lets it
    while (!sent) receiver.Messages(kMaxForwardMatches + 5);
  });
  EXPECT_EQ(ForwardFileRange(FileAt(path), 0, lines.size(), ""), lines.size());
  // Set only after the whole range went out: if the reader stopped earlier, the socket buffers
  // could fill and block the forwarder. The thread must be joined before it is destroyed, or the
  // program ends.
  sent = true;
  reader.join();
  EXPECT_EQ(ForwardCountersNow().lines - before.lines, kMaxForwardMatches + 5);
}

// A receiver that closed the connection (it restarted) gets the message
// that found it closed on a new connection, and every later one.
TEST_F(ForwardTest, AClosedConnectionIsOpenedAgainAndNoMessageIsLost) {
  const std::string line = "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET /0 HTTP/1.1\" 200 5\n";
  std::string many;
  // A line has at least 67 bytes, so this many come to more than three batches. That covers a
  // closed connection found with further batches still to go.
  const size_t count = 3 * kForwardBatchBytes / 60;
  for (size_t i = 0; i < count; ++i)
    many += "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET /" + std::to_string(i) + " HTTP/1.1\" 200 5\n";
  // The single line checks a lone message, the long text a run of batches.
  for (const std::string& lines : {line, many}) {
    LoopbackReceiver receiver;
    const ForwardCounters before = Configure(receiver);
    const std::string path = dir.File("access.log");
    tarv::test::WriteFile(path, lines);
    const size_t sent = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    receiver.CloseConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close reaches the forwarder
    ForwardFileRange(FileAt(path), 0, lines.size(), "");
    const ForwardCounters after = ForwardCountersNow();
    // Opening the connection again is part of sending and does not count as a failure.
    EXPECT_EQ(after.failures, before.failures) << sent;
    EXPECT_EQ(after.lines, before.lines + sent);
    const std::vector<std::string> got = receiver.Messages(sent);
    ASSERT_EQ(got.size(), sent);
    // Message i must be line i, which rules out lost, repeated and swapped lines at once.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NE(got[i].find("\"GET /" + std::to_string(i) + " HTTP"), std::string::npos) << i;
  }
}

// The printer below captures nothing, so it needs a place it can reach by a call. The list lasts
// as long as the process and is cleared before use.
std::vector<std::string>& Printed() {
  static std::vector<std::string> printed;
  return printed;
}

// A target that is down at start is an outage, not a wrong argument: the
// console hears when it begins and when it ends, once each, and the status
// shows it while it lasts.
TEST_F(ForwardTest, AnOutageIsSaidWhenItBeginsAndWhenItEnds) {
  Printed().clear();
  SetForwardErrorPrinter([](const std::string& text) { Printed().push_back(text); });
  int port = 0;
  {
    // Opened only to get a free port; once it is gone, nothing listens there.
    LoopbackReceiver gone;
    port = gone.port();
  }
  const std::string target = "127.0.0.1:" + std::to_string(port);
  std::string error;
  // Configuring succeeds although the connection fails, and forwarding counts as enabled. The
  // outage shows only in downSince and lastError.
  ASSERT_TRUE(ConfigureForward({"tcp://" + target, "", "", "web"}, error)) << error;
  EXPECT_TRUE(ForwardEnabled());
  EXPECT_NE(ForwardCountersNow().downSince, 0);
  EXPECT_EQ(ForwardCountersNow().lastError, "cannot connect to " + target);
  const std::string path = dir.File("access.log");
  const std::string line = "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET / HTTP/1.1\" 200 5\n";
  tarv::test::WriteFile(path, line);
  const uint64_t failures = ForwardCountersNow().failures;
  ForwardFileRange(FileAt(path), 0, line.size(), "");
  ForwardRetry();
  // The range and the retry together add one failure, so retrying during an outage does not drive
  // the counter up.
  EXPECT_EQ(ForwardCountersNow().failures, failures + 1);
  {
    LoopbackReceiver back(port);
    // The retry alone ends the outage, before any line is sent.
    ForwardRetry();
    EXPECT_EQ(ForwardCountersNow().downSince, 0);
    ForwardFileRange(FileAt(path), 0, line.size(), "");
    EXPECT_EQ(back.Messages(1).size(), 1u);
    back.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close reaches the forwarder
  }
  // Two ranges fail in this second outage, but it may be printed only once.
  ForwardFileRange(FileAt(path), 0, line.size(), "");
  ForwardFileRange(FileAt(path), 0, line.size(), "");
  // Removed before the comparison, so that the TearDown and later tests do not add to the list.
  SetForwardErrorPrinter(nullptr);
  const std::vector<std::string> want = {"cannot connect to " + target, kForwardWorkingAgain,
                                         "cannot connect to " + target};
  EXPECT_EQ(Printed(), want);
  EXPECT_NE(ForwardCountersNow().downSince, 0);
}

// A receiver that is gone fails the first message; it and the rest of the
// range are held, and the range goes from that line once the receiver is
// back: every line arrives once, all lines or those that match a query.
TEST_F(ForwardTest, AReceiverThatIsGoneHoldsTheRangeFromItsFirstLine) {
  const std::string path = dir.File("u_ex260912.log");
  // "/sent" lies before the range and would match "status:5xx"; it must not arrive again when the
  // range is resumed.
  const std::string head = std::string(kW3cHead) + W3cLine(500, "/sent");
  std::string body;
  // Even numbers get 200 and odd ones 503, so the query matches 25 of 50 lines. The last line,
  // "/49", belongs to both cases.
  for (int i = 0; i < 50; ++i) body += W3cLine(i % 2 == 0 ? 200 : 503, "/" + std::to_string(i));
  tarv::test::WriteFile(path, head + body);
  const uint64_t from = head.size(), to = head.size() + body.size();
  struct Case {
    const char* what;
    uint64_t heldFrom;  // where the first line that goes begins
    size_t messages;
  };
  // Without a query the range is held from its first line. With one, "/0" has status 200 and is
  // passed over, so the held offset lies one line further, at "/1".
  const Case cases[] = {{"", from, 50}, {"status:5xx", from + W3cLine(200, "/0").size(), 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int port = 0;
    ForwardCounters before;
    {
      LoopbackReceiver receiver;
      port = receiver.port();
      before = Configure(receiver, "", c.what);
      receiver.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close reaches the forwarder
      EXPECT_EQ(ForwardFileRange(FileAt(path), from, to, ""), c.heldFrom);
    }
    ForwardCounters after = ForwardCountersNow();
    EXPECT_EQ(after.failures, before.failures + 1);
    // Lines that are held are not counted as sent; they are counted once, when they go out after
    // the resume.
    EXPECT_EQ(after.lines, before.lines);
    EXPECT_EQ(after.lastError, "cannot connect to 127.0.0.1:" + std::to_string(port));
    LoopbackReceiver back(port);
    // Resumes at the returned offset, as a caller would, on a new receiver at the same port.
    EXPECT_EQ(ForwardFileRange(FileAt(path), c.heldFrom, to, ""), to);
    // Asks for one message more than expected, so that a line sent twice would show up.
    const std::vector<std::string> got = back.Messages(c.messages + 1);
    ASSERT_EQ(got.size(), c.messages);
    EXPECT_NE(got.front().find(c.messages == 50 ? " /0 " : " /1 "), std::string::npos) << got.front();
    EXPECT_NE(got.back().find(" /49 "), std::string::npos) << got.back();
    after = ForwardCountersNow();
    EXPECT_EQ(after.lines, before.lines + c.messages);
    EXPECT_EQ(after.downSince, 0);
  }
}

// A receiver that stops reading holds the range for one deadline, from the
// line whose message did not go whole.
TEST_F(ForwardTest, AReceiverThatStopsReadingHoldsTheRangeForOneDeadlineOnly) {
  LoopbackReceiver receiver;  // accepts, but never reads
  const ForwardCounters before = Configure(receiver);
  const std::string path = dir.File("access.log");
  // A line has 8066 bytes, so the text below grows to 7935 lines, far more than the buffers can
  // take in.
  std::string lines;
  // More than the loopback buffers of both ends hold (at most 4 and 32 MiB).
  const std::string line =
      "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET /" + std::string(8000, 'p') + " HTTP/1.1\" 200 5\n";
  while (lines.size() < 64000000) lines += line;
  tarv::test::WriteFile(path, lines);
  const double started = platform::MonotonicSeconds();
  const uint64_t held = ForwardFileRange(FileAt(path), 0, lines.size(), "");
  // Not a measure of speed: a deadline per held line would take hours.
  EXPECT_LT(platform::MonotonicSeconds() - started, 24.0 * kForwardDeadlineMillis / 1000);
  const ForwardCounters after = ForwardCountersNow();
  EXPECT_LT(held, lines.size());
  // The offset must be the beginning of a line, so that the resumed range does not start in the
  // middle of one. Were it 40330000, exactly 5000 lines of 8066 bytes would have to be counted as
  // sent; a line that went only in part belongs to the held ones.
  EXPECT_EQ(held % line.size(), 0u);
  EXPECT_EQ(after.lines - before.lines, held / line.size());
  EXPECT_EQ(after.failures, before.failures + 1);
  EXPECT_EQ(after.lastError, "the connection to 127.0.0.1 was closed");
}

// The machine of a UDP receiver whose port is closed refuses the datagrams:
// a failure and an outage, and the range is held.
TEST_F(ForwardTest, UdpRefusedByAClosedPortIsAnOutage) {
  int port = 0;
  {
    // Listens on TCP only to be given a port number, and is closed again at the end of the block.
    platform::Socket probe;
    std::string step;
    ASSERT_EQ(platform::ListenTcp4("127.0.0.1", 0, 1, probe, step), 0) << step;
    port = platform::LocalPort(probe);  // no datagram socket listens there
  }
  std::string error;
  // UDP makes no connection, so a closed port is not noticed while configuring.
  ASSERT_TRUE(ConfigureForward({"udp://127.0.0.1:" + std::to_string(port), "", "", ""}, error)) << error;
  const ForwardCounters before = ForwardCountersNow();
  const std::string path = dir.File("access.log");
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "192.0.2.7 - - [12/Sep/2026:07:05:00 +0000] \"GET / HTTP/1.1\" 200 5\n";
  tarv::test::WriteFile(path, lines);
  uint64_t done = ForwardFileRange(FileAt(path), 0, lines.size(), "");
  // The refusal comes back after a datagram has left and is reported by a later call. If the whole
  // range was out before that, the second pass meets it.
  if (done == lines.size()) done = ForwardFileRange(FileAt(path), 0, lines.size(), "");  // the refusal came late
  const ForwardCounters after = ForwardCountersNow();
  EXPECT_LT(done, lines.size());
  // Not compared with an exact number, since one or two passes may have run.
  EXPECT_GT(after.failures, before.failures);
  EXPECT_NE(after.downSince, 0);
  EXPECT_EQ(after.lastError, "cannot send to 127.0.0.1");
}

TEST_F(ForwardTest, AnEmptyTargetTurnsForwardingOffAndKeepsTheCounters) {
  LoopbackReceiver receiver;
  Configure(receiver);
  const std::string path = dir.File("access.log");
  tarv::test::WriteFile(path, "x y z\n");
  ForwardFileRange(FileAt(path), 0, 6, "");
  const uint64_t lines = ForwardCountersNow().lines;
  std::string error;
  EXPECT_TRUE(ConfigureForward(ForwardOptions{}, error));
  EXPECT_FALSE(ForwardEnabled());
  // With forwarding off the call sends nothing, and the counter keeps the value from before the
  // switch.
  ForwardFileRange(FileAt(path), 0, 6, "");
  EXPECT_EQ(ForwardCountersNow().lines, lines);
}

TEST_F(ForwardTest, AUdpMessageTooLargeForADatagramFails) {
  std::string error;
  ASSERT_TRUE(ConfigureForward({"udp://127.0.0.1:9", "", "", ""}, error)) << error;
  const uint64_t failures = ForwardCountersNow().failures;
  const std::string path = dir.File("access.log");
  // An IPv4 datagram carries at most 65507 bytes, so 70000 cannot be sent as one. The send itself
  // fails, and no receiver is needed on the port.
  tarv::test::WriteFile(path, std::string(70000, 'a') + "\n");
  ForwardFileRange(FileAt(path), 0, 70001, "");
  EXPECT_EQ(ForwardCountersNow().failures, failures + 1);
  EXPECT_EQ(ForwardCountersNow().lastError, "cannot send to 127.0.0.1");
}

TEST_F(ForwardTest, SyslogHeaderFollowsTheClock) {
  EXPECT_EQ(SyslogHeader(), Header());
  // Zero is written out as a time here, while FormatUtcIso gives an empty text for it.
  EXPECT_EQ(SyslogHeaderAt(0, "web01"), "<14>1 1970-01-01T00:00:00Z web01 Tarv - - - ");
}

TEST_F(ForwardTest, TryForwardSendsOneTestMessage) {
  std::string detail;
  EXPECT_EQ(TryForward("siem:514", "", detail), "bad.forward");
  EXPECT_EQ(TryForward("tcp://", "", detail), "bad.forward");
  EXPECT_EQ(TryForward("udp://127.0.0.1:99999", "", detail), "bad.forward");

  LoopbackReceiver receiver;
  // An empty result means success, and detail then names the address and the protocol. On failure
  // the result is a code, and detail may hold the reason.
  EXPECT_EQ(TryForward(receiver.Target(), "cef", detail), "");
  EXPECT_EQ(detail, "127.0.0.1:" + std::to_string(receiver.port()) + " (tcp)");
  const std::vector<std::string> got = receiver.Messages(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0],
            Header() +
                "CEF:0|Kelvo.Net|Tarv|1.7.3|settings.test|Tarv test line|1|src=127.0.0.1 request=/tarv/test "
                "msg=This is a test line from the Tarv settings screen; nothing is wrong");

  // Over UDP success says only that the message was sent: no answer is awaited, and nothing was
  // started to listen on this port.
  EXPECT_EQ(TryForward("udp://127.0.0.1:9", "raw", detail), "");
  EXPECT_EQ(detail, "127.0.0.1:9 (udp)");

  receiver.Stop();
  EXPECT_EQ(TryForward(receiver.Target(), "raw", detail), "try.noAnswer");
  EXPECT_EQ(detail, "cannotConnect");
  // The test messages leave the forwarder itself off, after success as well as after failure.
  EXPECT_FALSE(ForwardEnabled());
}

}  // namespace
}  // namespace tarv::net
