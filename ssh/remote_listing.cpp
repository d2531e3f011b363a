#include <charconv>
#include <cstdint>
#include <string>

#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

// The leading decimal digits of `text`; false when there are none.
bool LeadingUnsigned(std::string_view text, uint64_t& value) {
  auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  return code == std::errc() && end != text.data();
}

}  // namespace

// Two subfolder levels down, as a local folder is read. The fallback serves
// a find without -printf; it is chosen by a probe, not by the listing's own
// failure, which an unreadable subfolder also causes.
std::string RemoteListingCommand(const std::string& path) {
  const std::string quoted = ShellQuote(path);
  return "LC_ALL=C find " + quoted + " -maxdepth 0 -printf '' 2>/dev/null && { LC_ALL=C find " + quoted +
         " -maxdepth 3 -type f -printf '%s\\t%T@\\t%p\\n'; exit; }; LC_ALL=C find " + quoted +
         " -maxdepth 3 -type f -exec stat -c '%s\\t%Y\\t%n' {} +";
}

std::vector<RemoteFile> ParseRemoteListing(std::string_view output) {
  std::vector<RemoteFile> files;
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    size_t first = line.find('\t');
    if (first == std::string_view::npos) continue;
    size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    RemoteFile file;
    uint64_t mtime = 0;
    // Sizes and times are whole numbers; the time may carry a fraction.
    if (!LeadingUnsigned(line.substr(0, first), file.size)) continue;
    if (!LeadingUnsigned(line.substr(first + 1, second - first - 1), mtime) || mtime > INT64_MAX) continue;
    file.mtime = static_cast<int64_t>(mtime);
    file.path = std::string(line.substr(second + 1));
    if (file.path.empty()) continue;
    files.push_back(std::move(file));
  }
  return files;
}

bool ListRemoteFiles(const SshTarget& target, const SshOptions& options, std::vector<RemoteFile>& out,
                     std::string& error) {
  out.clear();
  std::string output;
  int remoteCode = -1;
  const bool ran =
      RunSshCapture(BuildSshCommand(target, options, RemoteListingCommand(target.path)), options, output, error,
                    &remoteCode);
  // find ends with 1 when a subfolder could not be read; what it listed stands.
  if (!ran && remoteCode != 1) return false;
  out = ParseRemoteListing(output);
  if (!out.empty()) {
    error.clear();
    return true;
  }
  if (error.empty()) error = "no files in " + target.path + " on " + target.host;
  return false;
}

}  // namespace tarv
