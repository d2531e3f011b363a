/*
 * Checks the forms in which an alert leaves the program: its JSON, the syslog datagram with a CEF
 * message, the event log entry, and the trial of an output from the settings. The tests of content
 * start from the alert that ErrorRate builds and change the fields in question, so that expected
 * texts stay fixed. Times come from kNow, the clock that AlertTest sets.
 */
#include "alerts/alert_outputs.h"

#include <gtest/gtest.h>

#include "config/live_tests.h"
#include "core/cef.h"
#include "core/json.h"
#include "platform/machine_name.h"
#include "platform/stand_ins/event_log.h"
#include "tests/alerts/alert_fixture.h"

namespace tarv::net::test {
namespace {

Alert ErrorRate(const std::string& severity) {
  Alert alert;
  alert.rule = "node.errorRate";
  alert.site = "shop";
  alert.subject = "web1";
  alert.severity = severity;
  alert.state = "firing";
  alert.text = "web1 in shop: 10.0% server errors";
  alert.link = "/?site=shop#an-traffic-perNode";
  alert.since = kNow;
  alert.values = {{"share", true, 0.1, ""}};
  return alert;
}

class AlertOutputTest : public AlertTest {};

// The event log file holds one JSON object a line, with the event itself as text under xml.
std::string XmlOf(const std::string& line) {
  JsonValue entry;
  std::string error;
  EXPECT_TRUE(ParseJson(line, entry, error, false)) << error;
  return JsonValue::StringOr(entry.Find("xml"));
}

TEST_F(AlertOutputTest, EventIdsOfFiringResolvedAndTest) {
  EXPECT_EQ(AlertEventId(ErrorRate("warning"), false), 1001u);
  // A resolved alert has the firing id plus 100; the test alert has an id of its own.
  EXPECT_EQ(AlertEventId(ErrorRate("warning"), true), 1101u);
  EXPECT_EQ(AlertEventId(MakeTestAlert(kNow), false), 1099u);
}

TEST_F(AlertOutputTest, AlertJsonOmitsTimesThatAreNotSet) {
  Alert alert = ErrorRate("warning");
  JsonWriter writer{};
  WriteAlertJson(writer, alert);
  EXPECT_EQ(
      writer.TakeText(),
      "{\"id\":\"node.errorRate|shop|web1\",\"rule\":\"node.errorRate\",\"severity\":\"warning\","
      "\"state\":\"firing\",\"site\":\"shop\",\"subject\":\"web1\",\"text\":\"web1 in shop: 10.0% server "
      "errors\",\"link\":\"/"
      "?site=shop#an-traffic-perNode\",\"eventId\":1001,\"since\":\"2027-01-15T12:00:00Z\","
      "\"values\":{\"share\":0.1}}");
  // The JSON keeps eventId 1001 after the alert is resolved: the state field tells the difference,
  // where syslog and the event log switch to 1101.
  alert.state = "resolved";
  alert.resolvedAt = kNow + 60;
  JsonWriter resolved{};
  WriteAlertJson(resolved, alert);
  EXPECT_NE(resolved.TakeText().find("\"eventId\":1001,\"since\":\"2027-01-15T12:00:00Z\",\"resolvedAt\":"
                                     "\"2027-01-15T12:01:00Z\""),
            std::string::npos);
}

TEST_F(AlertOutputTest, SyslogDatagramLayout) {
  const std::string host = platform::MachineName();
  Alert alert = ErrorRate("critical");
  // CEF escaping doubles a backslash and puts one before an equals sign, and CR and LF turn into a
  // space each. A control character is first spelled out, ESC as \x1B, and the backslash of that
  // text is then doubled too.
  alert.text = "a=b \\ c\r\nd\x1B]0;x\x07";
  alert.site = "s=1";
  // The leading number is facility 1 times 8 plus the syslog severity: 8+2 for critical, 8+6 for a
  // resolved alert, 8+4 for a warning.
  EXPECT_EQ(AlertSyslogDatagram(alert, false, kNow),
            "<10>1 2027-01-15T12:00:00Z " + host +
                " Tarv - 1001 - CEF:0|Kelvo.Net|Tarv|1.7.3|node.errorRate|node.errorRate|9|cs1Label=site "
                "cs1=s\\=1 dvchost=web1 msg=a\\=b \\\\ c  d\\\\x1B]0;x\\\\x07");
  EXPECT_EQ(
      AlertSyslogDatagram(ErrorRate("warning"), true, kNow),
      "<14>1 2027-01-15T12:00:00Z " + host +
          " Tarv - 1101 - CEF:0|Kelvo.Net|Tarv|1.7.3|node.errorRate.resolved|Resolved: node.errorRate|1|"
          "cs1Label=site cs1=shop dvchost=web1 msg=web1 in shop: 10.0% server errors");
  EXPECT_EQ(AlertSyslogDatagram(ErrorRate("warning"), false, kNow).substr(0, 4), "<12>");
}

TEST_F(AlertOutputTest, SyslogTargets) {
  struct Case {
    const char* target;
    bool ok;
    const char* host;
    const char* port;
  };
  // Without a port 514 is used. Several colons outside brackets mean a bare IPv6 address, so the
  // whole target is the host. An empty port, one above 65535 or text after the bracket is refused,
  // with host and port left empty.
  const Case cases[] = {{"siem", true, "siem", "514"},
                        {"siem.example:1514", true, "siem.example", "1514"},
                        {"[::1]:1514", true, "::1", "1514"},
                        {"[::1]", true, "::1", "514"},
                        {"::1", true, "::1", "514"},
                        {"10.0.0.1:", false, "", ""},
                        {"10.0.0.1:99999", false, "", ""},
                        {"[::1]x", false, "", ""}};
  for (const Case& c : cases) {
    std::string host;
    std::string port;
    EXPECT_EQ(SplitSyslogTarget(c.target, host, port), c.ok) << c.target;
    EXPECT_EQ(host, c.host) << c.target;
    EXPECT_EQ(port, c.port) << c.target;
  }
  EXPECT_EQ(CefEscape("a=b\\c\nd\re"), "a\\=b\\\\c d e");
}

TEST_F(AlertOutputTest, EventLogEntriesCarryIdTypeAndMessage) {
  EXPECT_EQ(ReportAlertEvent(ErrorRate("warning"), true), "");
  EXPECT_EQ(ReportAlertEvent(ErrorRate("critical"), false), "");
  const std::string log = tarv::test::ReadFile(platform::EventLogFile("Application"));
  // The resolved alert was reported first, so it is the first line and the critical one is the
  // rest.
  const size_t split = log.find('\n');
  ASSERT_NE(split, std::string::npos);
  const std::string resolved = XmlOf(log.substr(0, split));
  const std::string critical = XmlOf(log.substr(split + 1));
  // In the Windows event log level 4 is information and level 2 is error, so the end of an alert
  // is not logged as a problem.
  EXPECT_NE(resolved.find("<EventID>1101</EventID><Level>4</Level>"), std::string::npos) << resolved;
  EXPECT_NE(
      resolved.find("<Data>Resolved: web1 in shop: 10.0% server errors [node.errorRate, site shop]</Data>"),
      std::string::npos)
      << resolved;
  EXPECT_NE(critical.find("<EventID>1001</EventID><Level>2</Level>"), std::string::npos) << critical;
  EXPECT_NE(critical.find("<Provider Name=\"Tarv\"/>"), std::string::npos) << critical;
}

TEST_F(AlertOutputTest, LiveTestCodes) {
  struct Case {
    const char* output;
    const char* value;
    const char* code;
    const char* detail;
  };
  // An empty code means success, with the detail naming the event id or the target. Syslog
  // succeeds with nobody listening, since a datagram is not answered, while the webhook needs a
  // connection, which nothing on port 1 is expected to take. The .invalid ending is reserved and
  // does not resolve.
  const Case cases[] = {
      {"event-log", "", "", "1099"},
      {"webhook", "", "try.empty", ""},
      {"webhook", "ftp://127.0.0.1/hook", "bad.url", ""},
      {"webhook", "http://127.0.0.1:1/hook", "try.noAnswer", "cannotConnect"},
      {"webhook", "HTTPS://127.0.0.1:1/hook", "try.noAnswer", "cannotConnect"},
      {"syslog", "", "try.empty", ""},
      {"syslog", "127.0.0.1:5514", "", "127.0.0.1:5514"},
      {"syslog", "no-such-host.invalid", "try.noAnswer", "nameNotResolved"},
      {"syslog", "127.0.0.1:99999", "bad.hostPort", ""},
      {"syslog", "[::1]:5514", "", "[::1]:5514"},
      {"syslog", "[::1]", "", "[::1]"},
      {"syslog", "::1", "", "::1"},
      {"forward", "x", "unknownSetting", ""},
  };
  for (const Case& c : cases) {
    std::string detail = "old";
    EXPECT_EQ(TryAlertOutput(c.output, c.value, detail), c.code) << c.output << " " << c.value;
    EXPECT_EQ(detail, c.detail) << c.output << " " << c.value;
  }
}

TEST_F(AlertOutputTest, SettingsTryTheOutputsOnceRegistered) {
  RegisterAlertsSteps();
  const std::vector<TryResult> syslog = TrySetting(*FindSetting("alerts.syslog"), "127.0.0.1:5514");
  ASSERT_EQ(syslog.size(), 1u);
  EXPECT_TRUE(syslog[0].ok);
  // TrySetting reports the empty success code of TryAlertOutput as try.sent.
  EXPECT_EQ(syslog[0].code, "try.sent");
  const std::vector<TryResult> webhook = TrySetting(*FindSetting("alerts.webhook"), "http://127.0.0.1:1/");
  EXPECT_EQ(webhook[0].code, "try.noAnswer");
  EXPECT_NE(ClusterSteps().evaluateAlerts, nullptr);
  // Empties the steps again, since registering also set evaluateAlerts for the whole process.
  RegisterClusterSteps({});
}

}  // namespace
}  // namespace tarv::net::test
