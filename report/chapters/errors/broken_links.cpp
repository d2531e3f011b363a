// Links that lead to a missing page, and whether they are the site's own.

#include <string_view>

#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/top_lists/top_tables.h"

namespace tarv::errors {

void WriteBrokenLinks(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "brokenLinks", {kFieldReferer}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const FlatTable<uint64_t>& links = ctx.analysis->brokenLinks;
  uint64_t requests = 0;
  for (const auto& entry : links) requests += entry.payload;
  w.Key("links").UInt64(links.count()).Key("requests").UInt64(requests);
  w.Key("items").BeginArray(false);
  for (const auto& item : TopCounts(links, static_cast<uint64_t>(ctx.options->top))) {
    // Key: referring host and path, U+001F, the missing page.
    const size_t cut = item.name.find('\x1F');
    const std::string_view from = item.name.substr(0, cut);
    const std::string_view to =
        cut == std::string_view::npos ? std::string_view() : item.name.substr(cut + 1);
    const std::string_view host = from.substr(0, from.find('/'));
    w.BeginObject(true).Key("from").String(from).Key("to").String(to);
    w.Key("requests").UInt64(*item.payload).KeyBool("external", !IsOwnHost(ctx, host));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv::errors
