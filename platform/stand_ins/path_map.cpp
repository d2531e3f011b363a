/*
 * Translates Windows paths and %name% texts into what they mean on this machine. MapWindowsPath
 * picks a root from the path's start (share, drive letter or neither) and then folds the remaining
 * components onto it as text, without looking at the disk. Variable lookups all go through
 * WindowsEnvironmentValue, which tries the process environment before the built-in defaults; the
 * system drive and the text expansion both build on it.
 */
#include "platform/stand_ins/path_map.h"

#include <unistd.h>

#include <vector>

#include "platform/env.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace tarv::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A root from an override variable, else below the platform root, else the
// machine's own place. Trailing slashes go, so "/" + name always joins.
std::string RootFolder(const char* variable, std::string_view belowPlatformRoot, std::string_view onMachine) {
  std::string root;
  if (auto given = GetEnv(variable); given && !given->empty()) {
    root = *given;
  } else if (std::string platformRoot = PlatformRoot(); !platformRoot.empty()) {
    root = platformRoot + std::string(belowPlatformRoot);
  } else {
    root = std::string(onMachine);
  }
  while (!root.empty() && root.back() == '/') root.pop_back();
  // A root of "/" ends up empty here, so drive C: then maps to "/c".
  return root;
}

// The next component of a Windows path, consuming it and the separators after.
std::string_view TakeComponent(std::string_view& rest) {
  size_t end = 0;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  std::string_view component = rest.substr(0, end);
  while (end < rest.size() && IsSeparator(rest[end])) ++end;
  rest.remove_prefix(end);
  return component;
}

// "D:" gives 'd'; an unset value or one that does not begin with a letter and a colon gives 'c'.
char SystemDriveLetter() {
  auto drive = WindowsEnvironmentValue("SystemDrive");
  if (drive && drive->size() >= 2 && IsAsciiLetter((*drive)[0]) && (*drive)[1] == ':') {
    return LowerAscii((*drive)[0]);
  }
  return 'c';
}

// The exact spelling wins; only then is the whole environment scanned, and the first non-empty
// entry that matches without regard to case is taken.
std::optional<std::string> LookUpEnvironment(std::string_view name) {
  if (auto exact = GetEnv(name); exact && !exact->empty()) return exact;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals + 1 == pair.size()) continue;
    if (EqualsIgnoringAsciiCase(pair.substr(0, equals), name)) return std::string(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// UTF-16 units of UTF-8 text: one per code point, two for those beyond the
// basic plane; a stray byte counts as one.
size_t Utf16Units(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up adds a second unit:
    // the two bytes C3 A9 count as 1, the four bytes F0 9F 98 80 as 2.
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

std::string DriveRoot() { return RootFolder("TARV_DRIVE_ROOT", "/drives", "/mnt"); }

std::string ShareRoot() { return RootFolder("TARV_SHARE_ROOT", "/shares", "/mnt/shares"); }

bool IsPlainPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; taken as a plain literal, the text would end
  // before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// For example, "C:\a\..\..\b/./d" becomes <drive root>/c/b/d. Only the drive letter is lowered;
// other names keep their case. On false, local is left as it was.
bool MapWindowsPath(std::string_view windowsPath, std::string& local) {
  if (windowsPath.find('\0') != std::string_view::npos) return false;
  std::string root;
  std::string_view rest = windowsPath;
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    rest.remove_prefix(2);
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view server = rest.substr(0, end);
    rest.remove_prefix(end);
    // A doubled separator here leaves the share name empty, which the check below refuses.
    if (!rest.empty()) rest.remove_prefix(1);  // exactly one separator before the share
    end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view share = rest.substr(0, end);
    rest.remove_prefix(end);
    if (!IsPlainPathComponent(server) || !IsPlainPathComponent(share)) return false;
    root = ShareRoot() + "/" + std::string(server) + "/" + std::string(share);
  } else if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    root = DriveRoot() + "/" + LowerAscii(rest[0]);
    // What follows the colon is taken from the drive's root with or without a separator: "C:x" and
    // "C:\x" map alike.
    rest.remove_prefix(2);
  } else {
    root = DriveRoot() + "/" + SystemDriveLetter();
  }
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::string_view part = TakeComponent(rest);
    // The separator after the drive or share yields an empty first component, which is dropped
    // here.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With nothing left to remove, ".." has no effect; this keeps the result below its root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  local = std::move(root);
  for (std::string_view part : parts) {
    local += '/';
    local += part;
  }
  return true;
}

std::optional<std::string> WindowsEnvironmentValue(std::string_view name) {
  if (auto value = LookUpEnvironment(name)) return value;
  if (EqualsIgnoringAsciiCase(name, "SystemDrive")) return "C:";
  // An unset windir follows SystemRoot, even one that the environment sets elsewhere.
  if (EqualsIgnoringAsciiCase(name, "windir")) return SystemWindowsFolder();
  if (EqualsIgnoringAsciiCase(name, "SystemRoot")) return "C:\\Windows";
  return std::nullopt;
}

// The lookup falls back to a fixed value for SystemRoot, so the optional is never empty here.
std::string SystemWindowsFolder() { return *WindowsEnvironmentValue("SystemRoot"); }

bool ExpandEnvironmentText(std::string_view text, size_t capacity, std::string& out) {
  out.clear();
  size_t units = 0;
  auto append = [&](std::string_view chunk) {
    units += Utf16Units(chunk);
    // The extra unit is the terminating NUL: "C:\Windows" has 10 units and needs a capacity of 11.
    // A chunk that does not fit is not added at all, but earlier ones stay in out.
    if (units + 1 > capacity) return false;
    out += chunk;
    return true;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t percent = text.find('%', at);
    // Plain text up to the next "%", or to the end, is copied in one piece.
    if (percent != at) {
      size_t end = percent == std::string_view::npos ? text.size() : percent;
      if (!append(text.substr(at, end - at))) return false;
      at = end;
      continue;
    }
    size_t close = text.find('%', at + 1);
    if (close == std::string_view::npos) {
      if (!append(text.substr(at))) return false;
      break;
    }
    std::string_view name = text.substr(at + 1, close - at - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = WindowsEnvironmentValue(name);
    // Without a value the text goes out with both its percent signs, and so does "%%", whose name
    // is empty. A value that is put in is not expanded again.
    if (!append(value ? std::string_view(*value) : text.substr(at, close + 1 - at))) return false;
    at = close + 1;
  }
  // Matters for empty text, where append never ran: even that needs room for the NUL, so a
  // capacity of 0 fails.
  return units + 1 <= capacity;
}

}  // namespace tarv::platform
