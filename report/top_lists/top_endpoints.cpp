/*
 * Ranks the endpoints of one table by different measures, each list being a filter and a score
 * handed to the shared Top helper. The filter runs first and the score only sees endpoints that
 * passed, so a filter can also guard the score's division. Where two measures matter, they are
 * packed into one integer with a weight. The results point into the table, which must stay
 * unchanged while they are in use.
 */
#include "report/top_lists/top_endpoints.h"

#include "logs/requests/recognition.h"
#include "logs/scan.h"
#include "report/histograms.h"

namespace tarv {
namespace {

// The weight must exceed any average time added to it, or the average would spill into the
// percentile's part of the score.
constexpr uint64_t kP95Weight = 10000000;
constexpr uint64_t kSensitiveServedWeight = 1000000;

bool All(const EndpointStats&) { return true; }

// Top by one number, for the endpoints that pass `keep`.
template <typename Keep, typename Score>
EndpointItems Top(const FlatTable<EndpointStats>& endpoints, uint64_t n, Keep&& keep, Score&& score) {
  // TopN hands over key and payload; these lists judge by the payload alone, so the key is dropped
  // here and matters only for ties.
  return TopN(
      endpoints, n, [&](std::string_view, const EndpointStats& e) { return keep(e); },
      [&](std::string_view, const EndpointStats& e) -> uint64_t { return score(e); });
}

// pathClass is a set of bits, so one mask rules out both kinds.
bool IsPage(const EndpointStats& e) { return (e.pathClass & (kPathStatic | kPathDownload)) == 0; }

}  // namespace

EndpointItems TopSlowestPages(const FlatTable<EndpointStats>& endpoints, uint64_t minRequests, uint64_t n) {
  return Top(
      endpoints, n,
      [minRequests](const EndpointStats& e) {
        // The timeTakenCount test also keeps the divisor of the average below above zero.
        return e.requests >= minRequests && e.timeTakenCount > 0 && IsPage(e);
      },
      [](const EndpointStats& e) {
        // A 95th percentile of 2000 and an average of 350 give 20,000,000,350, so the average
        // decides only between equal percentiles. TopN turns the score into a double, which is
        // exact up to 2^53, enough for percentiles up to about 900 million.
        return SmallHistogramQuantile(e.latency, 0.95) * kP95Weight +
               RoundedDiv(e.timeTakenSum, e.timeTakenCount);
      });
}

EndpointItems TopTimeHogs(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // Endpoints without any time taken are not filtered out; they score 0 and can fill the end of a
  // list that has room.
  return Top(endpoints, n, All, [](const EndpointStats& e) { return e.timeTakenSum; });
}

EndpointItems TopUrlsBySlowDisconnects(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // Without the filter, endpoints with a count of 0 would pad the list up to n.
  return Top(
      endpoints, n, [](const EndpointStats& e) { return e.abortedSlow > 0; },
      [](const EndpointStats& e) { return e.abortedSlow; });
}

EndpointItems TopSlowThroughputUrls(const FlatTable<EndpointStats>& endpoints, uint64_t minRequests,
                                    uint64_t n) {
  return Top(
      endpoints, n,
      [minRequests](const EndpointStats& e) {
        // The 304 test only drops endpoints that answered nothing else; the average itself is not
        // corrected for 304 answers.
        return e.requests >= minRequests && e.timeTakenSum > 0 && e.requests > e.count304;
      },
      [](const EndpointStats& e) { return RoundedDiv(e.timeTakenSum, e.timeTakenCount); });
}

EndpointItems TopUrlsBy5xx(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(
      endpoints, n, [](const EndpointStats& e) { return e.classes[5] > 0; },
      [](const EndpointStats& e) { return e.classes[5]; });
}

EndpointItems TopUrlsBy4xx(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(
      endpoints, n, [](const EndpointStats& e) { return e.classes[4] > 0; },
      [](const EndpointStats& e) { return e.classes[4]; });
}

EndpointItems TopEndpointsByRequests(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(endpoints, n, All, [](const EndpointStats& e) { return e.requests; });
}

EndpointItems TopPages(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // Only static files are dropped, so downloads stay in this list, unlike in the one built with
  // IsPage.
  return Top(
      endpoints, n, [](const EndpointStats& e) { return (e.pathClass & kPathStatic) == 0; },
      [](const EndpointStats& e) { return e.requests; });
}

EndpointItems TopDownloads(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(
      endpoints, n, [](const EndpointStats& e) { return (e.pathClass & kPathDownload) != 0; },
      [](const EndpointStats& e) { return e.requests; });
}

EndpointItems TopLargestResponses(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // The filter keeps the unsigned subtraction from wrapping and the divisor above zero. With
  // 1,000,000 bytes over 12 requests, 2 of them 304, the score is 100,000.
  return Top(
      endpoints, n, [](const EndpointStats& e) { return e.requests > e.count304; },
      [](const EndpointStats& e) { return e.bytesOut / (e.requests - e.count304); });
}

EndpointItems TopUploads(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // An endpoint read from a damaged summary may carry bytes in without
  // requests; it ranks by its bytes alone rather than dividing by zero.
  return Top(
      endpoints, n, [](const EndpointStats& e) { return e.bytesIn > 0; },
      [](const EndpointStats& e) { return e.bytesIn / (e.requests > 0 ? e.requests : 1); });
}

EndpointItems TopUrlsByBytes(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(endpoints, n, All, [](const EndpointStats& e) { return e.bytesOut; });
}

EndpointItems TopSensitiveUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // One 2xx among 3 requests scores 1,000,003 and beats 900,000 requests without a 2xx. This order
  // holds for request counts below the weight; between equal 2xx counts the requests decide.
  return Top(
      endpoints, n, [](const EndpointStats& e) { return (e.pathClass & kPathSensitive) != 0; },
      [](const EndpointStats& e) { return e.classes[2] * kSensitiveServedWeight + e.requests; });
}

EndpointItems TopUrlsByUnusualMethods(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  // Serves as both filter and score, so what counts as unusual is defined once and no listed
  // endpoint scores 0.
  auto unusual = [](const EndpointStats& e) {
    return e.methods[kMethodPut] + e.methods[kMethodDelete] + e.methods[kMethodPatch] +
           e.methods[kMethodOther];
  };
  return Top(
      endpoints, n, [unusual](const EndpointStats& e) { return unusual(e) > 0; }, unusual);
}

EndpointItems TopAdminUrls(const FlatTable<EndpointStats>& endpoints, uint64_t n) {
  return Top(
      endpoints, n, [](const EndpointStats& e) { return (e.pathClass & kPathAdmin) != 0; },
      [](const EndpointStats& e) { return e.requests; });
}

}  // namespace tarv
