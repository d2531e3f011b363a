/*
 * Classifies each distinct user agent text once and adds its requests to the totals by kind,
 * device, browser and system. The rows kept in the context refer to the analysis's table, which
 * must outlive them unchanged.
 */
#include "report/prepare/prepare_steps.h"

namespace tarv {

void PrepareUserAgents(ReportContext& ctx) {
  const FlatTable<UserAgentStats>& table = ctx.analysis->userAgents;
  ctx.userAgents.reserve(table.count());
  for (const auto& entry : table) {
    const UserAgentStats& s = entry.payload;
    UserAgentClass cls = ClassifyUserAgent(entry.key);
    const auto kind = static_cast<size_t>(cls.kind);
    ctx.requestsByAgentKind[kind] += s.requests;
    ctx.requestsByDevice[static_cast<size_t>(cls.device)] += s.requests;
    // Browser and system totals cover requests of browsers only, so they add up to the browser
    // kind's requests, not to the whole table's.
    if (cls.kind == UserAgentKind::Browser) {
      ctx.requestsByBrowser[static_cast<size_t>(cls.browser)] += s.requests;
      ctx.requestsByOs[static_cast<size_t>(cls.os)] += s.requests;
    }
    // Different texts with the same name, such as two versions of one crawler, are merged here;
    // agentTexts tells how many there were.
    if (cls.kind != UserAgentKind::Browser && cls.kind != UserAgentKind::Other && !cls.name.empty()) {
      auto found = ctx.namedAgents.find(cls.name);
      if (found == ctx.namedAgents.end())
        found = ctx.namedAgents.emplace(std::string(cls.name), NamedAgentStats{}).first;
      NamedAgentStats& named = found->second;
      // The kind is set again by each text, so the last one in table order decides.
      named.kind = cls.kind;
      named.requests += s.requests;
      named.clientErrors += s.clientErrors;
      named.serverErrors += s.serverErrors;
      named.bytesOut += s.bytesOut;
      ++named.agentTexts;
    }
    if (cls.kind == UserAgentKind::Scanner) ctx.scannerRequests += s.requests;
    ctx.userAgents.push_back(UserAgentRow{entry.key, &s, cls});
  }
}

}  // namespace tarv
