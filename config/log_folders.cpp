/*
 * Turns settings and the local web server setup into a list of folders to read logs from.
 * LogFolderList passes each configured line through FolderOfLine and turns to the IIS
 * configuration when no line leaves a folder. WebServerLogFolders is a separate probe of fixed
 * paths that LogFolderList does not call. Nothing is cached, so a changed setting counts at the
 * next call.
 */
#include "config/log_folders.h"

#include <string_view>

#include "config/registry.h"
#include "logs/iis/iis_config.h"
#include "platform/env.h"
#include "platform/files/files.h"

namespace tarv {
namespace {

// The agent.paths value: a list value, or one text of lines.
std::vector<std::string> AgentPathLines() {
  std::vector<std::string> lines = ReadRegMultiString("AgentPaths");
  if (!lines.empty()) return lines;
  std::string text = ReadRegString("AgentPaths");
  size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A line "intranet=D:\logs\intranet" names a site before the folder; a "="
// after a "/" belongs to the path.
std::string FolderOfLine(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  size_t equals = line.find('=');
  if (equals != std::string::npos) {
    // In "web=/srv/logs" the "=" at 3 comes before the "/" at 4, so "/srv/logs" is left; in
    // "/srv/a=b" the slash comes first and the line stays whole.
    size_t slash = line.find('/');
    if (slash == std::string::npos || slash > equals) line.erase(0, equals + 1);
  }
  return line;
}

}  // namespace

std::vector<std::string> WebServerLogFolders() {
  static constexpr const char* kFolders[] = {"/var/log/nginx", "/var/log/apache2", "/var/log/httpd"};
  std::vector<std::string> folders;
  for (const char* folder : kFolders) {
    const std::string path = platform::PlatformRoot() + folder;
    platform::FileInfo info;
    if (platform::GetFileInfo(path, info) && info.isDirectory) folders.push_back(path);
  }
  return folders;
}

std::vector<std::string> LogFolderList(std::string& note) {
  note.clear();
  std::vector<std::string> folders;
  for (const std::string& line : AgentPathLines()) {
    std::string folder = FolderOfLine(line);
    // A blank line, or a name with nothing after its "=", is skipped here and does not keep the
    // IIS sites from being read.
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  if (!folders.empty()) return folders;
  // Configured folders have already returned above, so this switch governs the IIS lookup alone; a
  // missing value counts as on.
  if (ReadRegDword("AgentReadIis", 1) == 0) {
    note = "reading the IIS sites is off (agent.read-iis)";
    return folders;
  }
  IisConfig config;
  if (!ReadIisSites("", config, note)) return folders;
  for (const IisSite& site : config.sites) {
    if (site.logEnabled && !site.logFolder.empty()) folders.push_back(site.logFolder);
  }
  platform::FileInfo info;
  if (!config.httpErrFolder.empty() && platform::GetFileInfo(config.httpErrFolder, info)) {
    folders.push_back(config.httpErrFolder);
  }
  if (folders.empty()) note = "IIS has no site that logs";
  return folders;
}

}  // namespace tarv
