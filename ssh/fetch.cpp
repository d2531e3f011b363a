#include <algorithm>
#include <set>
#include <string>

#include "core/files.h"
#include "platform/files/files.h"
#include "platform/files/private_file.h"
#include "platform/processes/child_process.h"
#include "scan/path_text.h"
#include "scan/sources.h"
#include "ssh/head_identity.h"
#include "ssh/ssh_logs.h"

namespace tarv {
namespace {

bool IsCompressed(std::string_view name) {
  return (name.size() > 3 && EndsWithIgnoringCase(name, ".gz")) ||
         (name.size() > 4 && EndsWithIgnoringCase(name, ".zip"));
}

// The local path of a listed remote file: only paths inside the target's
// folder, up to two subfolder levels down (as a local folder is read), with
// no empty, "." or ".." component; the subfolders are kept so that equal
// names in two subfolders stay apart. Empty when the path is not taken.
std::string LocalPathOf(const std::string& remotePath, const std::string& targetPath, const std::string& folder,
                        std::string& baseName) {
  const std::string prefix = targetPath == "/" ? targetPath : targetPath + "/";
  if (remotePath.size() <= prefix.size() || remotePath.compare(0, prefix.size(), prefix) != 0) return {};
  std::string_view relative(remotePath);
  relative.remove_prefix(prefix.size());
  std::vector<std::string_view> parts;
  for (size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/')) {
    parts.push_back(relative.substr(0, slash));
    relative.remove_prefix(slash + 1);
  }
  parts.push_back(relative);
  auto usable = [](std::string_view part) { return !part.empty() && part != "." && part != ".."; };
  if (parts.size() > 3 || !std::all_of(parts.begin(), parts.end(), usable)) return {};
  baseName = std::string(parts.back());
  std::string local = folder;
  for (std::string_view part : parts) local += "/" + SafeNamePart(part);
  return local;
}

struct FetchRun {
  const SshTarget& target;
  const SshOptions& options;
  uint64_t& bytesFetched;
  std::string& error;
  std::vector<SkippedRemoteFile> skipped;

  std::vector<std::string> Command(const std::string& remoteCommand) const {
    return BuildSshCommand(target, options, remoteCommand);
  }

  // The first bytes of a new file, which decide whether it is a log.
  bool Probe(const RemoteFile& file, const std::string& local, bool& looksLikeLog) {
    std::string head;
    int remoteCode = -1;
    bool ok = RunSshCapture(Command("head -c " + std::to_string(kHeadIdentityBytes) + " " + ShellQuote(file.path)),
                            options, head, error, &remoteCode);
    bytesFetched += head.size();
    looksLikeLog = ok && LooksLikeLog(head.data(), head.size());
    return ok || Unreadable(file, local, remoteCode);
  }

  // A file the server would not give (no rights, gone since the listing) is
  // left out with a note; the other files still make the report.
  bool Unreadable(const RemoteFile& file, const std::string& local, int remoteCode) {
    if (remoteCode < 0) return false;
    skipped.push_back(SkippedRemoteFile{file.path, local, file.size, error});
    error.clear();
    return true;
  }

  // Runs `remoteCommand` into the local file; `replaced` tells that the
  // checked tail found another file under the name.
  bool Transfer(const std::string& local, bool append, const std::string& remoteCommand, bool& replaced,
                int& remoteCode) {
    platform::ChildOutputFile output;
    if (!output.Open(local, append)) {
      error = "cannot write " + local;
      return false;
    }
    std::string errorText;
    if (RunSsh(Command(remoteCommand), &output, options, errorText, error, &remoteCode)) return true;
    replaced = append && errorText.find(kHeadChangedMarker) != std::string::npos;
    return false;
  }

  bool Fetch(const RemoteFile& file, const std::string& local, const std::string& name) {
    platform::FileInfo info;
    const bool present = platform::GetFileInfo(local, info, false);
    const uint64_t localSize = present ? info.size : 0;
    if (present && !info.isRegular) {
      error = "cannot write " + local;
      return false;
    }
    if (present && localSize == file.size) return true;
    if (!present && !IsCompressed(name)) {
      bool looksLikeLog = false;
      if (!Probe(file, local, looksLikeLog)) return false;
      if (!looksLikeLog) return true;
    }
    const bool append = present && file.size > localSize;
    bool replaced = false;
    int remoteCode = -1;
    if (append) {
      std::string head;
      const uint64_t headBytes = std::min(localSize, kHeadIdentityBytes);
      if (!ReadWholeFile(local, head, headBytes) || head.size() != headBytes) {
        error = "cannot read " + local;
        return false;
      }
      const std::string command = CheckedTailCommand(file.path, localSize, headBytes, PosixCksum(head));
      if (Transfer(local, true, command, replaced, remoteCode)) {
        bytesFetched += file.size - localSize;
        SetFileModifiedUnix(local, file.mtime);
        return true;
      }
      if (!replaced) return Unreadable(file, local, remoteCode);
      error.clear();
    }
    if (!Transfer(local, false, "cat " + ShellQuote(file.path), replaced, remoteCode)) {
      // An emptied copy would read as a log with no lines.
      if (!present) platform::RemoveFile(local);
      return Unreadable(file, local, remoteCode);
    }
    bytesFetched += file.size;
    // The scanner's dates and its choice of the newest files follow the server.
    SetFileModifiedUnix(local, file.mtime);
    return true;
  }
};

}  // namespace

bool FetchSshLogs(const SshTarget& target, const std::string& cacheRoot, const SshOptions& options,
                  std::string& localFolder, uint64_t& bytesFetched, std::string& error,
                  std::vector<SkippedRemoteFile>* skipped) {
  bytesFetched = 0;
  if (skipped != nullptr) skipped->clear();
  std::vector<RemoteFile> files;
  if (!ListRemoteFiles(target, options, files, error)) return false;
  localFolder = cacheRoot + "/" + SshCacheFolderName(target);
  // Copies of the server's logs are for this account alone.
  if (cacheRoot.empty() || !CreateDirectories(localFolder) || !platform::KeepFolderPrivate(cacheRoot, 0700) ||
      !platform::KeepFolderPrivate(localFolder, 0700)) {
    error = "cannot create " + localFolder;
    return false;
  }
  FetchRun run{target, options, bytesFetched, error, {}};
  std::set<std::string> taken;
  for (const RemoteFile& file : files) {
    std::string name;
    const std::string local = LocalPathOf(file.path, target.path, localFolder, name);
    // Two remote names that come out as one local name: the first keeps it.
    if (local.empty() || !taken.insert(local).second) continue;
    const std::string parent = local.substr(0, local.rfind('/'));
    if (parent != localFolder && !CreateDirectories(parent)) {
      error = "cannot create " + parent;
      return false;
    }
    for (std::string folder = parent; folder.size() > localFolder.size(); folder.resize(folder.rfind('/'))) {
      platform::KeepFolderPrivate(folder, 0700);
    }
    if (!run.Fetch(file, local, name)) return false;
  }
  if (skipped != nullptr) *skipped = std::move(run.skipped);
  return true;
}

}  // namespace tarv
