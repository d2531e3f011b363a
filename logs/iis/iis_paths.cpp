#include <string>
#include <string_view>

#include "logs/iis/iis_config.h"
#include "platform/stand_ins/path_map.h"

namespace tarv {
namespace {

// The buffer IIS paths are expanded into, in UTF-16 units with the final NUL.
constexpr size_t kExpandCapacity = 4096;

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  while (true) {
    size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    result.append(text.substr(at, found - at));
    result.append(to);
    at = found + from.size();
  }
  result.append(text.substr(at));
  return result;
}

}  // namespace

std::string ExpandIisPath(std::string_view path, std::string_view server) {
  if (path.find('%') == std::string_view::npos) return std::string(path);
  if (server.empty()) {
    std::string expanded;
    if (!platform::ExpandEnvironmentText(path, kExpandCapacity, expanded)) return std::string(path);
    return expanded;
  }
  // Another server's environment is unknown here; these are the variables IIS
  // writes into its paths, with their values on a standard installation.
  std::string result = ReplaceAll(path, "%SystemDrive%", "C:");
  result = ReplaceAll(result, "%systemdrive%", "C:");
  result = ReplaceAll(result, "%SystemRoot%", "C:\\Windows");
  return ReplaceAll(result, "%windir%", "C:\\Windows");
}

std::string ToAdminSharePath(std::string_view path, std::string_view server) {
  if (server.empty() || path.size() < 2 || path.substr(0, 2) == "\\\\" || path[1] != ':') {
    return std::string(path);
  }
  char drive = path[0] >= 'A' && path[0] <= 'Z' ? static_cast<char>(path[0] - 'A' + 'a') : path[0];
  std::string share = "\\\\";
  share.append(server);
  share += '\\';
  share += drive;
  share += '$';
  share.append(path.substr(2));
  return share;
}

}  // namespace tarv
