#pragma once

// /metrics: the state of a request's logs (or, on a server asked without
// sources, its firing alerts) as Prometheus gauges.

#include <string>

#include "core/json.h"
#include "net/http_message.h"

namespace tarv::net {

HttpResponse MetricsRoute(const HttpRequest& request);

// "# HELP", "# TYPE ... gauge" and the sample line with the value as "%f".
void WriteGauge(std::string& out, const char* name, const char* help, double value);

// The number in a member of the report summary; 0 for anything else.
double SummaryNumber(const JsonValue* object, const char* key);

}  // namespace tarv::net
