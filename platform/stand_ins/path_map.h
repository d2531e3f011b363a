#pragma once

// Windows paths named in Windows data (IIS configuration and the like) and the
// local folders they stand for. Drive X: is the folder <drive root>/x and the
// share \\server\share is <share root>/server/share, so that a server's disks
// and admin shares can be mounted (or, in tests, filled) below two roots.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::platform {

// TARV_DRIVE_ROOT when set; else <platform root>/drives; without a platform
// root /mnt, where Windows drives are mounted by convention (/mnt/c).
std::string DriveRoot();

// TARV_SHARE_ROOT when set; else <platform root>/shares; without a platform
// root /mnt/shares.
std::string ShareRoot();

// True for a text that can be one folder name of a mapped path: not empty, not
// "." or "..", and free of '/', '\' and NUL.
bool IsPlainPathComponent(std::string_view name);

// The local path a Windows path stands for. '\' and '/' both separate; "." and
// ".." are folded and never climb above the drive or the share, as Windows
// resolves them; a path without drive or share is taken from the root of the
// system drive. False when a UNC path lacks a plain server or share name, or
// the path holds a NUL.
bool MapWindowsPath(std::string_view windowsPath, std::string& local);

// A variable of the Windows environment: the process environment, the name
// compared ignoring ASCII case, an empty value counting as unset (Windows has
// no empty variables). SystemDrive, SystemRoot and windir fall back to C: and
// C:\Windows.
std::optional<std::string> WindowsEnvironmentValue(std::string_view name);

// This machine's Windows folder as Windows text: SystemRoot, else C:\Windows.
std::string SystemWindowsFolder();

// Replaces every %name% whose variable is set by its value, as Windows expands
// environment strings: an unset name or a lone "%" stays as written. False
// when the result with its terminating NUL needs more than `capacity` UTF-16
// units; expansion stops there, so the work is bounded by `capacity`.
bool ExpandEnvironmentText(std::string_view text, size_t capacity, std::string& out);

}  // namespace tarv::platform
