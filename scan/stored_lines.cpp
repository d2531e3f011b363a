/*
 * Resolves a stored line to its text, builds the names its file or archive entry is shown under,
 * cuts raw lines into field values and sorts stored lines for listing. The functions keep no state
 * between calls. A stored line refers to its text and file by index, so the analysis and source
 * set passed in must be the ones those indexes were made for. Split values are views into the
 * caller's line, which must outlive them.
 */
#include "scan/stored_lines.h"

#include <algorithm>

#include "analysis/samples.h"
#include "core/text.h"
#include "logs/lines/line_mask.h"
#include "scan/plain_scanner.h"

namespace tarv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of a path's root: a share (\\server\share), a drive (C:) or a
// leading separator.
size_t RootLength(std::string_view path) {
  // For `\\srv\share\logs\a.log` the scan stops at 5, steps over the separator, then stops at 11,
  // leaving `\logs\a.log`. DisplayFileName therefore can't show a server or share as a folder.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !IsSeparator(path[i])) ++i;
      if (part == 0 && i < path.size()) ++i;
    }
    return i;
  }
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) return 2;
  return 0;
}

// From just after an opening quote, the index of the closing quote (a
// backslash skips the byte after it), or the line's size.
size_t ClosingQuote(std::string_view line, size_t i) {
  while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
  // A backslash as the last byte moves the index one past the end; the clamp keeps the callers'
  // substr lengths right.
  return std::min(i, line.size());
}

bool IsJsonObjectLine(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && line[i] == '{';
}

// Values come in line order without their keys, and escapes stay as written. A line cut short
// yields the values found up to there.
std::vector<std::string_view> SplitJsonValues(std::string_view line) {
  std::vector<std::string_view> values;
  const size_t n = line.size();
  // Callers must have checked IsJsonObjectLine, which guarantees the brace is found.
  size_t i = line.find('{') + 1;
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    if (i >= n || line[i] != '"' || i + 1 == n) break;
    size_t keyEnd = ClosingQuote(line, i + 1);
    if (keyEnd + 1 >= n) break;
    i = keyEnd + 1;
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ':')) ++i;
    if (i >= n) break;
    if (line[i] == '"') {
      size_t valueEnd = ClosingQuote(line, i + 1);
      values.push_back(line.substr(i + 1, valueEnd - i - 1));
      i = valueEnd + 1;
    } else {
      // An unquoted value runs to the next comma or brace: `{"status":404 ,"ms":12}` gives `404`,
      // its blank trimmed, and `12`. The index stays on the delimiter, so a comma is skipped next
      // and a brace ends the loop.
      size_t valueEnd = std::min(line.find_first_of(",}", i), n);
      std::string_view value = line.substr(i, valueEnd - i);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      values.push_back(value);
      i = valueEnd;
    }
  }
  return values;
}

bool HasTimeLocal(const std::vector<std::string>& columns) {
  return std::find(columns.begin(), columns.end(), "time_local") != columns.end();
}

std::vector<std::string_view> SplitNcsaValues(std::string_view line) {
  std::vector<std::string_view> values = SplitNcsaTokens(line);
  for (std::string_view& value : values) {
    // The size check keeps a lone quote, which is both first and last byte, from being stripped as
    // a pair.
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '[' && value.back() == ']'))) {
      value = value.substr(1, value.size() - 2);
    }
  }
  return values;
}

std::vector<std::string_view> SplitAtBlanks(std::string_view line) {
  std::vector<std::string_view> values;
  size_t start = 0;
  while (true) {
    // Two blanks in a row yield an empty value between them, and an empty line yields one empty
    // value.
    size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) break;
    values.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  values.push_back(line.substr(start));
  return values;
}

}  // namespace

std::string StoredLineText(const Analysis& analysis, const SourceSet* sources, const StoredLine& line) {
  // textIndex counts from 1, with 0 for no copy: 3 reads lineTexts[2].
  if (line.textIndex != 0 && line.textIndex <= analysis.lineTexts.size()) {
    return analysis.lineTexts[line.textIndex - 1];
  }
  std::string text;
  if (sources != nullptr && line.sourceIndex < sources->files.size()) {
    // What could be read is the answer, whole or not.
    ReadRange(sources->files[line.sourceIndex].path, line.offset, line.length, text);
  }
  return text;
}

std::string DisplayFileName(const SourceSet* sources, uint32_t sourceIndex) {
  if (sources == nullptr || sourceIndex >= sources->files.size()) return {};
  const SourceFile& file = sources->files[sourceIndex];
  if (!file.zipPath.empty()) return ArchiveEntryLabel(file);
  std::string_view path = file.path;
  path.remove_prefix(RootLength(path));
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    // The end of the path acts as a closing separator, so the last part is collected too.
    if (i < path.size() && !IsSeparator(path[i])) continue;
    // A ".." would pass for a folder name.
    const std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    start = i + 1;
  }
  if (parts.empty()) return {};
  std::string name(parts.back());
  // With the root removed, `C:\app.log` has a single part and no folder to show.
  if (sources->files.size() == 1 || parts.size() < 2) return name;
  std::string shown(parts[parts.size() - 2]);
  shown += '/';
  shown += name;
  return shown;
}

std::string ArchiveEntryLabel(const SourceFile& file) {
  // An entry shows under its archive, whatever folders its name claims.
  std::string shown = FileNameOf(file.zipPath);
  const std::string_view name = file.entryName;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    const std::string_view part = name.substr(start, i - start);
    // In `logs.zip`, the entry `../a//b.log` shows as `logs.zip/a/b.log`.
    if (!part.empty() && part != "." && part != "..") shown.append("/").append(part);
    start = i + 1;
  }
  return shown;
}

bool HasNcsaTime(std::string_view line) {
  // The pattern is 13 bytes, as in `[10/Oct/2024:`. Adding to i, rather than subtracting from the
  // unsigned size, keeps shorter lines from wrapping around.
  for (size_t i = 0; i + 13 <= line.size(); ++i) {
    const char* p = line.data() + i;
    if (p[0] == '[' && IsDigit(p[1]) && IsDigit(p[2]) && p[3] == '/' && IsLetter(p[4]) && IsLetter(p[5]) &&
        IsLetter(p[6]) && p[7] == '/' && IsDigit(p[8]) && IsDigit(p[9]) && IsDigit(p[10]) && IsDigit(p[11]) &&
        p[12] == ':') {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> SplitLine(std::string_view line, const std::vector<std::string>& columns) {
  if (IsJsonObjectLine(line)) return SplitJsonValues(line);
  // Both tests are needed: the column alone doesn't show that this line has the access-log shape,
  // and a bracketed time may also occur inside a field of another format.
  if (HasTimeLocal(columns) && HasNcsaTime(line)) return SplitNcsaValues(line);
  return SplitAtBlanks(line);
}

void SortStoredLines(std::vector<const StoredLine*>& lines) {
  std::sort(lines.begin(), lines.end(),
            [](const StoredLine* a, const StoredLine* b) { return StoredLineBefore(*a, *b); });
}

}  // namespace tarv
