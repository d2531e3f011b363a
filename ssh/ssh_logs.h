#pragma once

// Logs of a Linux server copied over SSH into a local cache folder, which then
// stands in for the ssh:// address as an ordinary log source. A file that
// grew gets only its new bytes; one that shrank or was replaced is copied
// whole; one of unchanged size is not transferred.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/ssh_runner.h"

namespace tarv {

// One listed remote file.
struct RemoteFile {
  std::string path;
  uint64_t size = 0;
  int64_t mtime = 0;  // whole Unix seconds
};

// The remote listing command of a folder and its direct subfolders.
std::string RemoteListingCommand(const std::string& path);

// The lines of the listing that hold a size, a time and a path.
std::vector<RemoteFile> ParseRemoteListing(std::string_view output);

// The files of the target's folder and its direct subfolders; false with the
// runner's error, or "no files in <path> on <host>".
bool ListRemoteFiles(const SshTarget& target, const SshOptions& options, std::vector<RemoteFile>& out,
                     std::string& error);

// A listed file the server would not give, and its answer.
struct SkippedRemoteFile {
  std::string path;       // on the server
  std::string localPath;  // where its copy would be
  uint64_t size = 0;      // as listed
  std::string reason;
};

// Brings the target's cache folder under `cacheRoot` up to date. `localFolder`
// is set once the listing succeeded, also when the fetch fails later;
// `bytesFetched` counts what was transferred up to the end or the failure.
// A file whose remote command fails (not ssh itself) is left out and named in
// `skipped`, so one unreadable file never stops the others.
bool FetchSshLogs(const SshTarget& target, const std::string& cacheRoot, const SshOptions& options,
                  std::string& localFolder, uint64_t& bytesFetched, std::string& error,
                  std::vector<SkippedRemoteFile>* skipped = nullptr);

// TARV_SSH_CACHE, else the "ssh" folder of the user's local data, created;
// empty when neither can be found or made.
std::string SshCacheDir();

// The target's folder name inside a cache root: user@host, "_", port and path
// with the characters a file name cannot hold made "_", at most 100
// characters, then "-" and a digest of the four, so that targets whose
// readable parts match (/a/b and /a_b, two users or ports) never share one.
std::string SshCacheFolderName(const SshTarget& target);

}  // namespace tarv
