#pragma once

// Files that hold secrets: read together with their owner and mode from one
// open file, created for the owner alone, and checked before they are used.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::platform {

// Owner and permission bits of a file, as read from the open file.
struct FileOwnerMode {
  uint32_t owner = 0;
  uint32_t mode = 0;  // the permission bits only, e.g. 0600
};

uint32_t EffectiveUserId();

// Reads a whole regular file of fewer than `limit` bytes; a link at the name
// is not followed. `error` is the errno word, "notRegular" or "tooLarge".
bool ReadFileWithOwner(const std::string& path, uint64_t limit, std::string& out, FileOwnerMode& owner,
                       std::string* error = nullptr);

// Leaves the file readable and writable by its owner only (the name's link,
// if any, is not followed).
bool RestrictToOwner(const std::string& path, std::string* error = nullptr);

// Takes from the open file, when this user owns it, every permission bit
// beyond `mode`: a file made earlier with wider rights is narrowed.
void NarrowFileMode(int fd, uint32_t mode);

// Creates a new file for its owner alone (mode 0600, "exists" when the name
// is taken, links not followed), writes it whole and syncs it and its folder.
// On failure no file stays behind.
bool CreatePrivateFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Creates a new file with `mode` (less the umask) as CreatePrivateFile does;
// `opened` tells a failed write (the file was made and removed again) from a
// failed creation.
bool CreateNewFile(const std::string& path, std::string_view bytes, unsigned mode, std::string* error = nullptr,
                   bool* opened = nullptr);

// Creates the folder with `mode` when it is missing (its parent must exist),
// or takes from an existing one that this user owns every permission bit
// beyond `mode`; a folder owned by another user is left as it is. False when
// the name is not a folder or the folder cannot be made.
bool KeepFolderPrivate(const std::string& path, uint32_t mode, std::string* error = nullptr);

// The owner and permission bits of a folder (its link, if any, not followed);
// false when the name is no folder.
bool ReadFolderOwner(const std::string& path, FileOwnerMode& owner, std::string* error = nullptr);

// True when this process may create, rename and remove files in the folder.
bool CanWriteFolder(const std::string& folder);

// True when the existing file opens for writing; nothing in it changes.
bool CanOpenForWriting(const std::string& path);

}  // namespace tarv::platform
