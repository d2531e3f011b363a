/*
 * Generates W3C log text from a seed and reduces an Analysis to a value that two runs can be
 * compared by. W3cLines makes the data lines and W3cLog puts the directives in front; the same
 * arguments give the same text within a build. Digest copies counters and tables out of an
 * Analysis, and ExpectSameDigest compares two such copies part by part. A part added to
 * AnalysisDigest must be handled in both, or a difference in it goes unnoticed.
 */
#pragma once

// Log text for scan tests, and a comparable digest of a finished Analysis.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace tarv::test {

// The 15 columns must stay in the order in which W3cLines prints its values. The header takes 3
// lines, which a test has to subtract from raw line counts.
inline const char kW3cHeader[] =
    "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
    "cs(User-Agent) sc-status sc-substatus sc-win32-status sc-bytes time-taken\r\n";

// `count` W3C data lines of one day, varied by seed: paths, clients,
// statuses, sizes and times.
inline std::string W3cLines(size_t count, uint32_t seed, int day = 1) {
  static const char* const kPaths[] = {"/", "/index.html", "/api/orders", "/login.aspx", "/css/site.css"};
  static const int kStatus[] = {200, 200, 200, 304, 302, 404, 500, 503};
  std::mt19937 random(seed);
  std::string text;
  char line[256];
  for (size_t i = 0; i < count; ++i) {
    // Lines are 7 seconds apart, wrapped at the end of the day: seed 86399 gives 23:59:59 for i =
    // 0 and 00:00:06 for i = 1. The date stays as given, so times can run backwards within a log.
    unsigned second = static_cast<unsigned>((i * 7 + seed) % 86400);
    // The longest line comes to 98 characters for a one- or two-digit day, so the 256 bytes hold
    // it and n is the number written. The order in which the random() arguments are evaluated is
    // up to the compiler, so a test cannot count on fixed field values.
    int n = std::snprintf(
        line, sizeof line,
        "2024-01-%02d %02u:%02u:%02u 10.0.0.4 %s %s q=%u 443 - 10.1.%u.%u Agent/%u %d 0 0 "
        "%u %u\r\n",
        day, second / 3600, second / 60 % 60, second % 60, random() % 4 == 0 ? "POST" : "GET",
        kPaths[random() % 5], static_cast<unsigned>(random() % 1000), static_cast<unsigned>(random() % 4),
        static_cast<unsigned>(random() % 50), static_cast<unsigned>(random() % 3), kStatus[random() % 8],
        static_cast<unsigned>(random() % 100000), static_cast<unsigned>(random() % 3000));
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

inline std::string W3cLog(size_t count, uint32_t seed, int day = 1) {
  return kW3cHeader + W3cLines(count, seed, day);
}

// The parts of an Analysis that must not depend on how its files were shared
// out between threads; tables compared by key.
struct AnalysisDigest {
  uint64_t lines = 0;
  uint64_t badLines = 0;
  uint64_t fieldsDirectives = 0;
  uint64_t outsideWindow = 0;
  uint64_t linesRead = 0;
  uint64_t timeTakenSum = 0;
  uint64_t bytesOutSum = 0;
  std::vector<uint64_t> statusCounts;
  std::vector<uint64_t> methodCounts;
  std::vector<uint64_t> fieldCounts;
  std::map<std::string, std::vector<uint64_t>> clients;    // requests, bytes out, errors
  std::map<std::string, std::vector<uint64_t>> endpoints;  // requests, bytes out, time taken
  std::map<uint32_t, std::vector<uint32_t>> dayStatusMinutes;
  std::map<uint32_t, std::vector<uint32_t>> daySeconds;
  uint64_t httpErrLines = 0;
  uint64_t httpErrBadLines = 0;
  uint64_t httpErrFiles = 0;
  std::map<std::string, uint64_t> httpErrReasons;
};

inline AnalysisDigest Digest(const Analysis& a) {
  AnalysisDigest d;
  d.lines = a.lines;
  d.badLines = a.badLines;
  d.fieldsDirectives = a.fieldsDirectives;
  d.outsideWindow = a.outsideWindow;
  d.linesRead = a.linesRead;
  d.timeTakenSum = a.timeTakenSum;
  d.bytesOutSum = a.bytesOutSum;
  d.statusCounts = a.statusCounts;
  d.methodCounts.assign(std::begin(a.methodCounts), std::end(a.methodCounts));
  d.fieldCounts.assign(std::begin(a.fieldCounts), std::end(a.fieldCounts));
  // Keys are copied into strings and sorted by the map, so the digest does not depend on table
  // order and outlives the Analysis.
  for (const auto& entry : a.clients) {
    d.clients[std::string(entry.key)] = {entry.payload.requests, entry.payload.bytesOut,
                                         entry.payload.clientErrors, entry.payload.serverErrors};
  }
  for (const auto& entry : a.endpoints) {
    d.endpoints[std::string(entry.key)] = {entry.payload.requests, entry.payload.bytesOut,
                                           entry.payload.timeTakenSum};
  }
  for (const DayStats& day : a.days) {
    d.dayStatusMinutes[day.date] = day.statusMinutes.ToVector();
    d.daySeconds[day.date] = day.requestsPerSecond.ToVector();
  }
  d.httpErrLines = a.httpErr.lines;
  d.httpErrBadLines = a.httpErr.badLines;
  d.httpErrFiles = a.httpErr.files;
  for (const auto& entry : a.httpErr.reasons) d.httpErrReasons[std::string(entry.key)] = entry.payload.count;
  return d;
}

// Uses EXPECT throughout, so all differing parts are reported under the label.
inline void ExpectSameDigest(const AnalysisDigest& a, const AnalysisDigest& b, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.badLines, b.badLines);
  EXPECT_EQ(a.fieldsDirectives, b.fieldsDirectives);
  EXPECT_EQ(a.outsideWindow, b.outsideWindow);
  EXPECT_EQ(a.linesRead, b.linesRead);
  EXPECT_EQ(a.timeTakenSum, b.timeTakenSum);
  EXPECT_EQ(a.bytesOutSum, b.bytesOutSum);
  EXPECT_EQ(a.statusCounts, b.statusCounts);
  EXPECT_EQ(a.methodCounts, b.methodCounts);
  EXPECT_EQ(a.fieldCounts, b.fieldCounts);
  EXPECT_EQ(a.clients, b.clients);
  EXPECT_EQ(a.endpoints, b.endpoints);
  // Compared inside EXPECT_TRUE, so a failure does not print the long per-minute and per-second
  // vectors.
  EXPECT_TRUE(a.dayStatusMinutes == b.dayStatusMinutes);
  EXPECT_TRUE(a.daySeconds == b.daySeconds);
  EXPECT_EQ(a.httpErrLines, b.httpErrLines);
  EXPECT_EQ(a.httpErrBadLines, b.httpErrBadLines);
  EXPECT_EQ(a.httpErrFiles, b.httpErrFiles);
  EXPECT_EQ(a.httpErrReasons, b.httpErrReasons);
}

}  // namespace tarv::test
