/*
 * Drives the alert state machine through ApplyEvaluation with made-up hits and times, then checks
 * the text form of the alerts file. An alert goes from pending to firing to resolved by counting
 * judged checks, and rounds that don't judge its key leave the count alone. The list passed in is
 * the state that lives from round to round, so the order of calls within a test matters. The file
 * tests write alerts with AlertsFileText and read them with ParseAlertsFile, which drops damaged
 * elements one by one.
 */
#include "alerts/alert_state.h"

#include <gtest/gtest.h>

#include "alerts/alert_outputs.h"
#include "core/text.h"
#include "tests/alerts/alert_fixture.h"

namespace tarv::net::test {
namespace {

AlertCandidate Hit(const std::string& rule, const std::string& subject = "web1",
                   const std::string& severity = "warning") {
  return {rule, "shop", subject, severity, "text of " + subject, "/?site=shop", {}};
}

std::string Key(const std::string& rule, const std::string& subject = "web1") {
  return AlertKey(rule, "shop", subject);
}

// One evaluation: `hit` rules hit, `judged` are judged without hit.
struct Round {
  std::vector<AlertCandidate> hits;
  std::vector<std::string> judged;
};

// Runs one round and returns its notices as "firing <rule>" or "resolved <rule>", in order.
// `changed` receives the return value of ApplyEvaluation, which tells whether the alerts file has
// to be written.
std::vector<std::string> Apply(std::vector<Alert>& alerts, const Round& round, int64_t now,
                               bool* changed = nullptr) {
  std::vector<std::string> evaluated = round.judged;
  // A hit is also a judged key, so its key is added here and a test lists only the misses in
  // `judged`.
  for (const AlertCandidate& hit : round.hits) evaluated.push_back(AlertKey(hit.rule, hit.site, hit.subject));
  std::vector<AlertNotice> notices;
  const bool saved = ApplyEvaluation(alerts, round.hits, evaluated, now, notices);
  if (changed != nullptr) *changed = saved;
  std::vector<std::string> said;
  for (const AlertNotice& notice : notices)
    said.push_back((notice.resolved ? "resolved " : "firing ") + notice.alert.rule);
  return said;
}

TEST(AlertRuleTable, HasTheTenRowsWithTheirCounts) {
  const AlertRule* row = FindAlertRule("performance.p95Regression");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, 10u);
  EXPECT_EQ(row->checksToFire, 3u);
  EXPECT_EQ(row->checksToResolve, 5u);
  EXPECT_EQ(FindAlertRule("pci.cardNumber")->checksToResolve, 60u);
  // Rule names are matched with regard to case.
  EXPECT_EQ(FindAlertRule("Node.errorRate"), nullptr);
  EXPECT_EQ(FindAlertRule("settings.test"), nullptr);
}

TEST(AlertStateMachine, FiresAfterItsChecksInARow) {
  std::vector<Alert> alerts;
  const Round hit{{Hit("node.errorRate")}, {}};
  // Judged without a hit, unlike an empty Round, which says nothing about the key.
  const Round miss{{}, {Key("node.errorRate")}};
  EXPECT_TRUE(Apply(alerts, hit, 100).empty());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].state, "pending");
  // A miss removes the pending alert: the row starts again from one.
  EXPECT_TRUE(Apply(alerts, miss, 160).empty());
  EXPECT_TRUE(alerts.empty());
  Apply(alerts, hit, 220);
  // node.errorRate needs two hits in a row. The hit at 100 was wiped out by the miss at 160, so
  // the count runs from 220 and is full at 280.
  EXPECT_EQ(Apply(alerts, hit, 280), std::vector<std::string>{"firing node.errorRate"});
  EXPECT_EQ(alerts[0].state, "firing");
  // `since` is the time of firing, not that of the first hit at 220.
  EXPECT_EQ(alerts[0].since, 280);
  // Resolves after five judged misses; an unjudged round breaks no row.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Apply(alerts, miss, 300 + i).empty());
  EXPECT_TRUE(Apply(alerts, Round{}, 310).empty());
  // The fifth judged miss, after four from 300 to 303; the empty round at 310 neither counts nor
  // resets the count.
  EXPECT_EQ(Apply(alerts, miss, 320), std::vector<std::string>{"resolved node.errorRate"});
  EXPECT_EQ(alerts[0].state, "resolved");
  EXPECT_EQ(alerts[0].resolvedAt, 320);
  // A new hit on the key makes a new pending alert beside the resolved one.
  Apply(alerts, hit, 400);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].state, "resolved");
  EXPECT_EQ(alerts[1].state, "pending");
  // The resolved one goes a day after it resolved, and the file is written.
  bool changed = false;
  // One second more than a day (86400 seconds) after the resolve at 320. The round is empty, so
  // the pending alert is not judged and stays.
  Apply(alerts, Round{}, 320 + 86401, &changed);
  EXPECT_TRUE(changed);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].state, "pending");
}

TEST(AlertStateMachine, P95NeedsThreeChecksAndUnjudgedRoundsDoNotBreakTheRow) {
  std::vector<Alert> alerts;
  const AlertCandidate p95{"performance.p95Regression", "shop", "shop", "warning", "slow", "", {}};
  // The hits at 1, 3 and 4 make the three checks, with the empty round at 2 passed over. Had it
  // counted as a miss, the alert would have been removed and 4 would be only the second hit.
  Apply(alerts, {{p95}, {}}, 1);
  Apply(alerts, Round{}, 2);
  Apply(alerts, {{p95}, {}}, 3);
  EXPECT_EQ(alerts[0].state, "pending");
  EXPECT_EQ(Apply(alerts, {{p95}, {}}, 4), std::vector<std::string>{"firing performance.p95Regression"});
}

TEST(AlertStateMachine, OneCheckRulesFireAtOnceAndARiseToCriticalIsAnnounced) {
  std::vector<Alert> alerts;
  EXPECT_EQ(Apply(alerts, {{Hit("disk.logVolume")}, {}}, 10),
            std::vector<std::string>{"firing disk.logVolume"});
  // Starts as true, so the check below proves that the round itself reported no change.
  bool changed = true;
  // Only the text changing writes nothing and says nothing.
  AlertCandidate again = Hit("disk.logVolume");
  again.text = "other text";
  EXPECT_TRUE(Apply(alerts, {{again}, {}}, 20, &changed).empty());
  EXPECT_FALSE(changed);
  EXPECT_EQ(alerts[0].text, "other text");
  // The alert is already firing, yet the rise from warning to critical is announced as firing once
  // more and has to be saved.
  EXPECT_EQ(Apply(alerts, {{Hit("disk.logVolume", "web1", "critical")}, {}}, 30, &changed),
            std::vector<std::string>{"firing disk.logVolume"});
  EXPECT_TRUE(changed);
  // Falling back to a warning is silent.
  EXPECT_TRUE(Apply(alerts, {{Hit("disk.logVolume")}, {}}, 40, &changed).empty());
  EXPECT_EQ(alerts[0].severity, "warning");
  // Neither the rise nor the fall of the severity restarts the alert: `since` is still the first
  // firing.
  EXPECT_EQ(alerts[0].since, 10);
}

TEST(AlertStateMachine, TheListIsBounded) {
  std::vector<Alert> alerts;
  Round many;
  // Each subject differs, so each hit has a key of its own and the list would outgrow the limit by
  // five.
  for (size_t i = 0; i < kMaxAlerts + 5; ++i)
    many.hits.push_back(Hit("agent.silent", "m" + std::to_string(i)));
  Apply(alerts, many, 1);
  EXPECT_EQ(alerts.size(), kMaxAlerts);
}

TEST(AlertsFile, WritesValuesAndSkipsPending) {
  Alert firing;
  firing.rule = "node.errorRate";
  firing.site = "shop";
  firing.subject = "web1";
  firing.severity = "warning";
  firing.state = "firing";
  firing.text = "t \"quoted\"";
  firing.since = 1700000000;
  // Numbers are written with at most four decimals and without trailing zeros: 0.123456 becomes
  // 0.1235 and 12 stays 12. Negative zero is written as 0.
  firing.values = {{"share", true, 0.25, ""},
                   {"requests", true, 12, ""},
                   {"x", true, 0.123456, ""},
                   {"neg", true, -0.0, ""},
                   {"windowEnd", false, 0, "2027-01-15T12:00:59Z"}};
  Alert pending = firing;
  pending.state = "pending";
  EXPECT_EQ(AlertsFileText({firing, pending}),
            "{\n  \"alerts\": [\n    {\"rule\":\"node.errorRate\",\"site\":\"shop\",\"subject\":\"web1\","
            "\"severity\":\"warning\",\"state\":\"firing\",\"text\":\"t \\\"quoted\\\"\",\"link\":\"\","
            "\"firedAt\":1700000000,\"resolvedAt\":0,\"values\":{\"share\":0.25,\"requests\":12,\"x\":0.1235,"
            "\"neg\":0,\"windowEnd\":\"2027-01-15T12:00:59Z\"}}\n  ]\n}");
  // An empty list still gives a complete document.
  EXPECT_EQ(AlertsFileText({}), "{\n  \"alerts\": []\n}");
}

TEST(AlertsFile, LoadSkipsDamagedElements) {
  const std::vector<Alert> loaded = ParseAlertsFile(
      R"({"alerts":[{"rule":"node.errorRate","state":"pending"},{"rule":"no.such","state":"firing"},)"
      R"({"rule":"agent.silent","state":"firing","firedAt":"12","values":{"a":1.5,"b":true,"c":"x"}},)"
      R"({"rule":"disk.logVolume","state":"resolved","firedAt":5.9,"resolvedAt":7}, 3]})");
  // Two of the five elements survive: the pending alert, the unknown rule and the bare 3 are
  // skipped without losing the others.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].rule, "agent.silent");
  // A time given as a string counts as 0, while 5.9 below is cut to 5.
  EXPECT_EQ(loaded[0].since, 0);
  // The file holds no check counts; a firing alert gets its rule's checksToFire back, so it counts
  // as fully fired after a restart.
  EXPECT_EQ(loaded[0].fireChecks, 1u);
  ASSERT_EQ(loaded[0].values.size(), 3u);
  EXPECT_TRUE(loaded[0].values[0].isNumber);
  EXPECT_EQ(loaded[0].values[0].number, 1.5);
  EXPECT_FALSE(loaded[0].values[1].isNumber);
  // A value that is neither number nor string keeps its place with an empty text.
  EXPECT_EQ(loaded[0].values[1].text, "");
  EXPECT_EQ(loaded[0].values[2].text, "x");
  EXPECT_EQ(loaded[1].since, 5);
  EXPECT_EQ(loaded[1].resolvedAt, 7);
  // Text that is no JSON, is cut off or has no `alerts` array gives an empty list.
  for (const char* broken : {"", "[]", "{\"alerts\":{}}", "{\"alerts\":[", "{\"other\":[]}"})
    EXPECT_TRUE(ParseAlertsFile(broken).empty()) << broken;
}

// The list at its largest, spread over many days, as the server writes and
// reads it back at a restart.
TEST(AlertsFile, RoundTripAtFullSize) {
  std::vector<Alert> alerts;
  for (size_t i = 0; i < kMaxAlerts; ++i) {
    Alert a;
    a.rule = i % 3 == 0 ? "node.errorRate" : i % 3 == 1 ? "certificate.expiring" : "pci.cardNumber";
    a.site = "site" + std::to_string(i % 40);
    // Backslash, quotes and a control character make the text depend on correct escaping in both
    // directions.
    a.subject = "machine" + std::to_string(i) + "/binding=\\x";
    a.severity = i % 2 ? "critical" : "warning";
    a.state = i % 5 ? "firing" : "resolved";
    a.text = "Alert number " + std::to_string(i) + " with \"quotes\" and \x01 control";
    a.link = "/?site=site" + std::to_string(i % 40) + "#an-traffic-perNode";
    // Ten minutes apart, so 144 alerts fall on each day.
    a.since = kNow - static_cast<int64_t>(i) * 600;
    a.resolvedAt = a.state == "resolved" ? a.since + 60 : 0;
    a.values = {{"share", true, static_cast<double>(i) / 7.0, ""},
                {"requests", true, static_cast<double>(i), ""},
                {"windowEnd", false, 0, FormatUtcIso(a.since)}};
    // Set to what the parser restores, so that the comparison below holds: the rule's count when
    // firing, 0 when resolved.
    a.fireChecks = a.state == "firing" ? FindAlertRule(a.rule)->checksToFire : 0;
    alerts.push_back(a);
  }
  const std::string text = AlertsFileText(alerts);
  EXPECT_GT(text.size(), 3'000'000u);
  const std::vector<Alert> back = ParseAlertsFile(text);
  ASSERT_EQ(back.size(), alerts.size());
  // The texts are compared rather than the values, because i / 7.0 loses digits when it is
  // written; writing the loaded list again must give the same bytes.
  EXPECT_EQ(AlertsFileText(back), text);
  // The step shares no factor with 2, 3 or 5, so neighbouring samples differ in severity and rule,
  // and the states vary too.
  for (size_t i = 0; i < back.size(); i += 997) {
    EXPECT_EQ(back[i].subject, alerts[i].subject);
    EXPECT_EQ(back[i].since, alerts[i].since);
    EXPECT_EQ(back[i].fireChecks, alerts[i].fireChecks);
  }
}

}  // namespace
}  // namespace tarv::net::test
