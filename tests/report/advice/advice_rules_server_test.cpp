// Advice from the agents' server context: application pool failures around
// the reported traffic, and the certificate closest to expiry.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/report/advice/advice_rules_fixture.h"

namespace tarv {
namespace {

using test::AdviceBuild;
using test::Describe;

// The ends of the int64_t range serve as event, expiry and clock times, where plain adding,
// subtracting or multiplying would overflow.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

ReportServerEvent Event(int64_t time, const char* kind, const char* pool, const char* machine) {
  ReportServerEvent e;
  e.time = time;
  e.kind = kind;
  e.appPool = pool;
  e.machine = machine;
  return e;
}

// 2026-01-31 (day 20484) with traffic from 10:00 to 11:40.
constexpr int64_t kDay = 20484;
// Minutes counted from the start of the day: 600 is 10:00 and 700 is 11:40.
constexpr int64_t kFirstActive = 600, kLastActive = 700;
// The window opens one hour before the first active minute: minute 540 of the day, or 09:00:00, as
// seconds since 1970.
constexpr int64_t kFrom = ((kDay * 1440 + kFirstActive) - 60) * 60;
// The window closes one hour after the last active minute, including all 60 seconds of that
// minute: 11:40:00 plus 3659 seconds is 12:40:59.
constexpr int64_t kTo = (kDay * 1440 + kLastActive) * 60 + 3659;

// Sets the active range that the failure window is built from. The two minutes count through the
// listed days at 1440 each, so with two days 1440 + 1000 is minute 1000 of the second day, however
// far apart the days are.
void Traffic(AdviceBuild& b, std::vector<int64_t> days, uint64_t firstActive, uint64_t lastActive) {
  b.ctx.timeline.empty = false;
  b.ctx.timeline.dayNumbers = std::move(days);
  b.ctx.timeline.firstActive = firstActive;
  b.ctx.timeline.lastActive = lastActive;
}

TEST(AppPoolFailures, CountsFailuresInTheWindowAroundTraffic) {
  struct EventCase {
    const char* name;
    bool withTraffic;
    std::vector<ReportServerEvent> events;
    std::string expected;
  };
  // Failures are grouped by pool and machine, and the largest group is named; at two each, A on m1
  // comes before B on m2. By contrast, failures and firstAt cover all groups: firstAt is the first
  // counted failure in list order, so 300 gives 00:05:00 although 100 and 50 follow. The window
  // case drops one event a second before kFrom and one a second after kTo; the latter is a
  // rapidFail, so counting it would also turn the result critical.
  const std::vector<EventCase> cases = {
      {"deploys and recycles are no failures",
       false,
       {Event(100, "deploy", "A", "m1"), Event(200, "recycle", "A", "m1")},
       "none"},
      {"without traffic every event counts; equal groups: the first key",
       false,
       {Event(kMin, "deploy", "Z", "m9"), Event(300, "crash", "B", "m2"), Event(100, "crash", "A", "m1"),
        Event(kMax, "stopped", "A", "m1"), Event(50, "crash", "B", "m2")},
       "overview/serverEvents warning failures=4 appPool=\"A\" machine=\"m1\" "
       "firstAt=\"1970-01-01T00:05:00Z\" "
       "rapidFail=\"no\""},
      {"rapid-fail protection makes it critical",
       false,
       {Event(60, "crash", "A", "m1"), Event(120, "rapidFail", "B", "m2"),
        Event(180, "rapidFail", "B", "m2")},
       "overview/serverEvents critical failures=3 appPool=\"B\" machine=\"m2\" "
       "firstAt=\"1970-01-01T00:01:00Z\" "
       "rapidFail=\"yes\""},
      {"both ends of the window are in it",
       true,
       {Event(kFrom - 1, "crash", "A", "m1"), Event(kFrom, "crash", "A", "m1"),
        Event(kTo, "crash", "A", "m1"), Event(kTo + 1, "rapidFail", "A", "m1")},
       "overview/serverEvents warning failures=2 appPool=\"A\" machine=\"m1\" "
       "firstAt=\"2026-01-31T09:00:00Z\" "
       "rapidFail=\"no\""},
      {"a pool name with a bar splits at the first",
       false,
       {Event(0, "crash", "web", "m1|x")},
       "overview/serverEvents warning failures=1 appPool=\"web\" machine=\"m1|x\" "
       "firstAt=\"1970-01-01T00:00:00Z\" "
       "rapidFail=\"no\""},
  };
  for (const EventCase& c : cases) {
    AdviceBuild b;
    b.input.withServerContext = true;
    b.input.serverEvents = c.events;
    if (c.withTraffic) Traffic(b, {kDay}, kFirstActive, kLastActive);
    EXPECT_EQ(Describe(b.Run("server.appPoolFailures")), c.expected) << c.name;
    // The same events again with the server context switched off: the rule has to stay silent
    // whatever the list holds.
    b.input.withServerContext = false;
    EXPECT_EQ(b.Run("server.appPoolFailures"), nullptr) << c.name;
  }
}

TEST(AppPoolFailures, WindowAtTheEdgesOfTime) {
  // Days as far out as a minute number reaches: the window ends lie beyond
  // the range of seconds.
  const int64_t lastDay = kMax / 1440, firstDay = kMin / 1440;
  // Multiplied by 1440, both days still fit into int64_t as minutes, and minute 1000 of the last
  // day ends 87 below kMax. Multiplied by 60 to get seconds, they no longer fit.
  AdviceBuild b;
  b.input.withServerContext = true;
  b.input.serverEvents = {Event(kMin, "crash", "A", "m1"), Event(kMax, "crash", "A", "m1")};
  // The window now spans more than all representable seconds, so the events at kMin and kMax both
  // have to count.
  Traffic(b, {firstDay, lastDay}, 0, 1440 + 1000);
  EXPECT_EQ(Describe(b.Run("server.appPoolFailures")),
            "overview/serverEvents warning failures=2 appPool=\"A\" machine=\"m1\" "
            "firstAt=\"-292277022657-01-27T08:29:52Z\" rapidFail=\"no\"");

  // With only the last day, even the start of the window lies beyond kMax seconds. Simply clamping
  // that start to kMax would wrongly count the event at kMax.
  Traffic(b, {lastDay}, 0, 1000);
  EXPECT_EQ(b.Run("server.appPoolFailures"), nullptr);
  // The mirror case: the end of the window lies before kMin, so the event at kMin must stay
  // outside.
  Traffic(b, {firstDay}, 0, 1000);
  EXPECT_EQ(b.Run("server.appPoolFailures"), nullptr);
}

// Every certificate gets the same machine, so cases tell them apart by binding. Passing an error
// such as notFound makes the certificate count as unreadable, whatever its expiry.
ReportCertificate Certificate(const char* binding, int64_t notAfter, const char* error = "") {
  ReportCertificate c;
  c.machine = "web1";
  c.binding = binding;
  c.notAfter = notAfter;
  c.error = error;
  return c;
}

// The three certificate codes of one build.
std::string CertificateAdvice(AdviceBuild& b) {
  std::string found;
  for (const char* code :
       {"server.certificateMissing", "server.certificateExpiring", "server.certificateExpired"}) {
    // Hits are joined instead of stopping at the first, so a build that raises two certificate
    // codes at once fails the comparison.
    if (const Advice* a = b.Run(code)) found += (found.empty() ? "" : " + ") + a->code + " " + Describe(a);
  }
  return found.empty() ? "none" : found;
}

TEST(Certificates, DaysLeftOfTheCertificateClosestToExpiry) {
  constexpr int64_t kNow = 1769860800;  // 2026-01-31T12:00:00Z
  constexpr int64_t kDaySeconds = 86400;
  struct CertificateCase {
    const char* name;
    std::vector<ReportCertificate> certificates;
    std::string expected;
  };
  // Days since expiry round up, so 2.5 days give 3 and one second gives 1. Days left round down,
  // so 7.9 give 7 and 30.9 give 30. Up to 7 days left is critical, 8 to 30 a warning, and 31 gives
  // nothing. Among equal expiries the first in the list is named. In the offsets the
  // multiplication comes before the division, so that 79 / 10 isn't cut to 7 days.
  const std::vector<CertificateCase> cases = {
      {"no certificates", {}, "none"},
      {"expired 2.5 days ago",
       {Certificate("*:443:", kNow - kDaySeconds * 5 / 2)},
       "server.certificateExpired overview/serverEvents critical binding=\"*:443:\" machine=\"web1\" days=3 "
       "expires=\"2026-01-29\""},
      {"expired a second ago",
       {Certificate("*:443:", kNow - 1)},
       "server.certificateExpired overview/serverEvents critical binding=\"*:443:\" machine=\"web1\" days=1 "
       "expires=\"2026-01-31\""},
      {"expires now",
       {Certificate("*:443:", kNow)},
       "server.certificateExpiring overview/serverEvents critical binding=\"*:443:\" machine=\"web1\" days=0 "
       "expires=\"2026-01-31\""},
      {"in 7.9 days",
       {Certificate("*:443:", kNow + kDaySeconds * 79 / 10)},
       "server.certificateExpiring overview/serverEvents critical binding=\"*:443:\" machine=\"web1\" days=7 "
       "expires=\"2026-02-08\""},
      {"in 8 days",
       {Certificate("*:443:", kNow + kDaySeconds * 8)},
       "server.certificateExpiring overview/serverEvents warning binding=\"*:443:\" machine=\"web1\" days=8 "
       "expires=\"2026-02-08\""},
      {"in 30.9 days",
       {Certificate("*:443:", kNow + kDaySeconds * 309 / 10)},
       "server.certificateExpiring overview/serverEvents warning binding=\"*:443:\" machine=\"web1\" days=30 "
       "expires=\"2026-03-03\""},
      {"in 31 days", {Certificate("*:443:", kNow + kDaySeconds * 31)}, "none"},
      {"the soonest of several",
       {Certificate("a:443:", kNow + kDaySeconds * 60), Certificate("b:443:", kNow + kDaySeconds * 10),
        Certificate("c:443:", kNow + kDaySeconds * 10)},
       "server.certificateExpiring overview/serverEvents warning binding=\"b:443:\" machine=\"web1\" days=10 "
       "expires=\"2026-02-10\""},
      {"an unreadable certificate outranks every other, the first of them",
       {Certificate("a:443:", kMin), Certificate("b:443:", kNow + kDaySeconds * 90, "notFound"),
        Certificate("c:443:", kNow, "noPrivateKey")},
       "server.certificateMissing overview/serverEvents critical binding=\"b:443:\" machine=\"web1\""},
      {"expired at the start of time",
       {Certificate("a:443:", kMin), Certificate("b:443:", kMin + 1)},
       "server.certificateExpired overview/serverEvents critical binding=\"a:443:\" machine=\"web1\" "
       "days=106751991187786 expires=\"-292277022657-01-27\""},
      {"expiring at the end of time", {Certificate("a:443:", kMax)}, "none"},
  };
  for (const CertificateCase& c : cases) {
    AdviceBuild b;
    // The clock takes milliseconds while expiries are in seconds. It has to be set before the
    // rules run, since the days are counted from it.
    platform::SetClockForTesting(kNow * 1000);
    b.input.withServerContext = true;
    b.input.certificates = c.certificates;
    EXPECT_EQ(CertificateAdvice(b), c.expected) << c.name;
    b.input.withServerContext = false;
    EXPECT_EQ(CertificateAdvice(b), "none") << c.name;
  }
}

TEST(Certificates, ClockAtTheEdgesOfTime) {
  AdviceBuild b;
  b.input.withServerContext = true;
  b.input.certificates = {Certificate("a:443:", kMax)};
  // Milliseconds, as far back as the clock reads them.
  platform::SetClockForTesting(kMin + 1000);
  // The clock is before 1970 here, so expiry minus now exceeds kMax; a wrapped difference would
  // make this certificate look long expired.
  EXPECT_EQ(CertificateAdvice(b), "none");
  b.input.certificates = {Certificate("a:443:", kMin)};
  // The largest clock value is about 9.2e15 seconds. The distance back to kMin therefore no longer
  // fits into int64_t, yet the days must come out exact, rounded up as for any expired
  // certificate.
  platform::SetClockForTesting(kMax);
  EXPECT_EQ(CertificateAdvice(b),
            "server.certificateExpired overview/serverEvents critical binding=\"a:443:\" machine=\"web1\" "
            "days=106858743158468 expires=\"-292277022657-01-27\"");
}

}  // namespace
}  // namespace tarv
