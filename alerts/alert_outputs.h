#pragma once

// What the server tells the outside world of an alert: an event-log entry, a
// webhook POST and a CEF datagram for a SIEM; and the settings' live test of
// the three.

#include <cstdint>
#include <string>

#include "alerts/alerts.h"
#include "core/json_writer.h"

namespace tarv::net {

// 1000 + the rule's id (99 for a rule not in the table); + 100 when resolved.
uint32_t AlertEventId(const Alert& alert, bool resolved);

// The compact alert object of the webhook and the status.
void WriteAlertJson(JsonWriter& writer, const Alert& alert);

// What one webhook call may take, a notice's as a live test's.
inline constexpr int32_t kAlertWebhookMillis = 10000;

// Each returns "" when sent, else why not ("noEventLog", an HTTP client
// error word, "bad.hostPort" for a syslog target that is not host[:port], a
// send error).
std::string ReportAlertEvent(const Alert& alert, bool resolved);
std::string PostAlertWebhook(const std::string& url, const Alert& alert, bool resolved, int32_t timeoutMs);
std::string SendAlertSyslog(const Alert& alert, bool resolved, const std::string& target);

// The datagram SendAlertSyslog sends, made at `now`.
std::string AlertSyslogDatagram(const Alert& alert, bool resolved, int64_t now);
// Host (without brackets) and port of a syslog target: host[:port] as
// SplitHostPort reads it, 514 when no port is written; false when the target
// is not one.
bool SplitSyslogTarget(const std::string& target, std::string& host, std::string& port);

Alert MakeTestAlert(int64_t now);

// The live test of "event-log", "webhook" or "syslog": "" when it worked,
// else a code word; `detail` says more.
std::string TryAlertOutput(const std::string& output, const std::string& value, std::string& detail);

}  // namespace tarv::net
