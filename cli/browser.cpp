#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "platform/env.h"
#include "platform/processes/process.h"

namespace tarv {

bool OpenInBrowser(const std::string& target) {
  if (platform::GetEnv("TARV_NO_LAUNCH")) {
    std::fprintf(stderr, "Tarv: TARV_NO_LAUNCH is set, so no browser is opened for %s\n", target.c_str());
    return true;
  }
  if (target.empty() || target[0] == '-') return false;
  // xdg-open hands the target to the desktop's handler and says whether one
  // took it; the browsers after it are started and left running.
  int status = 0;
  if (platform::RunProgram({"xdg-open", target}, status) && status == 0) return true;
  // A browser that cannot show the file (no display, refused to run) ends at
  // once with an error; one that shows it runs on or hands it to a running
  // one and ends well.
  constexpr double kWatchSeconds = 2;
  if (auto browsers = platform::GetEnv("BROWSER")) {
    std::string_view list = *browsers;
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string program(list.substr(0, colon));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
      if (!program.empty() && platform::StartProgram({program, target}, nullptr, kWatchSeconds)) return true;
    }
  }
  return platform::StartProgram({"chromium", target}, nullptr, kWatchSeconds);
}

}  // namespace tarv
