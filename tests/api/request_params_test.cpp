/*
 * Checks how query parameters turn into a list of paths and a time window, and how a failed report
 * result turns into an HTTP error answer. Requests are built in memory and handed straight to the
 * functions, so no server has to run. The window test fixes the clock first and resets it last,
 * because a since length is counted back from the current time.
 */
#include "api/request_params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "logs/query/query.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

// The open ends of a window: a request without from starts at the smallest int64_t and one without
// to ends at the largest, so a missing bound excludes no time.
constexpr int64_t kUnsetFrom = std::numeric_limits<int64_t>::min();
constexpr int64_t kUnsetTo = std::numeric_limits<int64_t>::max();

HttpRequest WithQuery(std::vector<std::pair<std::string, std::string>> query) {
  HttpRequest request;
  request.method = "GET";
  for (auto& [name, value] : query) request.query[name] = value;
  return request;
}

TEST(QueryPathList, TakesTheOneWholeThenTheTrimmedPiecesOfTheList) {
  // The single path stays whole, blanks and semicolons included, since a file name may hold them.
  // The list is cut at semicolons, trimmed, and rid of empty pieces: "a; ;b;" gives a and b.
  const HttpRequest request = WithQuery({{"path", "C:\\logs"}, {"paths", "a; ;b;"}});
  EXPECT_EQ(QueryPathList(request, "path", "paths"), (std::vector<std::string>{"C:\\logs", "a", "b"}));
  EXPECT_TRUE(QueryPathList(WithQuery({}), "path", "paths").empty());
  EXPECT_EQ(QueryPathList(WithQuery({{"path", " a;b "}}), "path", "paths"),
            (std::vector<std::string>{" a;b "}));
}

TEST(ParseWindow, ReadsSinceAloneOrFromAndTo) {
  // The clock is set in milliseconds but a window holds seconds, so now is 1800000000 and
  // since=15m must start at 1800000000 - 900.
  platform::SetClockForTesting(1800000000000);
  struct Case {
    std::vector<std::pair<std::string, std::string>> query;
    bool ok;
    int64_t from;
    int64_t to;
    const char* error;
  };
  // The flag asks for the first or the last moment of the same date. The rows for from and to
  // compare with these two results instead of fixed numbers.
  int64_t start = 0;
  int64_t end = 0;
  ASSERT_TRUE(ParseTimeBound("2026-09-12", false, start));
  ASSERT_TRUE(ParseTimeBound("2026-09-12", true, end));
  const char* kSince = "since takes a length of time such as 15m, 2h or 7d";
  // The longest since accepted is 315360000 seconds; one more is refused. When since is present,
  // from is not even parsed: the row with a garbage from still succeeds, starting 7200 seconds
  // back.
  const Case cases[] = {
      // A length of time back from now ends now.
      {{{"since", "15m"}}, true, 1800000000 - 900, 1800000000, ""},
      {{{"since", "315360000s"}}, true, 1800000000 - 315360000, 1800000000, ""},
      {{{"since", "315360001s"}}, false, 0, 0, kSince},
      {{{"since", "0d"}}, false, 0, 0, kSince},
      {{{"since", "m"}}, false, 0, 0, kSince},
      {{{"since", "15"}}, false, 0, 0, kSince},
      {{{"since", "15M"}}, false, 0, 0, kSince},
      {{{"since", "1.5h"}}, false, 0, 0, kSince},
      {{{"since", "2h"}, {"from", "garbage"}}, true, 1800000000 - 7200, 1800000000, ""},
      {{{"from", "2026-09-12"}}, true, start, kUnsetTo, ""},
      {{{"to", "2026-09-12"}}, true, kUnsetFrom, end, ""},
      {{{"from", "garbage"}}, false, 0, 0, "from takes a time such as 07:00, a date, or 2026-09-12T07:00"},
      {{{"to", "garbage"}}, false, 0, 0, "to takes a time such as 07:20, a date, or 2026-09-12T07:20"},
      {{{"from", "2026-09-12T08:00"}, {"to", "2026-09-12T07:00"}}, false, 0, 0, "from is after to"},
  };
  for (const Case& c : cases) {
    ReportRequest window;
    std::string error;
    const bool ok = ParseWindow(WithQuery(c.query), window, error);
    const int64_t from = window.from, to = window.to;
    const std::string label = c.query.front().first + "=" + c.query.front().second;
    EXPECT_EQ(ok, c.ok) << label;
    if (ok) {
      EXPECT_EQ(from, c.from) << label;
      EXPECT_EQ(to, c.to) << label;
      // Only a length of time back from now ends at the request's moment.
      EXPECT_EQ(window.endsNow, c.query.front().first == "since") << label;
    } else {
      EXPECT_EQ(error, c.error) << label;
    }
  }
  platform::ResetClock();
}

// The code picks the status and the word, the compare flag puts "compare." before the word, and
// the result's error text goes out as the detail.
TEST(SourceErrorResponse, MapsTheCodeToStatusAndWord) {
  struct Case {
    int32_t code;
    bool compare;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {1, false, 400, R"({"error":"pathRequired","detail":"why"})"},
      {2, true, 404, R"({"error":"compare.notFound","detail":"why"})"},
      {3, false, 404, R"({"error":"noLogsInFolder","detail":"why"})"},
      {4, false, 400, R"({"error":"notALog","detail":"why"})"},
      {5, false, 400, R"({"error":"cannotRead","detail":"why"})"},
      {6, false, 500, R"({"error":"internalError","detail":"why"})"},
  };
  for (const Case& c : cases) {
    ReportResult result;
    result.code = c.code;
    result.compareFailed = c.compare;
    result.error = "why";
    const HttpResponse response = SourceErrorResponse(result);
    EXPECT_EQ(response.status, c.status) << c.code;
    EXPECT_EQ(response.body, c.body) << c.code;
  }
}

}  // namespace
}  // namespace tarv::net
