// applicationHost.config text of any shape: the scan must stay inside its
// buffers and bounded, and every folder it names must stay below the roots
// that Windows paths are mapped to.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logs/iis/iis_config.h"
#include "platform/stand_ins/path_map.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsConfined(const std::string& folder) {
  if (folder.empty()) return true;
  const std::string drives = tarv::platform::DriveRoot() + "/";
  const std::string shares = tarv::platform::ShareRoot() + "/";
  if (folder.compare(0, drives.size(), drives) != 0 && folder.compare(0, shares.size(), shares) != 0) {
    return false;
  }
  std::string_view rest(folder);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarv::IisConfig config;
  // The first byte's lowest bit reads the file as another server's.
  config.server = size > 0 && (data[0] & 1) != 0 ? "SERVER" : "";
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool found = tarv::ScanApplicationHost(text, config, error);
  Check(found == !config.sites.empty());
  Check(found || error == "noSites" || error == "tooLarge");
  Check(IsConfined(config.defaultLogDirectory) && IsConfined(config.httpErrFolder));
  for (const tarv::IisSite& site : config.sites) {
    Check(!site.name.empty());
    Check(IsConfined(site.logDirectory) && IsConfined(site.logFolder));
    Check(site.logFolder.empty() == site.logDirectory.empty());
    Check(site.logDirectory.empty() || site.id != 0);
    Check(site.binding == (site.bindings.empty() ? std::string() : site.bindings.front()));
    Check(tarv::FindSite(config, site.name) != nullptr);
  }
  return 0;
}
