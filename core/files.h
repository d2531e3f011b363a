#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace tarv {

using FileVisitor = std::function<void(const std::string& path, const platform::DirEntry& entry)>;

// Calls `visit` (which must be set) for every file of the folder, then walks
// its subfolders in the order met with depth - 1 while depth > 0: depth 0
// lists the folder alone. Symbolic links, to files or folders, are neither
// followed nor reported. A folder that cannot be listed counts as empty.
void WalkFiles(const std::string& folder, int depth, const FileVisitor& visit);

// The text made usable as one component of a file name: control characters
// and \ / : * ? " < > | become "_", trailing dots and blanks go, and an empty
// result is "_" (so "." and ".." never come out).
std::string SafeNamePart(std::string_view text);

// Whether two names from outside (machines, sites) become one folder: equal
// as SafeNamePart makes them, ASCII case ignored as the file systems of
// Windows machines do.
bool SameFolderName(std::string_view a, std::string_view b);

// True when the folder exists on return, missing parents created first.
bool CreateDirectories(const std::string& path);

// Replaces the file's whole content so that readers see the old or the new
// bytes, never a mix; on failure the file is untouched, no temporary stays
// behind, and `error` is "cannotWrite" (untouched on success). What the
// program keeps holds log content or secrets as a rule: the owner alone
// reads it unless `mode` says otherwise.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error,
                     unsigned mode = 0600);

// Files of 4 GiB or more are refused, whatever maxBytes says.
constexpr uint64_t kWholeFileLimit = uint64_t{1} << 32;

// The file's content, or its first maxBytes bytes when maxBytes is not 0.
// False when it cannot be opened or measured, is too large, or a read fails or
// ends early; `out` is then not to be used (untouched when opening fails).
bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes = 0);

// The last-write time in Unix seconds; 0 when it cannot be read.
int64_t FileModifiedUnix(const std::string& path);

// Sets the last-write time only; the access time stays.
bool SetFileModifiedUnix(const std::string& path, int64_t unixSeconds);

}  // namespace tarv
