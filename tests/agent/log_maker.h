/*
 * Builds synthetic server logs as one string, and lists offsets that split their header blocks. A
 * request is drawn from the seeded engine, may be overridden by a running login burst, and is then
 * written in the layout of the chosen kind. For W3C logs the column set in force is carried from
 * block to block, so a row can be read only with the header above it. The cut finder scans a
 * finished W3C log for places where a reader fed in pieces would meet half a header.
 */
#pragma once

// Logs for the agent tests: W3C logs with repeated and changing "#Fields:"
// blocks, or combined access logs, from one seeded stream of requests that
// holds what a log's stretches must join exactly: late lines, bursts of
// failed logins and of one client's requests within a minute, and servers
// named by their addresses.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tarv::test {

enum class LogKind { kW3c, kCombined };

inline std::string MakeAgentLog(LogKind kind, uint64_t seed, size_t lines) {
  std::mt19937_64 random(seed);
  auto pick = [&](uint64_t n) { return random() % n; };
  // Both sets have 15 columns but in different places: column 8 is cs-username in the first and
  // c-ip in the second. A reader holding on to an old header would therefore misread rows without
  // seeing a wrong column count.
  const char* fieldSets[] = {
      "date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) cs(Referer) "
      "sc-status sc-substatus sc-win32-status time-taken",
      "date time s-ip cs-method cs-uri-stem cs-uri-query s-port c-ip cs(User-Agent) sc-status sc-substatus "
      "sc-win32-status sc-bytes cs-bytes time-taken"};
  const char* paths[] = {"/", "/index.aspx", "/api/orders/17", "/img/a.png", "/account/login", "/css/site.css",
                         "/search", "/admin/config.php", "/download/x.zip", "/api/items/9/price"};
  const char* agents[] = {"Mozilla/5.0+(Windows+NT+10.0)", "curl/8.4.0", "Googlebot/2.1", "python-requests/2.31"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int statuses[] = {200, 200, 200, 200, 304, 404, 500, 302, 401, 503};
  std::string log;
  int64_t t = 1'772'323'200;  // 2026-03-01 00:00:00 UTC
  int fieldSet = 0;
  size_t burst = 0;
  char line[1024];
  for (size_t i = 0; i < lines; ++i) {
    // The first line opens a block without a draw, so a W3C log starts with its header. Later
    // lines open one about once in 400.
    const bool newBlock = i == 0 || pick(400) == 0;
    if (kind == LogKind::kW3c && newBlock) {
      // About a third of the later blocks switch columns; the others repeat the header unchanged.
      if (i != 0 && pick(3) == 0) fieldSet = 1 - fieldSet;
      log += "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n";
      log += "#Date: 2026-03-01 00:00:00\n#Fields: ";
      log += fieldSets[fieldSet];
      log += "\n";
    }
    // The clock moves 0 to 24 seconds per line, so neighbouring lines may share a second.
    t += static_cast<int64_t>(pick(25));
    int64_t logged = t;
    // Only the written time goes back, by 61 to 660 seconds; t stays, so the next line resumes
    // from the newer time. Going back more than 60 seconds puts the line in an earlier minute than
    // t.
    if (pick(40) == 0) logged -= 61 + static_cast<int64_t>(pick(600));  // a late line
    // A burst covers 8 to 27 lines, this one included, and no new one is drawn while it runs.
    if (burst == 0 && pick(150) == 0) burst = 8 + pick(20);
    std::string client = "10.0." + std::to_string(pick(4)) + "." + std::to_string(pick(40));
    std::string path = paths[pick(std::size(paths))];
    std::string method = pick(5) == 0 ? "POST" : "GET";
    int status = statuses[pick(std::size(statuses))];
    if (burst > 0) {
      --burst;
      client = "10.9.9.9";
      path = "/account/login";
      method = "POST";
      status = pick(12) == 0 ? 200 : 401;
    }
    // Splits the time without a calendar library: 90000 seconds after the start gives day 20514
    // against 20513, hence the 2nd, and second 3600, hence 01:00:00.
    const int64_t day = logged / 86400;
    const int64_t second = logged % 86400;
    // Civil date of the day (the stream stays within 2026-03).
    const int dayOfMonth = static_cast<int>(day - 1'772'323'200 / 86400) + 1;
    const char* server = pick(2) == 0 ? "192.168.0.10" : "192.168.0.11";
    const char* agent = agents[pick(std::size(agents))];
    const uint64_t taken = pick(8) == 0 ? 2000 + pick(3000) : pick(300);
    if (kind == LogKind::kW3c) {
      // The values must follow the order of fieldSets[fieldSet]; change a format and its column
      // list together.
      if (fieldSet == 0) {
        std::snprintf(line, sizeof line, "2026-03-%02d %02lld:%02lld:%02lld %s %s %s q=%llu 443 - %s %s - %d 0 0 %llu\n",
                      dayOfMonth, static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                      static_cast<long long>(second % 60), server, method.c_str(), path.c_str(),
                      static_cast<unsigned long long>(pick(9)), client.c_str(), agent, status,
                      static_cast<unsigned long long>(taken));
      } else {
        std::snprintf(line, sizeof line, "2026-03-%02d %02lld:%02lld:%02lld %s %s %s - 443 %s %s %d 0 0 %llu %llu %llu\n",
                      dayOfMonth, static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                      static_cast<long long>(second % 60), server, method.c_str(), path.c_str(), client.c_str(),
                      agent, status, static_cast<unsigned long long>(500 + pick(90000)),
                      static_cast<unsigned long long>(200 + pick(900)), static_cast<unsigned long long>(taken));
      }
    } else {
      std::snprintf(line, sizeof line,
                    "%s - - [%02d/%s/2026:%02lld:%02lld:%02lld +0000] \"%s %s HTTP/1.1\" %d %llu \"-\" \"%s\"\n",
                    client.c_str(), dayOfMonth, months[2], static_cast<long long>(second / 3600),
                    static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60), method.c_str(),
                    path.c_str(), status, static_cast<unsigned long long>(500 + pick(90000)), agent);
    }
    log += line;
  }
  return log;
}

// Offsets inside the header blocks of a W3C log: after "#Version:" and in
// the middle of each "#Fields:" line.
inline std::vector<uint64_t> CutsInsideHeaders(const std::string& log) {
  std::vector<uint64_t> cuts;
  for (size_t at = log.find("#Version:"); at != std::string::npos; at = log.find("#Version:", at + 1)) {
    cuts.push_back(log.find('\n', at) + 1);
    const size_t fields = log.find("#Fields:", at);
    if (fields != std::string::npos) cuts.push_back(fields + 20);
  }
  return cuts;
}

}  // namespace tarv::test
