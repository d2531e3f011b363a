/*
 * Answers --sites with a printed list of the IIS sites and turns --site into the log folder a
 * later mode reads. ResolveIisSites first settles which options may stand together, then reads the
 * IIS configuration once, and after that either prints it or adds the named site's folder to the
 * search or report paths. An empty result lets the run go on; a number is the exit code it ends
 * with.
 */
#include <cstdio>

#include "cli/arg_error.h"
#include "cli/sources.h"
#include "logs/iis/iis_config.h"
#include "platform/stand_ins/path_map.h"

namespace tarv {
namespace {

std::string IisErrorText(const std::string& code) {
  if (code == "notFound") return "no applicationHost.config found: this machine has no IIS";
  if (code == "accessDenied") return "no access to applicationHost.config: run this as root";
  if (code == "noSites") return "applicationHost.config has no sites";
  return "applicationHost.config could not be read";
}

// The local folder that was tried for another server's configuration.
std::string TriedFolder(const std::string& server) {
  // For server WEB1 this gives \\WEB1\c$\Windows\System32\inetsrv\config; that form is also what
  // gets shown when no local folder is mapped to it.
  std::string windowsPath = "\\\\" + server + "\\c$\\Windows\\System32\\inetsrv\\config";
  std::string local;
  return platform::MapWindowsPath(windowsPath, local) ? local : windowsPath;
}

void PrintSites(const IisConfig& config) {
  std::printf("%-28s %4s  %s\n", "SITE", "ID", "LOG FOLDER");
  for (const IisSite& site : config.sites) {
    // One note per site, so the order ranks them: a site that neither logs nor starts by itself
    // shows "(logging off)".
    const char* note = !site.logEnabled        ? "  (logging off)"
                       : !site.serverAutoStart ? "  (not started)"
                       : !site.ownLogDirectory ? "  (site defaults)"
                                               : "";
    std::printf("%-28s %4u  %s%s\n", site.name.c_str(), site.id, site.logFolder.c_str(), note);
  }
  std::printf("\nHTTP.sys errors: %s\n", config.httpErrFolder.c_str());
  std::fflush(stdout);
}

}  // namespace

std::optional<int> ResolveIisSites(CommandLine& line) {
  if (!line.reportSet.empty() || (!line.sites && line.site.empty())) return std::nullopt;
  // The reviews take --site as the name of the reviewed site, not as logs to read.
  const bool review = line.review || line.reviews || !line.signOff.empty() || !line.finding.empty();
  if (review && !line.sites) return std::nullopt;
  if (line.sites && (!line.reportPaths.empty() || !line.searchPaths.empty() || !line.site.empty())) {
    return ArgError("--sites stands on its own; use --report --site \"<name>\" to read one site", "--sites");
  }
  if (!line.sites) {
    // reportOfSite and searchOfSite stand for --site placed directly after --report or --search.
    // In that case no path was stored yet, so the empty lists alone do not prove that nothing is
    // to be read.
    if (line.reportPaths.empty() && line.searchPaths.empty() && !line.reportOfSite && !line.searchOfSite) {
      return ArgError("--site names a site to read; combine it with --report, --search or --report-set", "--site");
    }
    if (!line.reportPaths.empty()) {
      return ArgError("--site fills in the path itself, so do not give --report a path as well", "--site");
    }
  }
  IisConfig config;
  std::string code;
  if (!ReadIisSites(line.iisServer, config, code)) {
    if (line.iisServer.empty()) {
      std::fprintf(stderr, "%s\n", IisErrorText(code).c_str());
    } else {
      std::fprintf(stderr, "%s (%s)\n", IisErrorText(code).c_str(), TriedFolder(line.iisServer).c_str());
    }
    return 1;
  }
  if (line.sites) {
    PrintSites(config);
    return 0;
  }
  const IisSite* site = FindSite(config, line.site);
  if (site == nullptr) {
    std::fprintf(stderr, "no site named %s; tarv --sites lists them\n", line.site.c_str());
    return 2;
  }
  if (site->logFolder.empty()) {
    std::fprintf(stderr, "site %s has no log folder in applicationHost.config\n", site->name.c_str());
    return 1;
  }
  // The site's folder joins the paths already given: --search D:\logs --site Shop searches both.
  // With --report --site Shop it becomes the first report path.
  bool search = line.searchOfSite || !line.searchPaths.empty();
  (search ? line.searchPaths : line.reportPaths).push_back(site->logFolder);
  std::fprintf(stderr, "Tarv: site %s is %s\n", site->name.c_str(), site->logFolder.c_str());
  return std::nullopt;
}

}  // namespace tarv
