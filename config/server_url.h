#pragma once

// Where agents reach this machine's server as its settings say.

#include <string>

namespace tarv {

// https (http with the tls setting off), the machine's name and the
// server-port setting: the address a server started from the settings
// listens on.
std::string SettingsServerUrl();

}  // namespace tarv
