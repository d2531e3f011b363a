#pragma once

// The sites IIS keeps in applicationHost.config, read on this machine or on
// another server through its administrative share, with the folders that hold
// their logs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// The largest applicationHost.config that is read.
constexpr uint64_t kMaxIisConfigBytes = 32ull << 20;

// The most memory the sites of one file may take; a crafted file could
// otherwise repeat a long default log folder for millions of sites.
constexpr size_t kMaxIisSitesBytes = 256ull << 20;

struct IisSite {
  uint32_t id = 0;  // 0 when missing or not a number
  std::string name;
  // The site's log directory as a local folder, and that folder's W3SVC<id>
  // subfolder with the site's W3C logs; both empty without an id or directory.
  std::string logDirectory;
  std::string logFolder;
  std::string physicalPath;           // Windows text, variables expanded
  std::string binding;                // the first of bindings, or empty
  std::vector<std::string> bindings;  // "<protocol> <bindingInformation>"
  std::string applicationPool;
  bool serverAutoStart = true;
  bool logEnabled = true;
  bool ownLogDirectory = false;  // false: the site defaults' directory is used
};

struct IisConfig {
  std::string path;                 // the local file that was read
  std::string server;               // empty for this machine
  std::string defaultLogDirectory;  // local folder of the site defaults, or empty
  std::vector<IisSite> sites;       // in the order of the file
  std::string httpErrFolder;        // local folder of the HTTP.sys error logs
};

// Reads the sites of this machine (server empty) or of another server. The
// file is TARV_IIS_CONFIG when set, else the server's or this machine's
// System32\inetsrv\config\applicationHost.config. Error words: "notFound",
// "accessDenied", "cannotRead", "tooLarge", "noSites"; a server name that
// cannot name a share gives "cannotRead".
bool ReadIisSites(std::string_view server, IisConfig& out, std::string& error);

// Reads one applicationHost.config (a local path); true when it names a site.
bool ParseApplicationHost(const std::string& path, std::string_view server, IisConfig& out,
                          std::string& error);

// Scans the bytes of an applicationHost.config into out.defaultLogDirectory,
// out.sites and out.httpErrFolder; out.server decides how paths are expanded
// and reached. Errors "tooLarge" (sites beyond kMaxIisSitesBytes) and "noSites".
bool ScanApplicationHost(std::string_view bytes, IisConfig& out, std::string& error);

// The first site whose name equals `name` ignoring ASCII case, or null.
const IisSite* FindSite(const IisConfig& config, std::string_view name);

// Expands the variables of a path from IIS data: with this machine's
// environment when server is empty (unchanged when the result exceeds 4,096
// characters); for another server only %SystemDrive%, %systemdrive%,
// %SystemRoot% and %windir%, which stand for C: and C:\Windows there.
std::string ExpandIisPath(std::string_view path, std::string_view server);

// A path of another server as seen through its administrative share:
// D:\logs\x on SERVER becomes \\SERVER\d$\logs\x. Unchanged for this machine,
// for UNC paths and for paths without a drive.
std::string ToAdminSharePath(std::string_view path, std::string_view server);

}  // namespace tarv
