#include "config/server_url.h"

#include "config/registry.h"
#include "platform/machine_name.h"

namespace tarv {
namespace {

constexpr int kDefaultServerPort = 7788;

}  // namespace

std::string SettingsServerUrl() {
  int port = ReadRegPort("ServerPort");
  if (port == 0) port = kDefaultServerPort;
  return std::string(ReadRegDword("Tls", 1) != 0 ? "https://" : "http://") + platform::MachineName() + ":" +
         std::to_string(port);
}

}  // namespace tarv
