#pragma once

// Stored lines turned back into something a person can read: the line's text
// (the copy made while scanning, else read again from its file), the name its
// file is shown under, its field values, and the order lines are listed in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "logs/scan.h"
#include "scan/sources.h"

namespace tarv {

// The line's text: its copy in the analysis when it has one, else the bytes
// now at its offset in its file (fewer when the file has become shorter),
// else empty. Nothing checks that the file still holds the same line.
std::string StoredLineText(const Analysis& analysis, const SourceSet* sources, const StoredLine& line);

// The name a file is shown under: its file name alone in a set of one file,
// else the folder holding it, a "/" and the file name (the file name alone
// right under a root); a zip entry always as ArchiveEntryLabel; empty without
// sources or for an index out of range.
std::string DisplayFileName(const SourceSet* sources, uint32_t sourceIndex);

// The one name of a zip entry wherever it is shown: the archive's file name,
// "/" and the entry's path inside it, without the ".", ".." and empty parts
// its name may claim.
std::string ArchiveEntryLabel(const SourceFile& file);

// Whether the line holds a bracketed access-log time: "[", two digits, "/",
// three letters, "/", four digits, ":".
bool HasNcsaTime(std::string_view line);

// The field values of one raw line, as views into it: a JSON object line by
// its members' values; an access-log line (a "time_local" column and a
// bracketed time) by its tokens without their quotes and brackets; any other
// line cut at every single blank.
std::vector<std::string_view> SplitLine(std::string_view line, const std::vector<std::string>& columns);

// Listing order: by file, then by line number (not stable).
void SortStoredLines(std::vector<const StoredLine*>& lines);

}  // namespace tarv
