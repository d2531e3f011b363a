// Card numbers and secret values that travelled in requests. The analysis
// keeps a card number only masked and a secret value only as a hash, and the
// writer stars both whatever the report's masking says; this file writes them
// under the keys that make it do so.

#include <algorithm>
#include <string_view>
#include <utility>

#include "analysis/samples.h"
#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/security/security_analyses.h"
#include "report/period/period_steps.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_tables.h"

namespace tarv {
namespace {

constexpr char kSeparator = 0x1F;

// The text up to the first separator, and what follows it (empty without
// one).
std::pair<std::string_view, std::string_view> SplitAtSeparator(std::string_view text) {
  const size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

void WriteCardNumbers(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "cardNumbers", {kFieldUriStem}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("lines").UInt64(ctx.analysis->cardRequests).Key("urls").UInt64(ctx.analysis->cardEndpoints.count());
  w.Key("pci").BeginObject(true).KeyCString("v4", "3.5.1").KeyCString("v321", "3.4").EndObject();
  w.Key("items").BeginArray(false);
  for (const auto& item : TopCounts(ctx.analysis->cardNumbers, TopLimit(ctx))) {
    const auto [url, card] = SplitAtSeparator(item.name);
    w.BeginObject(true).Key("url").String(url).Key("cardNumber").String(card);
    w.Key("requests").UInt64(*item.payload);
    WriteSampleLinesOf(ctx, kSampleCard, HashBytes(url));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

void WriteSecrets(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "secrets", {kFieldUriQuery}, "ok")) return;
  JsonWriter& w = ctx.writer;
  w.Key("lines").UInt64(ctx.analysis->secretRequests);
  w.Key("locations").UInt64(ctx.analysis->secretParameters.count());
  w.Key("items").BeginArray(false);
  for (const auto& item : TopCounts(ctx.analysis->secretValues, TopLimit(ctx))) {
    const auto [url, rest] = SplitAtSeparator(item.name);
    const auto [parameter, value] = SplitAtSeparator(rest);
    w.BeginObject(true).Key("url").String(url).Key("parameter").String(parameter);
    w.Key("secretValue").String(value).Key("requests").UInt64(*item.payload);
    // The samples were kept under the location: the URL, the separator and
    // the parameter name.
    const size_t location = std::min(item.name.size(), url.size() + 1 + parameter.size());
    WriteSampleLinesOf(ctx, kSampleSecret, HashBytes(item.name.substr(0, location)));
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
