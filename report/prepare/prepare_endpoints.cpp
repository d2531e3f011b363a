/*
 * Goes through the endpoints once and adds them to the totals for static files, aborted requests
 * and applications, an application being the first path segment. On the way it picks text
 * responses large enough to gain from compression, and sorts those by average size at the end. The
 * collected rows point into the analysis, which must stay unchanged while they are used.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "logs/requests/endpoint_keys.h"
#include "logs/requests/recognition.h"
#include "report/prepare/prepare_steps.h"

namespace tarv {
namespace {

// Text types whose large responses would shrink with compression.
constexpr std::array<std::string_view, 10> kTextExtensions = {"html", "htm", "css", "js",  "mjs",
                                                              "json", "xml", "svg", "txt", "csv"};
constexpr uint64_t kLargeResponseMinFull = 10;
constexpr uint64_t kLargeResponseBytes = 100000;

// The first path segment with its leading slash ("/shop" of "/shop/cart"), or
// "/" for a path without a second slash.
std::string_view ApplicationKey(std::string_view path) {
  if (path.size() > 1 && path[0] == '/') {
    // The search starts after the leading slash: "/shop/cart" finds one at 5 and gives "/shop",
    // while "/index.html" finds none and counts under "/".
    size_t second = path.find('/', 1);
    if (second != std::string_view::npos) return path.substr(0, second);
  }
  return "/";
}

bool IsTextType(std::string_view path) {
  // The extension may lie in this buffer, so it is used only inside this function.
  char buffer[kExtensionBuffer];
  std::string_view ext = FileExtension(path, buffer);
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end();
}

double AverageSize(const EndpointStats& e) {
  // Answers with 304 carry no body and would pull the average down. 120 requests with 20 of them
  // 304 and 10000000 bytes give 100000 per full response.
  uint64_t full = e.requests > e.count304 ? e.requests - e.count304 : 0;
  return static_cast<double>(e.bytesOut) / static_cast<double>(full == 0 ? 1 : full);
}

}  // namespace

void PrepareEndpoints(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  // Without a logged size there is nothing to judge responses by, so the large-response test is
  // skipped while the other totals are still filled.
  const bool withBytes = a.fieldCounts[kFieldBytesSent] > 0;
  for (const auto& entry : a.endpoints) {
    const EndpointStats& e = entry.payload;
    if (e.pathClass & kPathStatic) {
      ctx.staticRequests += e.requests;
      ctx.staticNotModified += e.count304;
      ctx.staticTimeTakenSum += e.timeTakenSum;
      ctx.staticTimeTakenCount += e.timeTakenCount;
    }
    ctx.abortedSlow += e.abortedSlow;
    ctx.aborted += e.aborted;

    std::string_view appKey = ApplicationKey(entry.key);
    // The lookup uses the view; a string is built only for an application seen for the first time.
    auto app = ctx.applications.find(appKey);
    if (app == ctx.applications.end())
      app = ctx.applications.emplace(std::string(appKey), ApplicationStats{}).first;
    app->second.requests += e.requests;
    app->second.serverErrors += e.classes[5];
    app->second.timeTakenSum += e.timeTakenSum;
    app->second.timeTakenCount += e.timeTakenCount;
    ++app->second.endpoints;

    if (!withBytes) continue;
    uint64_t full = e.requests > e.count304 ? e.requests - e.count304 : 0;
    // The order matters: the minimum count comes first and keeps the division from meeting a zero.
    // The extension is examined last, only for endpoints that are large enough.
    if (full >= kLargeResponseMinFull && e.bytesOut / full >= kLargeResponseBytes && IsTextType(entry.key)) {
      ctx.largeResponses.push_back(LargeResponseRow{entry.key, &e});
    }
  }
  std::sort(ctx.largeResponses.begin(), ctx.largeResponses.end(),
            [](const LargeResponseRow& x, const LargeResponseRow& y) {
              // The averages are compared with their fractions, so two rows that the whole-number
              // division above sees as equal can still differ here; the path settles true ties.
              double ax = AverageSize(*x.stats), ay = AverageSize(*y.stats);
              if (ax != ay) return ax > ay;
              return x.path < y.path;
            });
}

}  // namespace tarv
