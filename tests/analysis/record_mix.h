/*
 * Builds request records from a seeded 64-bit Mersenne Twister, so one build given the same count,
 * seed and days repeats the same list. The loop works out a time from the record's position, draws
 * the other fields from fixed tables or small ranges, and appends the record. All draws share one
 * generator, so adding, dropping or moving one changes the records after it.
 */
#pragma once

// A realistic mix of IIS requests for the property tests and the benchmark:
// pages, APIs with identifiers, static files, a few clients behind proxies,
// referrers, campaigns, secrets and card numbers in queries, attacks, login
// traffic, several servers, sites and days, in time order with some late lines.

#include <random>
#include <string>
#include <vector>

#include "core/civil.h"
#include "tests/analysis/record_builder.h"

namespace tarv::test {

inline std::vector<RecordFields> RealisticMix(size_t count, uint64_t seed, int days) {
  std::mt19937_64 random(seed);
  // Gives an index from 0 to n - 1, so n must be at least 1; the calls pass table sizes or
  // positive constants.
  auto pick = [&](uint64_t n) { return static_cast<size_t>(random() % n); };
  const char* pages[] = {"/",
                         "/index.aspx",
                         "/products/list.aspx",
                         "/account/login",
                         "/wp-admin/",
                         "/api/orders/{n}",
                         "/api/items/{n}/price",
                         "/img/{n}.jpg",
                         "/css/site.css",
                         "/js/app.min.js",
                         "/download/setup.msi",
                         "/.env",
                         "/search",
                         "/api/users/{g}",
                         "/Account/Login.aspx",
                         "/backup.sql"};
  const char* agents[] = {"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36",
                          "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_0+like+Mac+OS+X)", "curl/8.4.0",
                          "Googlebot/2.1+(+http://www.google.com/bot.html)", ""};
  const char* referers[] = {"",
                            "",
                            "https://www.example.com/",
                            "https://shop.example.org/cart/12345?x=1",
                            "android-app://com.example/",
                            "https://search.example.net/q?term=x"};
  // Repeating an entry is how it gets its weight: three of these thirteen queries are empty, and
  // six of the fifteen statuses below are 200.
  const char* queries[] = {"",
                           "",
                           "",
                           "page=2&sort=asc",
                           "utm_source=mail&utm_campaign=spring&UTM_medium=x",
                           "token=abc{n}&id=7",
                           "password=2026-01-31T10:30:00Z",
                           "card=4111111111111111",
                           "q=1'+or+1=1--",
                           "q=union+select+password+from+users",
                           "x=<script>alert(1)</script>",
                           "f=../../etc/passwd",
                           "id=123;session_id=s{n}"};
  const int statuses[] = {200, 200, 200, 200, 200, 200, 304, 302, 404, 401, 500, 503, 206, 403, 499};
  const char* nodes[] = {"WEB01", "WEB02", ""};
  const char* sites[] = {"W3SVC1", "W3SVC2", "W3SVC3"};
  const char* hosts[] = {"www.example.com", "api.example.com", ""};

  std::vector<RecordFields> wanted;
  wanted.reserve(count);
  int64_t secondsTotal = int64_t{days} * 86400;
  for (size_t i = 0; i < count; ++i) {
    RecordFields s;
    // Multiplying before dividing keeps the steps even: 4 records over 2 days fall at 0, 43200,
    // 86400 and 129600 seconds. The last stays below the total, so no record passes the final day.
    int64_t at = static_cast<int64_t>(i) * secondsTotal / static_cast<int64_t>(count);
    // About one record in fifty goes back five minutes. Near the start it is held at 0, since a
    // negative time would spoil the division and remainder by 86400 below.
    if (pick(50) == 0) at = at >= 300 ? at - 300 : 0;  // a late line
    // Going through a day count carries the date over the month's end: at 172800 seconds, two days
    // on, 30 January becomes 1 February.
    s.date = static_cast<int32_t>(CivilFromDays(DaysFromCivil(2026, 1, 30) + at / 86400));
    s.time = static_cast<int32_t>(at % 86400);
    std::string page = pages[pick(std::size(pages))];
    size_t hole = page.find("{n}");
    if (hole != std::string::npos) page.replace(hole, 3, std::to_string(pick(5000)));
    // The fixed 34 characters and a number from 10 to 99 make a 36-character GUID, so there are 90
    // different ones.
    hole = page.find("{g}");
    if (hole != std::string::npos)
      page.replace(hole, 3, "3f2504e0-4f89-11d3-9a0c-0305e82c33" + std::to_string(10 + pick(90)));
    s.stem = page;
    std::string query = queries[pick(std::size(queries))];
    hole = query.find("{n}");
    if (hole != std::string::npos) query.replace(hole, 3, std::to_string(pick(100)));
    s.query = query;
    s.status = statuses[pick(std::size(statuses))];
    // The search minds case and the page table has both spellings. Half of the login requests are
    // posts, against a tenth of the others.
    if (s.stem.find("login") != std::string::npos || s.stem.find("Login") != std::string::npos) {
      s.method = pick(2) ? kMethodPost : kMethodGet;
    } else {
      s.method = pick(10) == 0 ? kMethodPost : kMethodGet;
    }
    s.substatus = pick(20) == 0 ? 1 : 0;
    s.win32 = pick(100) == 0 ? 64 : 0;
    s.port = pick(4) == 0 ? 80 : 443;
    // Mostly under 200; about one in forty gains up to 19999 more, which gives a long tail ending
    // at 20198.
    s.timeTaken =
        static_cast<int64_t>(random() % 200) + (pick(40) == 0 ? static_cast<int64_t>(random() % 20000) : 0);
    s.bytesSent = static_cast<int64_t>(200 + random() % 50000);
    s.bytesReceived = static_cast<int64_t>(300 + random() % 2000);
    s.clientIp = "10.0." + std::to_string(pick(8)) + "." + std::to_string(pick(250));
    if (pick(5) == 0) s.forwardedFor = "203.0.113." + std::to_string(pick(200)) + ",+10.0.0.1";
    s.userAgent = agents[pick(std::size(agents))];
    s.referer = referers[pick(std::size(referers))];
    if (pick(8) == 0) s.userName = "user" + std::to_string(pick(20));
    s.computerName = nodes[pick(std::size(nodes))];
    // Drawn apart from the computer name, so a server's name and its address do not form fixed
    // pairs.
    s.serverIp = "192.168.1." + std::to_string(1 + pick(2));
    s.siteName = sites[pick(std::size(sites))];
    s.host = hosts[pick(std::size(hosts))];
    s.version = pick(3) == 0 ? "HTTP/2" : "HTTP/1.1";
    wanted.push_back(std::move(s));
  }
  return wanted;
}

}  // namespace tarv::test
