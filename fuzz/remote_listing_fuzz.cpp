// Reads the input as what a remote server answers to the file listing, and as
// an SSH source URL whose ssh command is built. Every listed file has a path
// of one line without trailing blanks; a command built from a URL ends its
// options with "--" and no name after it begins with "-".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh/ssh_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const tarv::RemoteFile& file : tarv::ParseRemoteListing(text)) {
    if (file.path.empty() || file.path.find('\n') != std::string::npos || file.mtime < 0) std::abort();
    const char last = file.path.back();
    if (last == '\r' || last == ' ' || last == '\t') std::abort();
  }
  tarv::SshTarget target;
  if (!tarv::ParseSshUrl(text, target)) return 0;
  const std::vector<std::string> command = tarv::BuildSshCommand(target, tarv::SshOptions(), "true");
  if (command.size() < 3 || command[command.size() - 3] != "--") std::abort();
  if (command[command.size() - 2].empty() || command[command.size() - 2].front() == '-') std::abort();
  return 0;
}
