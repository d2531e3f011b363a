/*
 * Answers a metrics request in one of two ways. When the request yields source paths, a report is
 * made and the numbers of its summary become gauges; a server asked without paths or a site counts
 * its firing alerts instead. Other requests without paths get a 400.
 */
#include "api/metrics_route.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "alerts/alerts.h"
#include "api/report_routes.h"
#include "api/request_params.h"
#include "api/role_state.h"

namespace tarv::net {
namespace {

HttpResponse AlertsAnswer() {
  std::string out =
      "# HELP tarv_alerts_firing Alerts that are firing now.\n# TYPE tarv_alerts_firing gauge\n";
  // Both severities get a line even at 0, so a series does not vanish when its last alert ends.
  for (const char* severity : {"critical", "warning"}) {
    size_t count = 0;
    {
      // The lock is held for the count alone and taken anew for each severity, so the two counts
      // may come from different moments.
      std::lock_guard<std::mutex> hold(alertsLock);
      for (const Alert& alert : activeAlerts) {
        if (alert.state == "firing" && alert.severity == severity) ++count;
      }
    }
    out += std::string("tarv_alerts_firing{severity=\"") + severity + "\"} " + std::to_string(count) + "\n";
  }
  return TextResponse(std::move(out));
}

}  // namespace

void WriteGauge(std::string& out, const char* name, const char* help, double value) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " gauge\n";
  // The first call just measures, so a number of any length fits. The second needs room for the
  // terminating zero, hence size plus one; 3 becomes "3.000000".
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string number(static_cast<size_t>(length), '\0');
  std::snprintf(number.data(), number.size() + 1, "%f", value);
  out += std::string(name) + " " + number + "\n";
}

// A null object is accepted, so a report without a summary gives zeros and the caller needs no
// check of its own. The number is converted from the text the JSON value keeps.
double SummaryNumber(const JsonValue* object, const char* key) {
  if (object == nullptr || !object->IsObject()) return 0;
  const JsonValue* member = object->Find(key);
  if (member == nullptr || member->kind != JsonKind::Number) return 0;
  return std::strtod(member->text.c_str(), nullptr);
}

HttpResponse MetricsRoute(const HttpRequest& request) {
  ReportRequest reportRequest;
  SourceSetFromRequest(reportRequest, request);
  // The gauges read the document's summary alone.
  reportRequest.parts = ChapterParts({});
  if (reportRequest.paths.empty()) {
    // A request that names a site but yields no paths gets the error, not the alerts, which would
    // not answer what it asked.
    if (CurrentRole() == Role::Server && request.Query("site").empty()) return AlertsAnswer();
    return JsonErrorResponse(400, "pathRequired", "");
  }
  return WithReport(request, reportRequest, [](ReportResult& result) {
    const JsonValue* summary = result.report->Find("summary");
    const JsonValue* wrong = summary != nullptr ? summary->Find("somethingWrong") : nullptr;
    std::string out;
    WriteGauge(out, "tarv_requests_total", "Requests in the log that was read.",
               SummaryNumber(summary, "requests"));
    WriteGauge(out, "tarv_findings_critical", "Critical findings in the report.",
               SummaryNumber(summary, "critical"));
    WriteGauge(out, "tarv_findings_warning", "Warnings in the report.", SummaryNumber(summary, "warning"));
    WriteGauge(out, "tarv_findings_info", "Notes in the report.", SummaryNumber(summary, "info"));
    WriteGauge(out, "tarv_something_wrong", "1 when the report says something is wrong.",
               wrong != nullptr && wrong->kind == JsonKind::Bool && wrong->boolean ? 1.0 : 0.0);
    return TextResponse(std::move(out));
  });
}

}  // namespace tarv::net
