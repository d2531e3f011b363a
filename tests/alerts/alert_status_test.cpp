#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "alerts/alert_notices.h"
#include "alerts/alert_state.h"
#include "alerts/alerts.h"
#include "core/json.h"
#include "platform/files/file_lock.h"
#include "platform/network/socket.h"
#include "platform/stand_ins/event_log.h"
#include "tests/alerts/alert_fixture.h"

namespace tarv::net::test {
namespace {

class AlertStatusTest : public AlertTest {
 protected:
  JsonValue Status() {
    JsonValue root;
    std::string error;
    EXPECT_TRUE(ParseJson(AlertsStatusJson(), root, error, false)) << error;
    return root;
  }
  static Alert Make(const std::string& subject, const std::string& state, const std::string& severity,
                    int64_t since) {
    Alert alert;
    alert.rule = "agent.silent";
    alert.subject = subject;
    alert.state = state;
    alert.severity = severity;
    alert.since = since;
    return alert;
  }
};

TEST_F(AlertStatusTest, EmptyBeforeTheFirstEvaluation) {
  EXPECT_EQ(
      AlertsStatusJson(),
      "{\n  \"time\": \"2027-01-15T12:00:00Z\",\n  \"firing\": 0,\n  \"learning\": [],\n  \"alerts\": []\n}");
}

TEST_F(AlertStatusTest, MostUrgentFirstAndPendingNowhere) {
  {
    std::lock_guard<std::mutex> hold(alertsLock);
    activeAlerts = {Make("resolvedWarning", "resolved", "warning", 50),
                    Make("resolvedCritical", "resolved", "critical", 10),
                    Make("warningA", "firing", "warning", 20),
                    Make("pending", "pending", "critical", 0),
                    Make("warningB", "firing", "warning", 20),
                    Make("newer", "firing", "warning", 30),
                    Make("critical", "firing", "critical", 5)};
    AlertState().learning = {{"shop", 3}};
  }
  const JsonValue status = Status();
  EXPECT_EQ(status.Find("firing")->text, "4");
  std::vector<std::string> order;
  for (const JsonValue& alert : status.Find("alerts")->items) order.push_back(alert.Find("subject")->text);
  EXPECT_EQ(order, (std::vector<std::string>{"critical", "newer", "warningA", "warningB", "resolvedCritical",
                                             "resolvedWarning"}));
  EXPECT_NE(
      AlertsStatusJson().find(
          "\"learning\": [\n    {\"rule\":\"performance.p95Regression\",\"site\":\"shop\",\"daysWithData\":3,"
          "\"daysNeeded\":5}\n  ]"),
      std::string::npos);
}

// The whole round over a store: two machines, one of which turns to errors,
// fires after two rounds, survives a restart and resolves without firing
// again.
TEST_F(AlertStatusTest, EvaluationsOverAStoreFireSaveReloadAndResolve) {
  const std::string bad = Store({"web1", "shop", Steady(kNowMinute, 10, 20, 4)});
  Store({"web2", "shop", Steady(kNowMinute, 10, 20, 0)});
  AlertOptions options;
  options.eventLog = false;
  ConfigureAlerts(options, store_);
  EvaluateAlerts({}, kNow);
  EXPECT_EQ(Status().Find("firing")->text, "0");
  EvaluateAlerts({}, kNow + 10);
  EXPECT_EQ(Status().Find("firing")->text, "1");
  const std::string file = tarv::test::ReadFile(store_ + "/alerts.json");
  EXPECT_NE(file.find("\"rule\":\"node.errorRate\",\"site\":\"shop\",\"subject\":\"web1\""),
            std::string::npos);

  ConfigureAlerts(options, store_);
  EXPECT_EQ(Status().Find("firing")->text, "1");
  tarv::test::WriteFile(bad, SummaryBytes({"web1", "shop", Steady(kNowMinute, 10, 20, 0)}));
  ASSERT_TRUE(SetFileModifiedUnix(bad, kNow - 30));
  for (int round = 0; round < 4; ++round) EvaluateAlerts({}, kNow + 20 + round);
  EXPECT_EQ(Status().Find("firing")->text, "1");
  EvaluateAlerts({}, kNow + 30);
  const JsonValue status = Status();
  EXPECT_EQ(status.Find("firing")->text, "0");
  ASSERT_EQ(status.Find("alerts")->items.size(), 1u);
  EXPECT_EQ(status.Find("alerts")->items[0].Find("state")->text, "resolved");
  EXPECT_NE(tarv::test::ReadFile(store_ + "/alerts.json").find("\"state\":\"resolved\""), std::string::npos);
}

// A firing alert that cannot be saved would fire again after a restart: the
// failure is said once, each round tries again, and the first save that
// holds is said and writes the alert even though nothing changed since.
TEST_F(AlertStatusTest, AFailedSaveIsSaidAndTriedAgainUntilItHolds) {
  Store({"web1", "shop", Steady(kNowMinute, 10, 20, 4)});
  Store({"web2", "shop", Steady(kNowMinute, 10, 20, 0)});
  const std::string file = store_ + "/alerts.json";
  ASSERT_TRUE(CreateDirectories(file + "/in-the-way"));
  AlertOptions options;
  options.eventLog = false;
  ConfigureAlerts(options, store_);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 4; ++round) EvaluateAlerts({}, kNow + round * 10);
  const std::string failing = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Status().Find("firing")->text, "1");
  const std::string said = "the alerts' state cannot be saved in " + file;
  EXPECT_NE(failing.find(said), std::string::npos) << failing;
  EXPECT_EQ(failing.find(said), failing.rfind(said)) << failing;
  std::filesystem::remove_all(file);
  testing::internal::CaptureStderr();
  EvaluateAlerts({}, kNow + 40);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("saved in " + file + " again"), std::string::npos);
  EXPECT_NE(tarv::test::ReadFile(file).find("\"subject\":\"web1\""), std::string::npos);
}

// alerts.json is read under its lock file: while another process holds the
// lock, the alerts wait; once it lets go, they are read.
TEST_F(AlertStatusTest, TheAlertsFileIsReadUnderItsLock) {
  auto other = std::make_unique<platform::FileLock>();
  ASSERT_TRUE(other->Acquire(store_ + "/alerts.json.lock"));
  std::atomic<bool> configured{false};
  std::thread configure([&] {
    ConfigureAlerts(AlertOptions{}, store_);
    configured = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(configured.load());
  other.reset();
  configure.join();
  EXPECT_TRUE(configured.load());
}

// A receiver that takes every connection and never answers.
class SilentReceiver {
 public:
  SilentReceiver() {
    std::string step;
    EXPECT_EQ(platform::ListenTcp4("127.0.0.1", 0, 16, listener_, step), 0) << step;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!platform::WaitReadable(listener_, 50)) continue;
        platform::Socket connection;
        std::string peer;
        if (platform::AcceptTcp(listener_, connection, peer) == 0) held_.push_back(std::move(connection));
      }
    });
  }
  ~SilentReceiver() {
    stop_ = true;
    thread_.join();
  }
  SilentReceiver(const SilentReceiver&) = delete;
  SilentReceiver& operator=(const SilentReceiver&) = delete;

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(platform::LocalPort(listener_)) + "/hook";
  }

 private:
  platform::Socket listener_;
  std::vector<platform::Socket> held_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <typename Done>
void WaitFor(Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(AlertStatusTest, AlertsOfAMachineThatLeftTheClusterResolve) {
  AlertOptions options;
  options.eventLog = false;
  ConfigureAlerts(options, store_);
  EvaluateAlerts({{"web9", 0, true, "web9:7788"}}, kNow);
  EXPECT_EQ(Status().Find("firing")->text, "1");
  // Neither in the agent table nor in the store any more.
  EvaluateAlerts({}, kNow + 60);
  const JsonValue status = Status();
  EXPECT_EQ(status.Find("firing")->text, "0");
  ASSERT_EQ(status.Find("alerts")->items.size(), 1u);
  EXPECT_EQ(status.Find("alerts")->items[0].Find("state")->text, "resolved");
}

TEST_F(AlertStatusTest, ASilentWebhookHoldsNeitherTheRoundNorTheStatus) {
  SilentReceiver receiver;
  AlertOptions options;
  options.eventLog = false;
  options.webhook = receiver.Url();
  ConfigureAlerts(options, store_);
  EvaluateAlerts({{"web1", 0, true, ""}}, kNow);
  // The round is over while the receiver still has the notice.
  EXPECT_EQ(WaitingAlertNotices(), 1u);
  EXPECT_EQ(Status().Find("firing")->text, "1");
}

// Five alerts at once beside a webhook that never answers: the event log has
// all five at once, the critical one first, while the webhook's queue holds
// them, the critical one at its head.
TEST_F(AlertStatusTest, AHangingWebhookHoldsNeitherTheEventLogNorSyslog) {
  SilentReceiver receiver;
  AlertOptions options;
  options.eventLog = true;
  options.webhook = receiver.Url();
  std::vector<AlertNotice> notices;
  for (const char* subject : {"web1", "web2", "web3", "web4", "web5"}) {
    notices.push_back({Make(subject, "firing", subject == std::string("web5") ? "critical" : "warning", kNow)});
  }
  QueueAlertNotices(notices, options);
  const std::string log = platform::EventLogFile("Application");
  auto entries = [&] {
    const std::string text = tarv::test::ReadFile(log);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  WaitFor([&] { return entries() == 5; });
  ASSERT_EQ(entries(), 5u);
  const std::string text = tarv::test::ReadFile(log);
  // The stand-in writes each entry's XML as a JSON string.
  EXPECT_LT(text.find("Level\\u003e2"), text.find("Level\\u003e3")) << text;
  // One webhook call is under way, four wait behind it.
  EXPECT_EQ(WaitingAlertNotices(), 5u);
}
}  // namespace
}  // namespace tarv::net::test
