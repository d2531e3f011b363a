/*
 * Calls the server's three handlers for agents (pushed summaries, heartbeats, context days)
 * directly with built requests, without a network, and checks the answer, the files left in the
 * store and the table of agents. The cluster state is global and guarded by ClusterLock(), so
 * settings are changed and rows read under that lock, while the handlers are called outside it.
 * Times are measured from kNow, the second at which the server's clock stands. Most refusals are
 * followed by a look at the store or the table, because a refused request must leave no trace
 * there.
 */
#include "cluster/ingest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "cluster/agent_table.h"
#include "context/context_document.h"
#include "context/context_files.h"
#include "core/json.h"
#include "platform/fault.h"
#include "platform/machine_name.h"
#include "tests/analysis/summary_expect.h"
#include "tests/cluster/cluster_fixture.h"
#include "tests/support/log_bytes.h"

namespace tarv::net::test {
namespace {

using tarv::test::ReadFile;

class IngestTest : public ClusterTest {
 protected:
  // Returns the rows by value, so the copy is complete before the guard releases the lock. A test
  // then compares a snapshot that later requests cannot change, and has to call again to see their
  // effect.
  std::vector<AgentStatus> Agents() {
    std::lock_guard<std::mutex> hold(ClusterLock());
    return Cluster().agents;
  }
  // Every file below the store.
  size_t StoredFiles() {
    // The callback ignores name and kind of file, so a half-written or temporary file left in the
    // store would raise the count as well and fail the tests that expect an exact number.
    size_t count = 0;
    WalkFiles(store_.path(), 4, [&](const std::string&, const platform::DirEntry&) { ++count; });
    return count;
  }
};

TEST_F(IngestTest, StoresTheSummaryAsSentWithTheAgentsTime) {
  const std::string bytes = SummaryOf("web01", "shop", "u_ex260301.log", 10, kNow + 30);
  HttpRequest request = Post(bytes);
  // 10000 seconds before kNow and different from the made-at time, so the file's time below shows
  // that the query parameter won over the time in the header.
  request.query["modified"] = "1799990000";
  const HttpResponse response = HandleIngest(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"stored":true,"machine":"web01"})");
  const std::string path = StorePath("web01/shop/u_ex260301.log.tarvsum");
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(FileModifiedUnix(path), 1799990000);

  const std::vector<AgentStatus> agents = Agents();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].mode, "push");
  EXPECT_EQ(agents[0].machine, "web01");
  EXPECT_EQ(agents[0].address, "");
  EXPECT_EQ(agents[0].lastContact, kNow);
  EXPECT_EQ(agents[0].summariesReceived, 1u);
  // A made-at time ahead of the server measures the agent's clock.
  EXPECT_TRUE(agents[0].skewKnown);
  // Made-at time minus server time: (kNow + 30) - kNow = 30. A summary cannot be made after it
  // arrives, so such a lead can only come from the clocks; an earlier made-at time may just be an
  // old summary.
  EXPECT_EQ(agents[0].clockSkewSeconds, 30);
}

TEST_F(IngestTest, WithoutModifiedTheMadeAtTimeIsTheLastWrite) {
  EXPECT_EQ(HandleIngest(Post(SummaryOf("web01", "", "a.log", 5, kNow - 500))).status, 200);
  // An empty site is the folder "_"; an earlier made-at time leaves the skew unknown.
  EXPECT_EQ(FileModifiedUnix(StorePath("web01/_/a.log.tarvsum")), kNow - 500);
  EXPECT_FALSE(Agents().at(0).skewKnown);
}

TEST_F(IngestTest, NamesFromTheWireStayInsideTheStore) {
  // Machine, site and file each try to climb out of their folder. The quote and the slashes become
  // underscores and the machine loses its trailing dots, giving web_01_; the site ".." has nothing
  // left and becomes "_" like an empty one. The file name keeps its dots, harmless once no slash
  // separates them. The answer still carries the machine as sent, with the quote escaped for JSON.
  const HttpResponse response = HandleIngest(Post(SummaryOf("web\"01/..", "..", "../../x.log")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"stored":true,"machine":"web\"01/.."})");
  EXPECT_EQ(ReadFile(StorePath("web_01_/_/.._.._x.log.tarvsum")).empty(), false);
  EXPECT_EQ(StoredFiles(), 1u);
}

TEST_F(IngestTest, RefusalsAnswerTheirStatusAndStoreNothing) {
  const std::string whole = SummaryOf("web01", "shop", "a.log");
  std::string version = whole;
  // Only this byte differs from a valid summary, so the answer summaryVersion cannot come from
  // other damage.
  version[8] = 9;  // the version follows the eight bytes of the magic
  struct Case {
    const char* what;
    HttpRequest request;
    int status;
    std::string body;
  };
  // Carries a complete, valid summary, so the method alone is the reason for the 405.
  HttpRequest get = Post(whole);
  get.method = "GET";
  // For a cut summary the reported byte equals the length that arrived, which is why the expected
  // text is computed from whole.size(). The text that is no summary is 14 bytes long yet is
  // reported at byte 8: reading stops right after the magic, not at the end of the input.
  const Case cases[] = {
      {"a probe", get, 405, R"({"error":"methodNotAllowed","detail":"POST a summary to /api/ingest"})"},
      {"no body", Post(""), 400, R"({"error":"summaryRequired"})"},
      // A damaged summary says where: a push cut short ends in the file's
      // last part.
      {"half a summary", Post(whole.substr(0, whole.size() / 2)), 400,
       R"({"error":"summaryInvalid","detail":"at byte )" + std::to_string(whole.size() / 2) + R"(, in the counters"})"},
      {"one byte short", Post(whole.substr(0, whole.size() - 1)), 400,
       R"({"error":"summaryInvalid","detail":"at byte )" + std::to_string(whole.size() - 1) +
           R"(, in the requests left out"})"},
      {"not a summary", Post("GET / HTTP/1.1"), 400,
       R"({"error":"summaryInvalid","detail":"at byte 8, in the header"})"},
      {"another version", Post(version), 400, R"({"error":"summaryVersion"})"},
      {"no machine", Post(SummaryOf("", "shop", "a.log")), 400, R"({"error":"summaryIncomplete"})"},
      {"no file", Post(SummaryOf("web01", "shop", "")), 400, R"({"error":"summaryIncomplete"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = HandleIngest(c.request);
    EXPECT_EQ(response.status, c.status) << c.what;
    EXPECT_EQ(response.body, c.body) << c.what;
  }
  EXPECT_EQ(StoredFiles(), 0u);
  // Some of the refused summaries name web01 and are readable up to a point; even so, a sender
  // gets a row only once its summary is accepted.
  EXPECT_TRUE(Agents().empty());
}

TEST_F(IngestTest, AModifiedTimeOutsideADayAroundTheStoresWindowIsRefused) {
  constexpr int64_t kDay = 86400;
  struct Case {
    int32_t keepDays;
    std::string modified;  // the query parameter; empty: none, the made-at time counts
    int64_t madeAt;
    bool stored;
  };
  // With keepDays 7 the accepted times run from kNow - 8 days to kNow + 1 day, both ends included;
  // one second further on either side is refused. With 30 the lower end moves to 31 days back, so
  // 20 days is accepted. With 0 there is no lower end but 1970 itself, so 1 passes and -1 does
  // not.
  const Case cases[] = {
      {7, "99999999999", kNow, false},
      {7, "-5", kNow, false},
      {7, std::to_string(kNow + kDay), kNow, true},
      {7, std::to_string(kNow + kDay + 1), kNow, false},
      {7, std::to_string(kNow - 8 * kDay), kNow, true},
      {7, std::to_string(kNow - 8 * kDay - 1), kNow, false},
      {7, "", kNow - 8 * kDay - 1, false},
      {7, "", kNow - 60, true},
      {30, std::to_string(kNow - 20 * kDay), kNow, true},
      {0, "1", kNow, true},  // nothing is pruned: any time since 1970
      {0, "-1", kNow, false},
  };
  for (const Case& c : cases) {
    {
      // The braces end the guard before HandleIngest is called; a std::mutex must not be locked
      // again by the thread that already holds it.
      std::lock_guard<std::mutex> hold(ClusterLock());
      Cluster().options.keepDays = c.keepDays;
    }
    // The modified time is part of the file name, so each accepted case leaves a file of its own.
    // The two cases without a parameter share a.log, but only one of them is accepted, which gives
    // the five files counted at the end.
    HttpRequest request = Post(SummaryOf("web01", "shop", "a" + c.modified + ".log", 10, c.madeAt));
    if (!c.modified.empty()) request.query["modified"] = c.modified;
    const HttpResponse response = HandleIngest(request);
    const std::string what = std::to_string(c.keepDays) + " days, modified " + c.modified;
    EXPECT_EQ(response.status, c.stored ? 200 : 400) << what;
    // Checks both directions: a refusal has to name summaryModified, and an accepted push must not
    // mention it.
    EXPECT_EQ(response.body.find("summaryModified") != std::string::npos, !c.stored) << what;
  }
  EXPECT_EQ(StoredFiles(), 5u);
}

// One agent cannot push another's days out of a site: a summary whose days
// lie more than a day after its made-at time, or made more than a day ahead
// of the server's clock (whatever modified time it comes with), is refused,
// and the honest summary beside it stays as it was.
TEST_F(IngestTest, DaysAfterTheMadeAtTimeOrAMadeAtTimeAheadAreRefused) {
  // Dates are yyyymmdd numbers, so adding years * 10000 changes the year alone: 20260301 with 4
  // years becomes 20300301. The site is left unset, which puts the files into the folder "_".
  auto summary = [](const std::string& machine, int years, int64_t madeAt) {
    Analysis a = tarv::test::MixedFileAnalysis(7, 200, 3, machine, true, 0);
    for (DayStats& day : a.days) day.date += static_cast<uint32_t>(years) * 10000;
    SummaryHeader header;
    header.machine = machine;
    header.fileName = "u_ex.log";
    header.madeAt = madeAt;
    std::string bytes;
    WriteSummary(a, tarv::test::WithLogBytes(), header, bytes);
    return bytes;
  };
  const std::string honest = summary("webA", 0, kNow - 60);
  ASSERT_EQ(HandleIngest(Post(honest)).status, 200);
  constexpr int64_t kDay = 86400;
  struct Case {
    const char* what;
    int years;  // the days moved ahead by so many years (from early 2026)
    int64_t madeAt;
    const char* modified;
    const char* error;
  } cases[] = {
      {"days a year after their made-at time", 4, kNow - 60, "", "summaryInvalid"},
      {"days a year after their made-at time, with a modified time", 4, kNow - 60, "1800000000", "summaryInvalid"},
      {"made ahead of the server's clock", 4, kNow + 4 * 365 * kDay, "1800000000", "summaryModified"},
      {"made a day and a second ahead", 0, kNow + kDay + 1, "1800000000", "summaryModified"},
      {"made a day ahead", 0, kNow + kDay, "1800000000", nullptr},
  };
  // The days of 2030 lie years after a made-at time in January 2027, so the first two cases fail
  // on their days. In the third the made-at time moves to January 2031, after those days, leaving
  // only its lead over the server's clock to refuse it. The modified time 1800000000 is kNow
  // itself, well inside the window, and must not excuse either fault. Exactly one day ahead is
  // still accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest request = Post(summary("webX", c.years, c.madeAt));
    if (*c.modified != 0) request.query["modified"] = c.modified;
    const HttpResponse response = HandleIngest(request);
    EXPECT_EQ(response.status, c.error == nullptr ? 200 : 400);
    if (c.error != nullptr) {
      EXPECT_NE(response.body.find(c.error), std::string::npos) << response.body;
    }
  }
  EXPECT_EQ(ReadFile(StorePath("webA/_/u_ex.log.tarvsum")), honest);
  // The honest summary of webA and the one accepted from webX; the four refused pushes add
  // nothing.
  EXPECT_EQ(StoredFiles(), 2u);
}

// A summary of more days than an agent keeps (its days kept and a year and a
// day on either side) is refused before its days are read, with the word of
// a summary that asks for more than its size justifies.
TEST_F(IngestTest, MoreDaysThanAnAgentKeepsAreRefused) {
  // The days run on without gaps from 2026-01-01, so even 375 of them end on 2027-01-10, before
  // the made-at time. The rule on days after that time therefore cannot be what refuses them.
  auto summary = [](int days) {
    Analysis a;
    for (int d = 0; d < days; ++d) {
      DayStats& day = a.days.emplace_back(CivilFromDays(DaysFromCivil(2026, 1, 1) + d));
      day.statusMinutes[0] = 1;
    }
    a.lines = static_cast<uint64_t>(days);
    SummaryHeader header;
    header.machine = "webX";
    // The number of days is in the name, so a wrongly accepted second summary would be a second
    // file rather than overwrite the first and leave the count at 1.
    header.fileName = "u_ex" + std::to_string(days) + ".log";
    header.madeAt = kNow - 60;
    std::string bytes;
    WriteSummary(a, tarv::test::WithLogBytes(), header, bytes);
    return bytes;
  };
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    Cluster().options.keepDays = 7;
  }
  // 7 days kept, 365 for the year and one on either side make 374, the largest number accepted;
  // one more is refused.
  EXPECT_EQ(HandleIngest(Post(summary(374))).status, 200);
  const HttpResponse refused = HandleIngest(Post(summary(375)));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":"summaryTooCostly","detail":"holds 375 days, more than an agent keeps"})");
  EXPECT_EQ(StoredFiles(), 1u);
}

TEST_F(IngestTest, AServerThatCollectsNothingSaysSo) {
  {
    std::lock_guard<std::mutex> hold(ClusterLock());
    // An empty store path is what marks a server that collects nothing. The two handlers answer
    // the same error word with different statuses, 503 and 400, while StoreSummary, called
    // directly, has to fail by itself and not write to a path built from nothing.
    Cluster().store.clear();
  }
  const HttpResponse ingest = HandleIngest(Post(SummaryOf("web01", "shop", "a.log")));
  EXPECT_EQ(ingest.status, 503);
  EXPECT_EQ(ingest.body, R"({"error":"notACluster","detail":"this Tarv does not collect summaries"})");
  const HttpResponse context = HandleAgentContext(Post("{}"));
  EXPECT_EQ(context.status, 400);
  EXPECT_EQ(context.body, R"({"error":"notACluster"})");
  SummaryHeader header;
  std::string error;
  EXPECT_FALSE(StoreSummary(SummaryOf("web01", "shop", "a.log"), 0, "", header, error));
  EXPECT_EQ(error, "cannotWrite");
}

// A store with no room left refuses a push with 507 and a sentence, and the
// console hears it once, and once again when the store takes summaries.
TEST_F(IngestTest, AFullStoreIsSaidOnceAndAnswered507) {
  testing::internal::CaptureStderr();
  // The write fault is set before each of the two pushes that have to fail and cleared before the
  // third, so the disk appears full and then has room again.
  platform::InjectFault(platform::FaultPoint::Write, 0, ENOSPC);
  const HttpResponse first = HandleIngest(Post(SummaryOf("web01", "shop", "a.log")));
  platform::InjectFault(platform::FaultPoint::Write, 0, ENOSPC);
  const HttpResponse second = HandleIngest(Post(SummaryOf("web01", "shop", "b.log")));
  platform::ClearFaults();
  // Sends the summary refused first once more, as the 507 answer says an agent does.
  const HttpResponse taken = HandleIngest(Post(SummaryOf("web01", "shop", "a.log")));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.status, 507);
  EXPECT_EQ(second.status, 507);
  EXPECT_EQ(first.body, R"({"error":"storeFull","detail":"the server's store is full; the agent keeps the summary )"
                        R"(and sends it again once space is freed"})");
  EXPECT_EQ(taken.status, 200);
  // Two refusals but one line about the full store, then one line when a push succeeds. The whole
  // output is compared, so a message repeated for each push would fail here.
  EXPECT_EQ(said, "Tarv: the store " + Cluster().store +
                      " is full: pushed summaries are refused (HTTP 507) until space is freed\n"
                      "Tarv: the store " + Cluster().store + " takes pushed summaries again\n");
}

TEST_F(IngestTest, AnUnwritableStoreIsCannotWrite) {
  // A plain file occupies the name of the machine's folder, so the folder cannot be created. This
  // failure has nothing to do with space and must answer 500, not the 507 of a full store.
  tarv::test::WriteFile(StorePath("web01"), "a file where the machine folder goes");
  const HttpResponse response = HandleIngest(Post(SummaryOf("web01", "shop", "a.log")));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, R"({"error":"cannotWrite"})");
  EXPECT_TRUE(Agents().empty());
}

TEST_F(IngestTest, AnAgentKeyDeliversOnlyForItsOwnMachine) {
  // Ties the key to webA. Pushes, heartbeats and contexts that name another machine must then be
  // refused with 401, although the key itself is valid.
  IssueAgentKey("KEY-OF-A", "webA");
  const std::string ofB = SummaryOf("webB", "shop", "a.log");
  HttpResponse response = HandleIngest(Post(ofB, "KEY-OF-A"));
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, R"({"error":"badToken"})");
  EXPECT_EQ(StoredFiles(), 0u);
  // The key in the query counts like the header.
  HttpRequest byQuery = Post(ofB, "");
  byQuery.query["token"] = "KEY-OF-A";
  EXPECT_EQ(HandleIngest(byQuery).status, 401);

  EXPECT_EQ(HandleIngest(Post(ofB)).status, 200);  // the server's own key
  EXPECT_EQ(HandleIngest(Post(SummaryOf("webA", "shop", "a.log"), "KEY-OF-A")).status, 200);
  EXPECT_EQ(StoredFiles(), 2u);

  const std::string status = R"({"machine":"webB","version":"9"})";
  EXPECT_EQ(HandleAgentHeartbeat(Post(status, "KEY-OF-A")).status, 401);
  const std::vector<AgentStatus> agents = Agents();
  ASSERT_EQ(agents.size(), 2u);
  // The refused heartbeat claimed version 9; finding it in this row would mean that the status was
  // recorded before the key was checked.
  EXPECT_EQ(agents[0].version, "");

  const HttpResponse context = HandleAgentContext(
      Post(R"({"kind":"tarvContext","version":1,"machine":"webB","day":"2026-12-15"})", "KEY-OF-A"));
  EXPECT_EQ(context.status, 401);
  EXPECT_EQ(context.body, R"({"error":"badToken"})");
}

TEST_F(IngestTest, OnlyAgentsGetARowAndARevokedAgentsRowGoes) {
  // What reaches the server under its own name, with its own key, is no
  // agent that could fall silent; the summary is stored all the same.
  const std::string self = platform::MachineName();
  EXPECT_EQ(HandleIngest(Post(SummaryOf(self, "shop", "a.log"))).status, 200);
  // The same name with a dot at its end still has to count as the server's own, or the server
  // would get a row as its own agent.
  EXPECT_EQ(HandleAgentHeartbeat(Post(R"({"machine":")" + self + R"(."})")).status, 200);
  EXPECT_EQ(StoredFiles(), 1u);
  EXPECT_TRUE(Agents().empty());

  IssueAgentKey("KEY-OF-R", "webR");
  EXPECT_EQ(HandleAgentHeartbeat(Post(R"({"machine":"webR"})", "KEY-OF-R")).status, 200);
  EXPECT_EQ(HandleIngest(Post(SummaryOf("webS", "shop", "a.log"))).status, 200);
  // No key has been revoked yet, so both rows must survive: webR has its key, and webS, which has
  // none, came with the server's.
  DropRevokedAgents();
  ASSERT_EQ(Agents().size(), 2u);
  // webR's key is revoked: its row goes; webS pushed with the server's key.
  KeyStore store;
  std::string error;
  ASSERT_TRUE(LoadKeyStore(store));
  // Revokes the key by editing the saved key store, without telling the running cluster. Asking
  // for the status document afterwards has to be enough to notice it and remove the row from the
  // table too, not just from the text.
  std::erase_if(store.agents, [](const AgentKey& entry) { return entry.machine == "webR"; });
  ASSERT_TRUE(SaveKeyStore(store, error)) << error;
  const std::string document = AgentsStatusJson();
  EXPECT_EQ(document.find("webR"), std::string::npos) << document;
  const std::vector<AgentStatus> agents = Agents();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].machine, "webS");
}

TEST_F(IngestTest, SendersAtOnceAreEachCounted) {
  constexpr int kSenders = 8;
  constexpr int kEach = 5;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // Copies s, because the loop goes on changing its own while the threads run. Senders 0 and 4
    // both speak for web0, 1 and 5 for web1 and so on, so two threads compete for each row.
    senders.emplace_back([s] {
      for (int n = 0; n < kEach; ++n) {
        const std::string machine = "web" + std::to_string(s % 4);
        EXPECT_EQ(HandleIngest(Post(SummaryOf(machine, "shop", std::to_string(s) + "-" + std::to_string(n))))
                      .status,
                  200);
        EXPECT_EQ(HandleAgentHeartbeat(Post(R"({"machine":")" + machine + R"("})")).status, 200);
      }
    });
  }
  // All threads must have ended before the rows are read, and a std::thread destroyed while still
  // joinable ends the program.
  for (std::thread& sender : senders) sender.join();
  const std::vector<AgentStatus> agents = Agents();
  ASSERT_EQ(agents.size(), 4u);
  // Two senders with 5 pushes each make 10 per machine; the heartbeats sent in between must
  // neither add to the count nor reset it. File names hold sender and number, so all 8 * 5 = 40
  // files are distinct.
  for (const AgentStatus& agent : agents) EXPECT_EQ(agent.summariesReceived, 2u * kEach) << agent.machine;
  EXPECT_EQ(StoredFiles(), size_t{kSenders * kEach});
}

TEST_F(IngestTest, AHeartbeatRecordsWhatTheAgentSays) {
  IssueAgentKey("KEY-OF-A", "webA");
  HttpResponse response = HandleAgentHeartbeat(Post(
      R"({"machine":"webA","version":"1.2","intervalSeconds":300.9,"timeUnix":1800000120,"push":{"error":"http500"},"extra":[1]})",
      "KEY-OF-A"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  AgentStatus agent = Agents().at(0);
  EXPECT_EQ(agent.mode, "push");
  EXPECT_EQ(agent.version, "1.2");
  // 300.9 loses its fraction and is not rounded up. The skew below is 1800000120 - 1800000000 =
  // 120, and the unknown member "extra" is ignored.
  EXPECT_EQ(agent.intervalSeconds, 300);
  EXPECT_EQ(agent.clockSkewSeconds, 120);
  EXPECT_TRUE(agent.skewKnown);
  EXPECT_EQ(agent.error, "http500");
  EXPECT_EQ(agent.lastContact, kNow);

  // Absent members keep their values, except the push error, which clears.
  platform::SetClockForTesting((kNow + 10) * 1000);
  // The clock now stands ten seconds later, so lastContact shows that even a heartbeat with
  // nothing but a name counts as contact.
  EXPECT_EQ(HandleAgentHeartbeat(Post(R"({"machine":"webA"})")).status, 200);
  agent = Agents().at(0);
  EXPECT_EQ(agent.version, "1.2");
  EXPECT_EQ(agent.intervalSeconds, 300);
  EXPECT_EQ(agent.clockSkewSeconds, 120);
  EXPECT_EQ(agent.error, "");
  EXPECT_EQ(agent.lastContact, kNow + 10);

  // Values of the wrong kind count as empty or 0; huge numbers saturate.
  EXPECT_EQ(HandleAgentHeartbeat(
                Post(R"({"machine":"webA","version":7,"intervalSeconds":"x","timeUnix":1e300,"push":"no"})"))
                .status,
            200);
  agent = Agents().at(0);
  EXPECT_EQ(agent.version, "");
  EXPECT_EQ(agent.intervalSeconds, 0);
  // Converting 1e300 directly to a 64-bit integer is undefined in C++, so it has to be limited
  // first. Only the sign is checked, which leaves the exact limit open.
  EXPECT_GT(agent.clockSkewSeconds, 0);
  EXPECT_EQ(Agents().size(), 1u);
}

// A pushing agent's heartbeat lists its summaries: those it dropped (taken
// over by another summary of the same lines) go from the server too; those
// older than the agent keeps, and other machines', stay.
TEST_F(IngestTest, AHeartbeatDropsTheSummariesTheAgentNoLongerLists) {
  struct Stored {
    const char* machine;
    const char* file;
    int64_t modified;
  };
  const Stored stored[] = {{"web01", "access.log", kNow - 60},
                           {"web01", "access.log.1", kNow - 3600},
                           {"web01", "access.log.9", kNow - 8 * 86400},
                           {"web02", "access.log.1", kNow - 3600}};
  // A fragment without its braces, to be spliced into the heartbeats below. It names
  // access.log.1.gz but not access.log.1: names count exactly, so the latter is one the agent has
  // dropped.
  const std::string list = R"("summaries":[{"site":"shop","file":"access.log"},{"site":"shop","file":"access.log.1.gz"}])";
  struct Case {
    const char* what;
    std::string heartbeat;
    std::vector<bool> kept;
  };
  // With 7 days kept, access.log.1 is an hour old and unlisted, so it goes; access.log.9 is
  // unlisted too, but at eight days it may just have aged out at the agent, so it stays. With 0
  // the agent keeps everything, age explains nothing and both go. A missing keepDays is not taken
  // as 0: nothing is removed.
  const Case cases[] = {
      {"no list", R"({"machine":"web01","keepDays":7})", {true, true, true, true}},
      {"no keepDays", R"({"machine":"web01",)" + list + "}", {true, true, true, true}},
      {"keeps 7 days", R"({"machine":"web01","keepDays":7,)" + list + "}", {true, false, true, true}},
      {"keeps all", R"({"machine":"web01","keepDays":0,)" + list + "}", {true, false, false, true}},
  };
  for (const Case& c : cases) {
    // Pushes all four again for each case, since the case before may have removed some.
    for (const Stored& summary : stored) {
      HttpRequest request = Post(SummaryOf(summary.machine, "shop", summary.file));
      request.query["modified"] = std::to_string(summary.modified);
      ASSERT_EQ(HandleIngest(request).status, 200);
    }
    EXPECT_EQ(HandleAgentHeartbeat(Post(c.heartbeat)).status, 200) << c.what;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const std::string path =
          StorePath(std::string(stored[i].machine) + "/shop/" + stored[i].file + ".tarvsum");
      // A modified time of 0 stands for a file that is not there; the times pushed above are all
      // far from 0. The entries of kept follow the order of stored.
      EXPECT_EQ(FileModifiedUnix(path) != 0, c.kept[i]) << c.what << ": " << path;
    }
  }
}

TEST_F(IngestTest, AHeartbeatThatIsNoStatusIsRefused) {
  struct Case {
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"[1]", R"({"error":"notAnAgentStatus"})"},
      {R"({"machine":""})", R"({"error":"notAnAgentStatus"})"},
      {R"({"machine":7})", R"({"error":"notAnAgentStatus"})"},
      {R"({"version":"1"})", R"({"error":"notAnAgentStatus"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = HandleAgentHeartbeat(Post(c.body));
    EXPECT_EQ(response.status, 400) << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
  }
  // The comma before the closing brace makes this invalid JSON. Unlike the cases above, the answer
  // then has a detail with the position, of which only the words " at byte " are checked.
  const HttpResponse broken = HandleAgentHeartbeat(Post(R"({"machine":"a",})"));
  EXPECT_EQ(broken.status, 400);
  JsonValue body;
  std::string error;
  ASSERT_TRUE(ParseJson(broken.body, body, error, false));
  EXPECT_EQ(JsonValue::StringOr(body.Find("error")), "notAnAgentStatus");
  EXPECT_NE(JsonValue::StringOr(body.Find("detail")).find(" at byte "), std::string::npos);

  HttpRequest get = Post(R"({"machine":"a"})");
  get.method = "GET";
  EXPECT_EQ(HandleAgentHeartbeat(get).body,
            R"({"error":"methodNotAllowed","detail":"POST the status of an agent"})");
  // Two of the refused requests name machine "a"; neither may leave a row for it.
  EXPECT_TRUE(Agents().empty());
}

TEST_F(IngestTest, AContextThatIsNoDocumentIsRefused) {
  HttpRequest get = Post("{}");
  get.method = "GET";
  EXPECT_EQ(HandleAgentContext(get).body,
            R"({"error":"methodNotAllowed","detail":"POST the context of a day"})");
  // The last body is valid JSON and names a machine, but is still no context document; all three
  // get the same answer.
  for (const char* body : {"", "not json", R"({"machine":"web01"})"}) {
    const HttpResponse response = HandleAgentContext(Post(body));
    EXPECT_EQ(response.status, 400) << body;
    EXPECT_EQ(response.body, R"({"error":"notAContext"})") << body;
  }
}

// Runs where the context documents are built in.
TEST_F(IngestTest, AContextDayIsStoredUnderItsMachine) {
  ServerContext context;
  context.day = "2027-01-15";
  context.updated = kNow;
  const std::string document = WriteContextJson("webA", context);
  // WriteContextJson returns an empty string in a build without the context documents, so the test
  // is skipped there rather than failed.
  if (document.empty()) GTEST_SKIP() << "the context documents are not built in";
  IssueAgentKey("KEY-OF-A", "webA");
  const HttpResponse response = HandleAgentContext(Post(document, "KEY-OF-A"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"stored":true})");
  EXPECT_FALSE(ReadFile(StorePath("webA/_context/context-20270115.json")).empty());
  EXPECT_EQ(HandleAgentContext(Post(WriteContextJson("webB", context), "KEY-OF-A")).status, 401);

  // A document past the size of a damaged or crafted one is refused before
  // it is read, even from its own machine's key.
  context.day = "2027-01-16";
  // Uses the next day, so that the file stored for the 15th cannot be mistaken for this one.
  std::string large = WriteContextJson("webA", context);
  // Blanks before the last character are legal JSON whitespace, so the document stays well formed
  // and only its size, now more than kMaxContextFileBytes, can be the reason for the refusal.
  large.insert(large.size() - 1, kMaxContextFileBytes, ' ');
  const HttpResponse refused = HandleAgentContext(Post(large, "KEY-OF-A"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":"notAContext"})");
  EXPECT_TRUE(ReadFile(StorePath("webA/_context/context-20270116.json")).empty());
}

}  // namespace
}  // namespace tarv::net::test
