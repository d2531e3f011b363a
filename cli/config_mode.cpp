#include <cstdio>
#include <string>

#include "api/api_handler.h"
#include "api/start_server.h"
#include "cli/arg_error.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/role_mode.h"
#include "cli/service_modes.h"
#include "config/registry.h"
#include "core/version.h"
#include "platform/env.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/network/local_socket.h"
#include "platform/processes/processes.h"
#include "service/close_window.h"

namespace tarv {
namespace {

constexpr int kDefaultPagePort = 7668;

// A page only this user can read that posts the key to the screen, which
// trades it for a session: the key never stands on a browser's command line,
// nor in an address the browser keeps. The answer moves on to "/", a new
// address, so the browser loads the screen rather than only its fragment.
std::string WriteLaunchPage(int port, const std::string& key) {
  const std::string folder = platform::RuntimeFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "/settings-" + std::to_string(platform::CurrentProcessId()) + ".html";
  platform::RemoveFile(path);
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<title>Tarv</title>\n"
      "<form id=\"go\" method=\"post\" action=\"http://127.0.0.1:" +
      std::to_string(port) + "/index.html#settings\">\n<input type=\"hidden\" name=\"token\" value=\"" + key +
      "\">\n</form>\n<script>document.getElementById(\"go\").submit()</script>\n";
  return platform::CreatePrivateFile(path, page) ? path : std::string();
}

}  // namespace

int RunConfigMode(CommandLine& line) {
  if (line.server || line.service || line.agent || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--config stands on its own", "--config");
  }
  // No program may raise its own rights here; without them the screen shows
  // the settings and the command that changes them.
  if (!CanWriteSettings() && !platform::GetEnv("TARV_NO_ELEVATE")) {
    std::fputs("Tarv: not running as root; the screen shows the settings and the command to change them.\n",
               stderr);
  }
  // Without its own runtime folder the screen could neither open its page
  // nor be closed with --stop.
  if (const std::string problem = net::RuntimeFolderProblem(); !problem.empty()) {
    std::fprintf(stderr, "Tarv: %s\n", problem.c_str());
    return 1;
  }
  net::ServerOptions options;
  options.serve = false;
  options.configOnly = true;
  options.bindAddress = "127.0.0.1";
  options.port = line.port != 0 ? static_cast<int32_t>(line.port) : ReadRegPort("PagePort");
  if (options.port == 0) options.port = kDefaultPagePort;
  options.key = GenerateKey();
  options.mask = line.mask || ReadMaskDefault();
  options.audit = !line.noAudit;
  const int port = StartServerOrSay(options);
  if (port == 0) return 1;
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + options.key + "#settings";
  std::fprintf(stderr, "Tarv %s: settings on %s\nClose it on the screen, or with: tarv --stop\n", kVersion,
               address.c_str());
  std::string page;
  if (!platform::GetEnv("TARV_NO_LAUNCH")) {
    page = WriteLaunchPage(port, options.key);
    if (!page.empty()) (void)OpenInBrowser(page);
  }
  net::StartCloseWindow();
  net::SetQuitCallback(QuitRunningInstances);
  net::WaitForCloseRequest();
  net::StopServer();
  if (!page.empty()) platform::RemoveFile(page);
  return 0;
}

}  // namespace tarv
