// Advice on server errors, failing URLs, gateway timeouts, broken links, error
// concentration and HTTP.sys rejections.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "logs/httperr/httperr.h"
#include "tests/report/advice/advice_rules_fixture.h"

namespace tarv {
namespace {

using test::AdviceBuild;
using test::Describe;
using test::Put;

using Case = test::AdviceCase;

using test::CheckAdviceCases;

// Sets the three line totals to one number and the three 5xx totals to another, so that a rule
// sees the same share whichever pair it divides.
void Lines(AdviceBuild& b, uint64_t valid, uint64_t serverErrors) {
  b.ctx.validLines = b.ctx.tableLines = b.ctx.dayTableLines = valid;
  b.ctx.statusClassTotals[5] = b.ctx.tableStatusClassTotals[5] = b.ctx.dayTableStatusClassTotals[5] = serverErrors;
}

// Two limits have to be met: 100 lines, which 99 failing ones miss, and a share of 0.01, which 9
// of 1000 misses with 0.009. From 0.05 on the advice turns critical, with 4 and 5 of 100 on either
// side of that step. The expected text gives chapter and analysis, then the severity, then the
// values in order; "none" means that the rule gave no advice.
TEST(ServerErrorRate, FiresFromOnePercentOfAHundredLines) {
  CheckAdviceCases("errors.serverErrorRate",
                   {{"99 lines all 5xx", [](AdviceBuild& b) { Lines(b, 99, 99); }, "none"},
                    {"1 of 100", [](AdviceBuild& b) { Lines(b, 100, 1); },
                     "errors/statusCodes warning* errors5xx=1 requests=100 share=0.01"},
                    {"4 of 100", [](AdviceBuild& b) { Lines(b, 100, 4); },
                     "errors/statusCodes warning* errors5xx=4 requests=100 share=0.04"},
                    {"5 of 100", [](AdviceBuild& b) { Lines(b, 100, 5); },
                     "errors/statusCodes critical* errors5xx=5 requests=100 share=0.05"},
                    {"9 of 1000", [](AdviceBuild& b) { Lines(b, 1000, 9); }, "none"}});
}

// An endpoint with `errors` server errors out of `requests`, its counts of
// statuses 500 to 511 given from 500 on.
EndpointStats& Failing(AdviceBuild& b, const char* url, uint64_t errors, uint64_t requests,
                       std::vector<uint32_t> codes = {}) {
  EndpointStats& e = Put(b.A().endpoints, url);
  e.classes[5] = errors;
  e.requests = requests;
  // codes may hold at most the 12 statuses from 500 to 511. Its sum need not equal errors: what is
  // missing stands for 5xx statuses without a counter of their own.
  for (size_t i = 0; i < codes.size(); ++i) e.code5xx[i] = codes[i];
  return e;
}

TEST(FailingUrl, TakesEndpointsWithFiftyErrorsAndATenth) {
  CheckAdviceCases(
      "errors.failingUrl",
      {{"49 of 100", [](AdviceBuild& b) { Failing(b, "/a", 49, 100, {49}); }, "none"},
       {"50 of 501", [](AdviceBuild& b) { Failing(b, "/a", 50, 501, {50}); }, "none"},
       {"50 of 500, mostly 502",
        [](AdviceBuild& b) {
          // Index 0 is 500 and index 2 is 502, so 30 against 20 makes 502 the status that is
          // named.
          Failing(b, "/a", 50, 500, {20, 0, 30});
        },
        "errors/perUrl warning* url=\"/a\" errors5xx=50 requests=500 share=0.1 urls=1 status=502"},
       {"codes above 511 only", [](AdviceBuild& b) { Failing(b, "/a", 50, 500); },
        "errors/perUrl warning* url=\"/a\" errors5xx=50 requests=500 share=0.1 urls=1 status=\"5xx\""},
       {"equal counts give the lowest code",
        [](AdviceBuild& b) {
          // 503 and 504 have 25 each, and the lower code wins.
          Failing(b, "/a", 50, 60, {0, 0, 0, 25, 25});
        },
        "errors/perUrl warning* url=\"/a\" errors5xx=50 requests=60 share=0.8333333333333334 urls=1 "
        "status=503"},
       {"most errors first, all counted",
        [](AdviceBuild& b) {
          // /c is named for its 60 errors although /a and /b fail on 100 % of their requests: the
          // count ranks, not the share. urls=3 covers these three; /quiet has just 10 errors and
          // is not counted.
          Failing(b, "/b", 50, 50, {50});
          Failing(b, "/c", 60, 100, {0, 60});
          Failing(b, "/a", 50, 50, {50});
          Failing(b, "/quiet", 10, 10, {10});
        },
        "errors/perUrl warning* url=\"/c\" errors5xx=60 requests=100 share=0.6 urls=3 status=501"}});
}

// Adds a status combination as the analysis keys it.
void Combo(AdviceBuild& b, int32_t status, int32_t substatus, int32_t win32, uint64_t requests,
           uint64_t timeSum, uint64_t timeCount) {
  // The key has to be packed exactly as the rule unpacks it, lowest byte first, or the combination
  // would be read as another status.
  const uint64_t key = StatusKey(status, substatus, win32);
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(key >> (8 * i));
  StatusComboStats& s = Put(b.A().statusCombos, bytes);
  // Adds instead of assigning, so calling it again with the same three codes raises the one entry.
  s.requests += requests;
  s.timeTakenSum += timeSum;
  s.timeTakenCount += timeCount;
}

TEST(GatewayTimeout, TenAnswersWithTheirTimeAndUrlWhenKnown) {
  CheckAdviceCases("errors.gatewayTimeout",
                   {{"9", [](AdviceBuild& b) { b.A().statusCounts[504] = 9; }, "none"},
                    {"10, nothing else known", [](AdviceBuild& b) { b.A().statusCounts[504] = 10; },
                     "errors/statusCodes warning* requests=10"},
                    {"average over every 504 combination, not 500",
                     [](AdviceBuild& b) {
                       // The count of 12 comes from statusCounts, the average from the
                       // combinations: (1000 + 501) / (3 + 1) = 375.25, shown as 375. Dividing by
                       // the 12 requests instead of the 4 timed ones would give 125, and letting
                       // in the 500 would raise it far above 375.
                       b.A().statusCounts[504] = 12;
                       Combo(b, 504, -1, -1, 8, 1000, 3);
                       Combo(b, 504, 1, -1, 4, 501, 1);
                       Combo(b, 500, -1, -1, 5, 99999, 5);
                     },
                     "errors/statusCodes warning* requests=12 avgMs=375"},
                    {"combinations without times give no average",
                     [](AdviceBuild& b) {
                       // The combination is there but has no timed request. The average is left
                       // out then, as its divisor would be 0.
                       b.A().statusCounts[504] = 10;
                       Combo(b, 504, -1, -1, 10, 0, 0);
                     },
                     "errors/statusCodes warning* requests=10"},
                    {"the URL with the most 504s, first by name on ties",
                     [](AdviceBuild& b) {
                       // /x and /y tie at three 504s, and /x wins by name although it was added
                       // later. The nine errors of /z are 500s and do not count here.
                       b.A().statusCounts[504] = 10;
                       Failing(b, "/y", 3, 3, {0, 0, 0, 0, 3});
                       Failing(b, "/x", 3, 3, {0, 0, 0, 0, 3});
                       Failing(b, "/z", 9, 9, {9});
                     },
                     "errors/statusCodes warning* requests=10 url=\"/x\" urlRequests=3"}});
}

TEST(BrokenLinks, CountsLinksAndTheirRequests) {
  CheckAdviceCases("errors.brokenLinks", {{"none", [](AdviceBuild&) {}, "none"},
                                          {"two links",
                                           [](AdviceBuild& b) {
                                             // An entry is one link and its value the requests
                                             // that followed it: 2 links, 2 + 3 = 5 requests.
                                             Put(b.A().brokenLinks, "a -> /x") = 2;
                                             Put(b.A().brokenLinks, "b -> /y") = 3;
                                           },
                                           "errors/brokenLinks info links=2 requests=5"}});
}

// Client rows over stats the build keeps alive.
struct Clients {
  // The rows hold pointers into this vector. It has to be complete before Fill is called, must not
  // grow afterwards and has to outlive the run of the rule.
  std::vector<ClientStats> stats;
  // Pairs names with stats by index, so there must not be more names than stats.
  void Fill(AdviceBuild& b, const std::vector<const char*>& names) {
    for (size_t i = 0; i < names.size(); ++i)
      b.ctx.clients.push_back(ClientRow{names[i], &stats[i], nullptr, {}});
  }
};

TEST(ConcentratedClient, OneClientWithHalfOfAHundredErrors) {
  struct Row {
    uint64_t clientErrors;
    uint64_t serverErrors;
  };
  struct ClientCase {
    const char* name;
    uint64_t total4xx, total5xx;
    std::vector<Row> rows;
    std::string expected;
  };
  // A client's errors are its 4xx and 5xx together, measured against both totals together. c1 with
  // 30 + 20 = 50 of 100 is just enough and 49 is not, while 60 + 39 fails because all errors
  // together are 99, one short of the 100 needed. In the last case c0 and c1 both have 60, and the
  // earlier row is named.
  const std::vector<ClientCase> cases = {
      {"99 errors", 49, 50, {{60, 39}}, "none"},
      {"half of 100",
       60,
       40,
       {{10, 10}, {30, 20}},
       "errors/concentration info client=\"c1\" errors=50 share=0.5"},
      {"just under half", 60, 40, {{30, 19}}, "none"},
      {"first of equal clients",
       100,
       0,
       {{60, 0}, {40, 20}, {10, 0}},
       "errors/concentration info client=\"c0\" errors=60 share=0.6"},
  };
  for (const ClientCase& c : cases) {
    AdviceBuild b;
    b.ctx.statusClassTotals[4] = b.ctx.tableStatusClassTotals[4] = b.ctx.dayTableStatusClassTotals[4] = c.total4xx;
    b.ctx.statusClassTotals[5] = b.ctx.tableStatusClassTotals[5] = b.ctx.dayTableStatusClassTotals[5] = c.total5xx;
    Clients clients;
    std::vector<const char*> names;
    // Three names are enough for the cases above; a case with more rows would read past the end.
    static const char* const kNames[] = {"c0", "c1", "c2"};
    for (size_t i = 0; i < c.rows.size(); ++i) {
      ClientStats s;
      s.clientErrors = static_cast<uint32_t>(c.rows[i].clientErrors);
      s.serverErrors = static_cast<uint32_t>(c.rows[i].serverErrors);
      clients.stats.push_back(s);
      names.push_back(kNames[i]);
    }
    // Called after the loop because push_back may move the stats, which would leave earlier rows
    // pointing at freed memory.
    clients.Fill(b, names);
    EXPECT_EQ(Describe(b.Run("errors.concentratedClient")), c.expected) << c.name;
  }
}

TEST(OneAgent, ANonBrowserAgentWithHalfTheServerErrors) {
  struct Agent {
    const char* text;
    UserAgentKind kind;
    const char* name;
    uint64_t serverErrors;
    uint64_t requests;
  };
  struct AgentCase {
    const char* name;
    uint64_t total5xx;
    std::vector<Agent> agents;
    std::string expected;
  };
  // Browsers are passed over even if they account for all errors, as in the second case, where
  // curl/8 with 10 of 20 is named instead. An agent needs 10 errors and half of the total: 10 of
  // 21 misses the share, and 9 of 10 misses the count. An agent with a known name is sent to the
  // bots analysis and its name is added; one without goes to the concentration analysis and
  // carries just its text.
  const std::vector<AgentCase> cases = {
      {"9 server errors", 9, {{"curl/8", UserAgentKind::Tool, "curl", 9, 9}}, "none"},
      {"named bot",
       20,
       {{"Mozilla/5.0 Chrome", UserAgentKind::Browser, "", 20, 100},
        {"curl/8", UserAgentKind::Tool, "curl", 10, 40},
        {"wget", UserAgentKind::Tool, "wget", 10, 10}},
       "clients/bots info agent=\"curl/8\" name=\"curl\" errors5xx=10 requests=40 share=0.5"},
      {"unnamed agent",
       10,
       {{"odd-client", UserAgentKind::Other, "", 10, 12}},
       "errors/concentration info agent=\"odd-client\" errors5xx=10 requests=12 share=1.0"},
      {"under half", 21, {{"curl/8", UserAgentKind::Tool, "curl", 10, 40}}, "none"},
      {"half but fewer than 10", 10, {{"curl/8", UserAgentKind::Tool, "curl", 9, 9}}, "none"},
      {"only browsers", 20, {{"Mozilla/5.0 Chrome", UserAgentKind::Browser, "", 20, 100}}, "none"},
  };
  for (const AgentCase& c : cases) {
    AdviceBuild b;
    b.ctx.statusClassTotals[5] = b.ctx.tableStatusClassTotals[5] = b.ctx.dayTableStatusClassTotals[5] = c.total5xx;
    // Sized once before the loop, so that the addresses stored in the rows stay valid while more
    // are added.
    std::vector<UserAgentStats> stats(c.agents.size());
    for (size_t i = 0; i < c.agents.size(); ++i) {
      stats[i].serverErrors = c.agents[i].serverErrors;
      stats[i].requests = c.agents[i].requests;
      UserAgentClass cls;
      cls.kind = c.agents[i].kind;
      cls.name = c.agents[i].name;
      b.ctx.userAgents.push_back(UserAgentRow{c.agents[i].text, &stats[i], cls});
    }
    EXPECT_EQ(Describe(b.Run("errors.oneAgent")), c.expected) << c.name;
  }
}

// HTTP.sys lines as a log without s-queuename writes them.
void HttpErrLines(AdviceBuild& b, const char* reason, int count, const char* time = "10:00:00",
                  const char* client = "10.0.0.5") {
  // Columns and day cache are shared by the lines of one call, as for lines of one log, and start
  // afresh with the next call.
  HttpErrColumns columns;
  HttpErrDayCache cache;
  // The text goes through the real parser instead of setting counters, so the reason's count,
  // category and times are filled together. The reason is the last field and no queue name
  // follows, which is why the expected advice shows the queue as "-".
  const std::string line =
      std::string("2026-01-31 ") + time + " " + client + " 50000 10.0.0.1 80 HTTP/1.1 GET /x 503 - " + reason;
  for (int i = 0; i < count; ++i) ParseHttpErrLine(line, columns, b.A().httpErr, cache);
}

// The HTTP.sys rules count the window's lines, which preparing the context
// takes from the analysis.
void CheckHttpSysCases(const char* code, std::vector<Case> cases) {
  for (Case& c : cases) {
    // The original function is moved into the new closure. Capturing c by reference instead would
    // make the wrapper call itself once it has been assigned to c.set.
    c.set = [set = std::move(c.set)](AdviceBuild& b) {
      set(b);
      // Has to come after the case has filled the analysis: lines added later would be missing
      // from the context's counts.
      b.Prepare();
    };
  }
  CheckAdviceCases(code, cases);
}

TEST(HttpSysServiceUnavailable, ReasonFirstSeenAndQueue) {
  // The warning starts with the first line and turns critical at 1000, which the cases with 999
  // and 1000 lines pin down. Reason and first time are left out when lines were counted but no
  // reason is known, while the queue is still given as "-".
  CheckHttpSysCases(
      "errors.httpSysServiceUnavailable",
      {{"none", [](AdviceBuild&) {}, "none"},
       {"150 lines without a queue name", [](AdviceBuild& b) { HttpErrLines(b, "QueueFull", 150); },
        "errors/httpSysRejections warning* requests=150 reason=\"QueueFull\" "
        "firstSeen=\"2026-01-31T10:00:00Z\" queue=\"-\""},
       {"999 lines", [](AdviceBuild& b) { HttpErrLines(b, "QueueFull", 999); },
        "errors/httpSysRejections warning* requests=999 reason=\"QueueFull\" "
        "firstSeen=\"2026-01-31T10:00:00Z\" queue=\"-\""},
       {"1000 lines", [](AdviceBuild& b) { HttpErrLines(b, "QueueFull", 1000); },
        "errors/httpSysRejections critical* requests=1000 reason=\"QueueFull\" "
        "firstSeen=\"2026-01-31T10:00:00Z\" queue=\"-\""},
       {"most frequent reason and busiest queue",
        [](AdviceBuild& b) {
          // firstSeen belongs to the reason that is named: QueueFull wins with 3 against 2, so the
          // time is its 11:30 and not the earlier 09:00 of AppOffline.
          HttpErrLines(b, "AppOffline", 2, "09:00:00");
          HttpErrLines(b, "QueueFull", 3, "11:30:00");
          b.A().httpErr.byCategory[kHttpErrServiceUnavailable] = 5;
          // The queue is chosen by its unavailable lines alone, so poolA wins with 3 and the nine
          // abandoned lines of poolC do not matter.
          Put(b.A().httpErr.queues, "poolB").byCategory[kHttpErrServiceUnavailable] = 2;
          Put(b.A().httpErr.queues, "poolA").byCategory[kHttpErrServiceUnavailable] = 3;
          Put(b.A().httpErr.queues, "poolC").byCategory[kHttpErrAbandoned] = 9;
        },
        "errors/httpSysRejections warning* requests=5 reason=\"QueueFull\" "
        "firstSeen=\"2026-01-31T11:30:00Z\" queue=\"poolA\""},
       {"counted without a known reason",
        [](AdviceBuild& b) { b.A().httpErr.byCategory[kHttpErrServiceUnavailable] = 1; },
        "errors/httpSysRejections warning* requests=1 queue=\"-\""},
       {"1000 lines, 10 of them cut by a window",
        [](AdviceBuild& b) {
          // Lines cut by the window are subtracted before the severity is chosen: 1000 - 10 = 990
          // is a warning again. Reason and time still come from the tables of the whole file.
          HttpErrLines(b, "QueueFull", 1000);
          b.A().httpErr.cutByCategory[kHttpErrServiceUnavailable] = 10;
        },
        "errors/httpSysRejections warning* requests=990 reason=\"QueueFull\" "
        "firstSeen=\"2026-01-31T10:00:00Z\" queue=\"-\""},
       {"every line cut", [](AdviceBuild& b) {
          // 5 - 5 = 0 lines are left, so there is no advice although the reason table still has
          // its entry.
          HttpErrLines(b, "QueueFull", 5);
          b.A().httpErr.cutByCategory[kHttpErrServiceUnavailable] = 5;
        },
        "none"}});
}

TEST(AppPoolAbandoned, QueueAndTheLastAbandonSeen) {
  CheckHttpSysCases(
      "errors.appPoolAbandoned",
      {{"none", [](AdviceBuild&) {}, "none"},
       {"one line without a queue name",
        [](AdviceBuild& b) { HttpErrLines(b, "Connection_Abandoned_By_ReqQueue", 1, "08:15:00"); },
        "errors/droppedConnections warning* requests=1 queue=\"-\" lastSeen=\"2026-01-31T08:15:00Z\""},
       {"the reason seen last, not the most frequent",
        [](AdviceBuild& b) {
          // The count covers both reasons, 5 + 1 = 6, while the time is that of the latest one,
          // 12:45, even though that reason occurred just once.
          HttpErrLines(b, "Connection_Abandoned_By_AppPool", 5, "08:00:00");
          HttpErrLines(b, "Connection_Abandoned_By_ReqQueue", 1, "12:45:00");
          Put(b.A().httpErr.queues, "pool").byCategory[kHttpErrAbandoned] = 6;
        },
        "errors/droppedConnections warning* requests=6 queue=\"pool\" lastSeen=\"2026-01-31T12:45:00Z\""},
       {"counted without a known reason",
        [](AdviceBuild& b) { b.A().httpErr.byCategory[kHttpErrAbandoned] = 2; },
        "errors/droppedConnections warning* requests=2 queue=\"-\""},
       {"one of two cut by a window",
        [](AdviceBuild& b) {
          // 2 - 1 = 1 line remains, and one is enough for this rule.
          b.A().httpErr.byCategory[kHttpErrAbandoned] = 2;
          b.A().httpErr.cutByCategory[kHttpErrAbandoned] = 1;
        },
        "errors/droppedConnections warning* requests=1 queue=\"-\""}});
}

TEST(HttpSysParseRejections, AHundredLinesWithTheTopClient) {
  // Assigns the category total directly, without a reason or client entry, so the cases can add
  // clients on their own or leave them out.
  auto parseLines = [](AdviceBuild& b, uint64_t lines) { b.A().httpErr.byCategory[kHttpErrParse] = lines; };
  CheckHttpSysCases("security.httpSysParseRejections",
                   {{"99", [&](AdviceBuild& b) { parseLines(b, 99); }, "none"},
                    {"100, one cut by a window",
                     [&](AdviceBuild& b) {
                       // 100 - 1 = 99 falls below the limit of 100, so the cut is applied before
                       // the limit is tested.
                       parseLines(b, 100);
                       b.A().httpErr.cutByCategory[kHttpErrParse] = 1;
                     },
                     "none"},
                    {"100 without clients", [&](AdviceBuild& b) { parseLines(b, 100); },
                     "errors/httpSysRejections info requests=100"},
                    {"top client, first by address on ties",
                     [&](AdviceBuild& b) {
                       parseLines(b, 100);
                       Put(b.A().httpErr.parseClients, "10.0.0.9") = 40;
                       Put(b.A().httpErr.parseClients, "10.0.0.10") = 40;
                       Put(b.A().httpErr.parseClients, "10.0.0.8") = 20;
                     },
                     "errors/httpSysRejections info requests=100 topClient=\"10.0.0.10\""}});
}

// The findings name a reason, queue or client of the error logs' whole-file
// tables: marked so exactly when a window cut error-log lines, whatever it
// cut of the requests.
TEST(HttpSysFindings, MarkedWholeFileWhenErrorLogLinesWereCut) {
  for (const bool cutLines : {false, true}) {
    for (const bool cutRequests : {false, true}) {
      SCOPED_TRACE(std::to_string(cutLines) + " " + std::to_string(cutRequests));
      AdviceBuild b;
      // Enough lines for all three rules to fire even after the cut: the first two need a single
      // line and the third needs 100.
      HttpErrLines(b, "QueueFull", 10);
      HttpErrLines(b, "Connection_Abandoned_By_AppPool", 10);
      HttpErrLines(b, "BadRequest", 200);
      // The cut is made in one category only, yet all three findings are expected to carry the
      // mark: it depends on whether error-log lines were cut at all, not on the category a finding
      // counts.
      if (cutLines) b.A().httpErr.cutByCategory[kHttpErrServiceUnavailable] = 1;
      // Cuts among the requests of the access logs, which must not change the mark on their own.
      if (cutRequests) b.A().cutRequests[5] = 1;
      b.Prepare();
      for (const char* code :
           {"errors.httpSysServiceUnavailable", "errors.appPoolAbandoned", "security.httpSysParseRejections"}) {
        const Advice* advice = b.Run(code);
        // Stops the test here when a rule gave no advice, since the next line reads through the
        // pointer.
        ASSERT_NE(advice, nullptr) << code;
        EXPECT_EQ(advice->wholeFile, cutLines) << code;
      }
    }
  }
}

}  // namespace
}  // namespace tarv
