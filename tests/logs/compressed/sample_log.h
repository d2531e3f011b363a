/*
 * Builds log text in memory from a size and a seed: three header lines, then request rows with
 * randomly picked values until the size is reached. The text is cut to exactly that many bytes, so
 * it may end inside a row, or inside the headers when the size is small.
 */
#pragma once

// Deterministic W3C-like log text: what compressed logs mostly hold.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace tarv::test {

inline std::string SampleLog(size_t bytes, uint32_t seed) {
  static const char* const kPaths[] = {
      "/",           "/index.html",   "/api/orders",    "/api/orders/17/items",
      "/login.aspx", "/css/site.css", "/js/app.min.js", "/images/logo.png"};
  static const char* const kAgents[] = {
      "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/120.0",
      "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+17_1+like+Mac+OS+X)+AppleWebKit/605.1.15", "curl/8.4.0", "-"};
  static const int kStatus[] = {200, 200, 200, 200, 304, 302, 404, 500};
  std::mt19937 random(seed);
  std::string text =
      "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
      "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n";
  char line[512];
  unsigned second = 0;
  while (text.size() < bytes) {
    // Steps of 0 to 2 seconds let neighbouring rows share a timestamp. The day wraps after 28, so
    // the date stays valid.
    second += random() % 3;
    int n =
        std::snprintf(line, sizeof line,
                      "2024-03-%02u %02u:%02u:%02u 10.0.0.4 %s %s %s 443 - 203.0.%u.%u %s - %d 0 0 %u\r\n",
                      1 + second / 86400 % 28, second / 3600 % 24, second / 60 % 60, second % 60,
                      random() % 5 == 0 ? "POST" : "GET", kPaths[random() % 8],
                      random() % 3 == 0 ? "id=12345&lang=en" : "-", static_cast<unsigned>(random() % 256),
                      static_cast<unsigned>(random() % 256), kAgents[random() % 4], kStatus[random() % 8],
                      static_cast<unsigned>(random() % 2000));
    // snprintf returns the length without the terminator; the longest row these tables allow stays
    // well below 512 bytes, so `n` never exceeds the buffer.
    text.append(line, static_cast<size_t>(n));
  }
  text.resize(bytes);
  return text;
}

}  // namespace tarv::test
