#pragma once

// The routes that show, change and try the settings: /api/settings (the
// summary of the running role), /api/settings/all (the settings document, or
// a change with PUT) and POST /api/settings/try.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

// What the summary says of the role that runs, as its start set it up.
struct RoleSummary {
  std::string role = "page";  // "agent", "server" or "page"
  int port = 0;
  std::string thumbprint;  // "" when the role serves no TLS
  bool mask = false;
  // The agent's options.
  int intervalSeconds = 60;
  int keepDays = 7;
  int cpuPercent = 10;
  bool iis = true;
  std::string pushUrl;
  // The server's options.
  int agents = 0;
  bool eventLog = true;
  bool webhook = false;  // shown as "set" or "", never the URL
  std::string syslog;
  std::string reportsFile;
  std::string auditTrail;  // "" when the audit trail is off
  bool keyGiven = false;   // the role runs with --key, not the key setting
};

// The start of a role records its summary here; the route reads it.
void SetRoleSummary(const RoleSummary& summary);

std::string SettingsSummaryJson(const RoleSummary& summary);
std::string SettingsSummaryRoute();
std::string SettingsAllJson();
HttpResponse SettingsChangeRoute(const HttpRequest& request);
HttpResponse SettingsTryRoute(const HttpRequest& request);

}  // namespace tarv::net
