#pragma once

// The settings routes of the settings screen and the roles.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

std::string SettingsSummaryRoute();
std::string SettingsAllJson();
HttpResponse SettingsChangeRoute(const HttpRequest& request);
HttpResponse SettingsTryRoute(const HttpRequest& request);

}  // namespace tarv::net
