#pragma once

// Asks the maker's web site which version is the newest. Runs only when
// somebody asks, and sends nothing about the machine but the program's
// version.

#include <string>

namespace tarv {

struct UpdateInfo {
  bool ok = false;
  std::string latest;  // verbatim, when ok
  std::string error;   // an English sentence, when not ok
};

// The maker's web site: TARV_TEST_UPDATE_HOST (host or host:port) when set,
// so that tests can stand a local server in for it.
std::string UpdateHost();

// "https://<host>/tools/tarv/".
std::string DownloadPage();

// One HTTPS GET with the ordinary certificate checks, 15 seconds, no
// redirect followed.
UpdateInfo CheckForUpdate(const std::string& currentVersion);

// major, minor, patch, each read as atoi reads it; missing pieces are 0.
void ParseVersion(const std::string& text, int (&out)[3]);

// The latest is greater than the current; an empty latest never is.
bool IsNewerVersion(const std::string& latest, const std::string& current);

}  // namespace tarv
