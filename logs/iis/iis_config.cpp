/*
 * Finds an applicationHost.config, loads it whole into memory and leaves its interpretation to
 * ScanApplicationHost. ReadIisSites turns a server name into a local path and passes both to
 * ParseApplicationHost, which can also be called directly with a path. Failures come back as false
 * with a short error word.
 */
#include "logs/iis/iis_config.h"

#include "core/text.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/stand_ins/path_map.h"

namespace tarv {
namespace {

constexpr std::string_view kConfigBelowWindows = "\\System32\\inetsrv\\config\\applicationHost.config";

// Leading pairs of backslashes and trailing separators go: \\SERVER\ is SERVER.
std::string NormaliseServer(std::string_view server) {
  while (server.substr(0, 2) == "\\\\") server.remove_prefix(2);
  while (!server.empty() && (server.back() == '\\' || server.back() == '/')) server.remove_suffix(1);
  return std::string(server);
}

// A server name becomes a folder name of the share root, so it must be one.
bool UsableServer(std::string_view server) {
  // An empty name passes because it stands for this machine.
  return server.empty() || platform::IsPlainPathComponent(server);
}

std::string OpenErrorWord(const std::string& platformWord) {
  if (platformWord == "notFound" || platformWord == "notFolder") return "notFound";
  if (platformWord == "accessDenied") return "accessDenied";
  return "cannotRead";
}

}  // namespace

bool ReadIisSites(std::string_view server, IisConfig& out, std::string& error) {
  std::string name = NormaliseServer(server);
  if (!UsableServer(name)) {
    error = "cannotRead";
    return false;
  }
  std::string path;
  // The variable replaces the path even when a server is named; the name is still passed on, so
  // the file's own paths are expanded for that server.
  if (auto given = platform::GetEnv("TARV_IIS_CONFIG"); given && !given->empty()) {
    path = *given;
  } else {
    // For SRV1 this gives \\SRV1\c$\Windows followed by the constant, which brings its own leading
    // backslash.
    std::string windowsPath = name.empty()
                                  ? platform::SystemWindowsFolder() + std::string(kConfigBelowWindows)
                                  : "\\\\" + name + "\\c$\\Windows" + std::string(kConfigBelowWindows);
    if (!platform::MapWindowsPath(windowsPath, path)) {
      error = "cannotRead";
      return false;
    }
  }
  return ParseApplicationHost(path, name, out, error);
}

bool ParseApplicationHost(const std::string& path, std::string_view server, IisConfig& out,
                          std::string& error) {
  // Checked again because callers can come here without passing through ReadIisSites.
  if (!UsableServer(server)) {
    error = "cannotRead";
    return false;
  }
  platform::InputFile file;
  std::string word;
  if (!file.Open(path, false, &word)) {
    error = OpenErrorWord(word);
    return false;
  }
  platform::FileInfo info;
  if (!file.Info(info, &word) || info.isDirectory) {
    error = "cannotRead";
    return false;
  }
  uint64_t size = info.size;
  // Tested before the buffer is allocated, so the file's size cannot force a larger allocation;
  // exactly 32 MiB is still accepted.
  if (size > kMaxIisConfigBytes) {
    error = "tooLarge";
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  int64_t got = file.ReadAt(0, bytes.data(), bytes.size(), &word);
  if (got < 0) {
    error = "cannotRead";
    return false;
  }
  // A read may return fewer bytes than the size reported earlier; the unread zero bytes are cut
  // off.
  bytes.resize(static_cast<size_t>(got));
  file.Close();

  // Until here a failure leaves out untouched. The server must be set before the scan, which reads
  // it from out.
  out = IisConfig{};
  out.path = path;
  out.server = std::string(server);
  return ScanApplicationHost(bytes, out, error);
}

// The pointer refers into config.sites and is valid only while that vector is unchanged.
const IisSite* FindSite(const IisConfig& config, std::string_view name) {
  for (const IisSite& site : config.sites) {
    if (EqualsIgnoringAsciiCase(site.name, name)) return &site;
  }
  return nullptr;
}

}  // namespace tarv
