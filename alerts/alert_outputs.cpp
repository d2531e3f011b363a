/*
 * Delivers one alert to the outside in three forms: an event record appended to a local file, a
 * JSON POST and a syslog datagram carrying CEF. The senders share AlertEventId for numbering, and
 * an empty string is their word for success. TryAlertOutput sends a made-up alert through the same
 * lower layers and turns their error words into codes for the settings, with a detail beside them.
 * Nothing here retries or queues; a call blocks until its output is done or has failed.
 */
#include "alerts/alert_outputs.h"

#include "alerts/alert_state.h"
#include "core/cef.h"
#include "core/files.h"
#include "core/host_port.h"
#include "core/html_escape.h"
#include "core/text.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/files/append_file.h"
#include "platform/files/private_file.h"
#include "platform/machine_name.h"
#include "platform/network/socket.h"
#include "platform/stand_ins/event_log.h"

namespace tarv::net {
namespace {

constexpr const char* kSource = "Tarv";
constexpr const char* kTestText =
    "Test from the Tarv settings screen. This is what an alert looks like; nothing is wrong.";
// A syslog target whose name does not resolve in this time is skipped.
constexpr int kSyslogLookupMillis = 5000;

// The event types of the event log and the levels its XML shows for them.
enum class EventType { Error, Warning, Information };

// Event log XML writes 2 for an error, 3 for a warning and 4 for information.
int EventLevel(EventType type) { return type == EventType::Error ? 2 : type == EventType::Warning ? 3 : 4; }

// One entry of the Application log's stand-in, as the event log renders it.
bool WriteEvent(EventType type, uint32_t eventId, const std::string& message) {
  const std::string path = platform::EventLogFile("Application");
  // Alerts quote the logs: the events are for the owner alone.
  const std::string folder = path.substr(0, path.rfind('/'));
  // The parent is created normally and the last folder separately with mode 0700, so the private
  // mode applies to the folder that holds the events and not to those above it.
  if (!CreateDirectories(folder.substr(0, folder.rfind('/'))) || !platform::KeepFolderPrivate(folder, 0700)) {
    return false;
  }
  const std::string xml = "<Event><System><Provider Name=\"" + std::string(kSource) + "\"/><EventID>" +
                          std::to_string(eventId) + "</EventID><Level>" + std::to_string(EventLevel(type)) +
                          "</Level><Task>0</Task><TimeCreated SystemTime=\"" +
                          FormatUtcIso(platform::NowUnix()) + "\"/><Channel>Application</Channel><Computer>" +
                          HtmlEscape(platform::MachineName()) + "</Computer></System><EventData><Data>" +
                          HtmlEscape(message) + "</Data></EventData></Event>";
  // The XML is wrapped as a JSON string, so a line break inside a message is escaped and each
  // event stays on one line of the file.
  JsonWriter writer{};
  writer.BeginObject(true).KeyString("xml", xml).EndObject();
  return platform::AppendToFile(path, writer.TakeText() + "\n", nullptr, 0600);
}

// "" for a status of 200-299.
std::string Post(const std::string& url, const std::string& body, int32_t timeoutMs, int32_t& status) {
  status = 0;
  // status is still 0 here, which lets a caller tell an address that was never tried from one that
  // answered.
  if (!StartsWithIgnoringAsciiCase(url, "http://") && !StartsWithIgnoringAsciiCase(url, "https://"))
    return "badUrl";
  CertificatePin pin;
  pin.verifyChain = true;
  const HttpResult answer = SendHttpRequest("POST", url, &body, "application/json", {}, timeoutMs, pin);
  status = answer.status;
  // Status 0 means no HTTP answer arrived. The result must not be empty then, as empty would read
  // as sent, hence the fallback word.
  if (answer.status == 0) return answer.error.empty() ? "noAnswer" : answer.error;
  return answer.status >= 200 && answer.status <= 299 ? "" : "status";
}

std::string WebhookBody(const Alert& alert, const std::string& event, const std::string& text) {
  JsonWriter writer{};
  writer.BeginObject(true).KeyString("tool", kSource).KeyString("event", event).KeyString("text", text);
  writer.Key("alert");
  WriteAlertJson(writer, alert);
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace

uint32_t AlertEventId(const Alert& alert, bool resolved) {
  const AlertRule* rule = FindAlertRule(alert.rule);
  // A rule with id 7 gives 1007 while firing and 1107 once resolved; a rule missing from the table
  // gives 1099 and 1199.
  return (resolved ? 1100 : 1000) + (rule != nullptr ? rule->id : 99);
}

void WriteAlertJson(JsonWriter& writer, const Alert& alert) {
  writer.BeginObject(true);
  writer.KeyString("id", AlertKey(alert)).KeyString("rule", alert.rule).KeyString("severity", alert.severity);
  writer.KeyString("state", alert.state).KeyString("site", alert.site).KeyString("subject", alert.subject);
  writer.KeyString("text", alert.text).KeyString("link", alert.link);
  // This is the firing number even for a resolved alert, so the field stays the same over the
  // alert's life; the event text and state tell the two apart.
  writer.Key("eventId").UInt64(AlertEventId(alert, false));
  // A time of 0 means not set, and the key is left out so that a receiver does not see a date in
  // 1970.
  if (alert.since != 0) writer.KeyString("since", FormatUtcIso(alert.since));
  if (alert.resolvedAt != 0) writer.KeyString("resolvedAt", FormatUtcIso(alert.resolvedAt));
  writer.Key("values");
  WriteAlertValues(writer, alert.values);
  writer.EndObject();
}

std::string ReportAlertEvent(const Alert& alert, bool resolved) {
  const std::string message =
      (resolved ? "Resolved: " : "") + alert.text + " [" + alert.rule + ", site " + alert.site + "]";
  // Resolved is tested first: the end of a critical alert is information, not an error.
  const EventType type = resolved                       ? EventType::Information
                         : alert.severity == "critical" ? EventType::Error
                                                        : EventType::Warning;
  return WriteEvent(type, AlertEventId(alert, resolved), message) ? "" : "noEventLog";
}

std::string PostAlertWebhook(const std::string& url, const Alert& alert, bool resolved, int32_t timeoutMs) {
  // The severity goes into the text as well, for receivers that show nothing but the "text" field.
  const char* prefix = resolved ? "Resolved: " : alert.severity == "critical" ? "Critical: " : "Warning: ";
  int32_t status = 0;
  return Post(url, WebhookBody(alert, resolved ? "resolved" : "firing", prefix + alert.text), timeoutMs,
              status);
}

bool SplitSyslogTarget(const std::string& target, std::string& host, std::string& port) {
  HostPort parts;
  // On failure host and port are left as the caller had them.
  if (!SplitHostPort(target, parts)) return false;
  host = parts.host;
  // "siem" gives port 514, "siem:6514" gives 6514.
  port = parts.port.empty() ? "514" : parts.port;
  return true;
}

std::string AlertSyslogDatagram(const Alert& alert, bool resolved, int64_t now) {
  // The syslog priority is facility * 8 + severity. With facility 1 (user), 14 is informational,
  // 10 critical and 12 warning.
  const int pri = resolved ? 14 : alert.severity == "critical" ? 10 : 12;
  // CEF has a scale of its own on which higher is worse, the reverse of syslog's, so the two
  // numbers must be chosen separately.
  const int severity = resolved ? 1 : alert.severity == "critical" ? 9 : 6;
  const std::string signature = alert.rule + (resolved ? ".resolved" : "");
  // After the host and application name, the dashes stand for the absent process id and structured
  // data, and the event id serves as the message id. The CEF text begins after the second dash.
  return "<" + std::to_string(pri) + ">1 " + FormatUtcIso(now) + " " + platform::MachineName() + " Tarv - " +
         std::to_string(AlertEventId(alert, resolved)) + " - CEF:0|Kelvo.Net|Tarv|1.7.3|" + signature + "|" +
         CefEscape((resolved ? "Resolved: " : "") + alert.rule) + "|" + std::to_string(severity) +
         "|cs1Label=site cs1=" + CefEscape(alert.site) + " dvchost=" + CefEscape(alert.subject) +
         " msg=" + CefEscape(alert.text);
}

std::string SendAlertSyslog(const Alert& alert, bool resolved, const std::string& target) {
  // No target means the output is switched off, which counts as success.
  if (target.empty()) return "";
  std::string host;
  std::string port;
  if (!SplitSyslogTarget(target, host, port)) return "bad.hostPort";
  platform::SocketAddress address;
  // The lookup has its own time limit, so a name server that does not answer cannot hold the
  // sender for long. Only the first address found is tried.
  if (int error = platform::ResolveFirstAddress(host, port, false, kSyslogLookupMillis, address); error != 0)
    return HttpErrorWord(error);
  platform::Socket socket;
  if (int error = platform::OpenSocketFor(address, socket); error != 0) return HttpErrorWord(error);
  const int error =
      platform::SendDatagram(socket, address, AlertSyslogDatagram(alert, resolved, platform::NowUnix()));
  // Success means that the datagram was handed to the network; UDP brings no word of its arrival.
  return error == 0 ? "" : HttpErrorWord(error);
}

Alert MakeTestAlert(int64_t now) {
  Alert alert;
  alert.rule = "settings.test";
  alert.severity = "warning";
  alert.site = "-";
  alert.subject = platform::MachineName();
  alert.text = kTestText;
  alert.state = "firing";
  alert.since = now;
  return alert;
}

std::string TryAlertOutput(const std::string& output, const std::string& value, std::string& detail) {
  detail.clear();
  const Alert test = MakeTestAlert(platform::NowUnix());
  if (output == "event-log") {
    if (!WriteEvent(EventType::Warning, 1099, test.text)) return "try.noEventLog";
    // 1099 is the number AlertEventId gives a rule outside the table. It is returned so that the
    // user can look for the entry.
    detail = "1099";
    return "";
  }
  if (output == "webhook") {
    if (value.empty()) return "try.empty";
    int32_t status = 0;
    const std::string word =
        Post(value, WebhookBody(test, "test", "Tarv test: " + test.text), kAlertWebhookMillis, status);
    // Any status proves that a server answered, so the number becomes the detail even on success;
    // a 404 gives "try.status" with "404".
    if (status != 0) {
      detail = std::to_string(status);
      return word.empty() ? "" : "try.status";
    }
    if (word == "badUrl") return "bad.url";
    // A refused certificate is an answer of its own: the reason is the detail.
    detail = word;
    return word.starts_with("certificate") ? "try.certificate" : "try.noAnswer";
  }
  if (output == "syslog") {
    if (value.empty()) return "try.empty";
    // The datagram gets no answer; what can fail is the name and the send.
    const std::string word = SendAlertSyslog(test, false, value);
    // A malformed target is a mistake in the setting itself and keeps its own word, while lookup
    // and send errors become the detail of "try.noAnswer".
    if (word == "bad.hostPort") return word;
    detail = word.empty() ? value : word;
    return word.empty() ? "" : "try.noAnswer";
  }
  return "unknownSetting";
}

}  // namespace tarv::net
