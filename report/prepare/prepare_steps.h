#pragma once

// The steps of PrepareReportContext, in the order it runs them; a later step
// may read what an earlier one prepared.

#include "report/context.h"

namespace tarv {

// Status classes, valid lines and error-log lines of the window, declared
// fields and columns, the day list, percentiles, Apdex, slow requests and the
// naming of the log files.
void PrepareTotals(ReportContext& ctx);

// Every user agent classified once, with the tallies by kind, browser,
// system, device and named bot.
void PrepareUserAgents(ReportContext& ctx);

// Every client classified and tallied once, the probing, login-attacking and
// high-rate clients picked out and ordered, requests per network.
void PrepareClients(ReportContext& ctx);

// The server nodes grouped into machines.
void PrepareNodes(ReportContext& ctx);

// Static-file totals, aborted requests, applications and large text
// responses.
void PrepareEndpoints(ReportContext& ctx);

// The site's own hosts and every referring host classified.
void PrepareReferrers(ReportContext& ctx);

}  // namespace tarv
