#include <string>
#include <unordered_set>

#include "report/prepare/prepare_steps.h"

namespace tarv {
namespace {

// A referrer that sent at least a quarter of its requests to static files and
// at least 1 % of all referred requests is the site's own page under another
// name.
constexpr uint64_t kStaticShareFactor = 4;
constexpr uint64_t kReferralShareFactor = 100;

}  // namespace

void PrepareReferrers(ReportContext& ctx) {
  const Analysis& a = *ctx.analysis;
  ctx.referrerLines = a.fieldCounts[kFieldReferer];

  // A set beside the list keeps the walk linear however many hosts there are.
  std::unordered_set<std::string> own;
  for (const auto& entry : a.hosts) {
    std::string host = NormalizeHost(entry.key);
    if (own.insert(host).second) ctx.ownHosts.push_back(std::move(host));
  }
  const bool fromHosts = !ctx.ownHosts.empty();

  ctx.referrers.reserve(a.referrerHosts.count());
  for (const auto& entry : a.referrerHosts) {
    ctx.referrers.push_back(ReferrerRow{entry.key, &entry.payload, ClassifyReferrer(entry.key), false});
  }

  bool fromReferrals = false;
  for (const ReferrerRow& row : ctx.referrers) {
    if (row.cls.kind != ReferrerKind::Other || ctx.referrerLines == 0) continue;
    const ReferrerStats& s = *row.stats;
    if (s.toStatic * kStaticShareFactor < s.requests ||
        s.requests * kReferralShareFactor < ctx.referrerLines) {
      continue;
    }
    std::string host = NormalizeHost(row.host);
    if (own.contains(host)) continue;
    own.insert(host);
    ctx.ownHosts.push_back(std::move(host));
    fromReferrals = true;
  }

  for (ReferrerRow& row : ctx.referrers) row.ownHost = !own.empty() && own.contains(NormalizeHost(row.host));

  if (fromHosts && fromReferrals) {
    ctx.ownHostsSource = "cs-host+staticReferrals";
  } else if (fromHosts) {
    ctx.ownHostsSource = "cs-host";
  } else if (fromReferrals) {
    ctx.ownHostsSource = "staticReferrals";
  }
}

}  // namespace tarv
