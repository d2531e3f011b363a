// Whether the errors come from a few clients or user agents.

#include "core/hash.h"
#include "report/analysis_records.h"
#include "report/chapters/errors/analyses.h"
#include "report/histograms.h"
#include "report/sample_lines.h"
#include "report/top_lists/top_rows.h"

namespace tarv::errors {

// Ranks clients and user agents by their errors and sets each against the same total, so the two
// lists can be compared.
void WriteConcentration(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "concentration", {kFieldClientIp}, "ok")) return;
  JsonWriter& w = ctx.writer;
  const uint64_t top = static_cast<uint64_t>(ctx.options->top);
  // The index is the hundreds digit of the status, so this adds the 4xx and 5xx answers.
  const uint64_t errors = ctx.dayTableStatusClassTotals[4] + ctx.dayTableStatusClassTotals[5];
  w.Key("errors").UInt64(errors);

  w.Key("clients").BeginArray(false);
  for (const ClientRow* row : TopClientsByErrors(ctx.clients, top)) {
    const ClientStats& c = *row->stats;
    // Widened to 64 bits before the addition, so the sum is not formed in a narrower type.
    const uint64_t clientErrors = uint64_t{c.clientErrors} + c.serverErrors;
    w.BeginObject(true).Key("client").String(row->address).Key("errors").UInt64(clientErrors);
    w.Key("errors4xx").UInt64(c.clientErrors).Key("errors5xx").UInt64(c.serverErrors);
    // A client with 30 client errors and 10 server errors out of 200 in total gets 0.2; "requests"
    // also counts its answers that did not fail.
    w.Key("requests").UInt64(c.requests).KeyDouble("shareOfErrors", Ratio(clientErrors, errors), 6);
    WriteSampleLinesOf(ctx, kSampleClientError, HashBytes(row->address));
    w.EndObject();
  }
  w.EndArray();

  // Without any logged user agent the "agents" key is absent, not an empty list.
  if (ctx.analysis->fieldCounts[kFieldUserAgent] > 0) {
    w.Key("agents").BeginArray(false);
    for (const UserAgentRow* row : TopAgentsByErrors(ctx.userAgents, top)) {
      const uint64_t agentErrors = row->stats->clientErrors + row->stats->serverErrors;
      w.BeginObject(true)
          .Key("agent")
          .String(row->agent)
          .KeyCString("kind", UserAgentKindLabel(row->cls.kind));
      w.Key("errors").UInt64(agentErrors).KeyDouble("shareOfErrors", Ratio(agentErrors, errors), 6);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace tarv::errors
