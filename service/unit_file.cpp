#include "service/service_manager.h"

namespace tarv::net {
namespace {

// systemd reads "%" as a specifier and "$" as a variable in ExecStart.
std::string EscapeForUnit(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%' || c == '$') escaped += c;
    escaped += c;
  }
  return escaped;
}

// Names fixed by the program, so that no outside text becomes a unit name.
struct UnitName {
  const char* service;
  const char* unit;
};
constexpr UnitName kUnits[] = {{"TarvAgent", "tarv-agent.service"}, {"TarvServer", "tarv-server.service"}};

}  // namespace

bool IsKnownServiceName(const std::string& name) { return !UnitFileName(name).empty(); }

std::string UnitFileName(const std::string& name) {
  for (const UnitName& unit : kUnits) {
    if (name == unit.service) return unit.unit;
  }
  return {};
}

std::string UnitFileText(const ServiceDefinition& definition) {
  std::string text;
  text += "# " + definition.description + "\n";
  text += "[Unit]\n";
  text += "Description=" + definition.displayName + "\n";
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n\n";
  text += "[Service]\n";
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + EscapeForUnit(JoinCommandLine(definition.command)) + "\n";
  text += "Environment=" + std::string(kServiceHostVariable) + "=" + definition.name + "\n";
  if (!definition.account.empty()) text += "User=" + definition.account + "\n";
  // Hardening that leaves both roles their data folder, network and ports.
  text += "NoNewPrivileges=yes\n";
  text += "PrivateTmp=yes\n";
  text += "ProtectSystem=full\n";
  text += "TimeoutStartSec=30\n";
  text += "TimeoutStopSec=30\n\n";
  text += "[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

}  // namespace tarv::net
