#pragma once

// The log sources of one analysis: the paths a user, agent or assistant gives,
// turned into the list of files, zip entries and summary files to read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logs/compressed/zip.h"
#include "logs/scan.h"

namespace tarv {

// One log file, zip entry or summary file.
struct SourceFile {
  // For a zip entry: the archive's path, a separator and the entry's name.
  std::string path;
  // Bytes: from the listing, the compressed size of a zip entry, or after a
  // successful scan the bytes the scan covered.
  uint64_t size = 0;
  uint64_t lastWrite = 0;  // FILETIME; 0 when unknown
  uint64_t lines = 0;
  uint64_t badLines = 0;
  uint64_t fieldsDirectives = 0;
  ScanStats stats;
  uint8_t readOk = 0;   // read with usable lines, or (a summary) loaded
  uint8_t httpErr = 0;  // recognised as an HTTP.sys error log
  std::string error;    // the file's error word; empty when none
  std::string zipPath;  // the archive holding the entry; empty for other files
  std::string entryName;
  uint16_t zipFlags = 0;
  uint16_t zipMethod = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint64_t entryTime = 0;  // FILETIME
  uint8_t isSummary = 0;   // begins with the summary magic
  // Copied from a summary's header when the summary is loaded.
  std::string machine;
  std::string logPath;
  std::string fileName;
  int64_t madeAt = 0;
  int64_t since = 0;
  int64_t until = 0;
  // A summary read under a time window: nothing it records lies inside, so
  // it was not merged; or it reaches outside, so its day series were cut and
  // its other figures cover its whole file.
  uint8_t outsideWindow = 0;
  uint8_t wholeFile = 0;
  // Of a summary wholly outside the window, its lines, all stamped outside,
  // and of those the lines stamped after the window's end.
  uint64_t linesOutsideWindow = 0;
  uint64_t linesAfterWindow = 0;
  // A summary an agent made: its header names the site of its log, which
  // summaries made from paths (the command line, the summary route) leave
  // empty.
  uint8_t fromAgent = 0;
  // Requests a summary's writer left out of it (dates too far from its clock
  // to keep): of everything, or, in summaries of earlier builds, of its day
  // series only.
  uint64_t farDayRequests = 0;
  // Requests a summary of an earlier build counts but holds in no day and
  // records nowhere as left out: left out of a window, for a reason unknown.
  uint64_t unknownLeftOut = 0;
  // A summary's oldest days left out of the series (not of the totals),
  // beyond what its bytes justify, and the requests those series held.
  uint64_t daysLeftOut = 0;
  uint64_t daysLeftOutRequests = 0;
};

struct SourceSet {
  std::string name;                // the first root
  std::vector<std::string> roots;  // every path given, normalised, in order
  bool multi = false;              // a folder or archive was expanded, or several paths given
  std::vector<SourceFile> files;   // ascending by path, ignoring case
  // The sums of the files' days left out and their requests.
  uint64_t daysLeftOut = 0;
  uint64_t daysLeftOutRequests = 0;
};

// Expands every path in order. On failure `error` holds one English sentence
// and `out` is left as it was.
bool BuildSourceSet(const std::vector<std::string>& paths, SourceSet& out, std::string& error);

// Expands one path into `part` (emptied first); on failure `reason` holds a
// short English phrase.
bool ExpandPath(const std::string& path, SourceSet& part, std::string& reason);

// Keeps the n newest log files under each root and drops every other file;
// returns the number dropped. n = 0 keeps everything.
uint64_t KeepLatest(SourceSet& set, uint64_t n);

// Whether the first bytes of a file look like a web server log.
bool LooksLikeLog(const char* head, uint64_t length);

// LooksLikeLog of the file's first 4,096 bytes; a file that cannot be read is
// no log.
bool FileLooksLikeLog(const std::string& path);

// The first 4,096 bytes of the file start as nginx or Apache write their
// error logs.
bool FileLooksLikeErrorLog(const std::string& path);

// LooksLikeLog of the first 4,096 decoded bytes of a zip entry; an entry that
// cannot be opened or decoded at its start is no log.
bool ZipEntryLooksLikeLog(const std::string& zipPath, const ZipEntry& entry);

// A name that may be a log when its content agrees: "*.txt", or a last
// component containing "log" in any case.
bool NameMayBeLog(std::string_view name);

bool IsGzipPath(const SourceFile& file);

// The error word of a file this process may not read.
inline constexpr char kAccessDenied[] = "accessDenied";
// A file whose reading ran out of memory.
inline constexpr char kOutOfMemory[] = "outOfMemory";

// Whether the file's error says it could not be read (no permission, a
// failed read, a damaged archive), as against a file read whole that holds no
// log lines or lies outside the window.
bool FileCouldNotBeRead(const SourceFile& file);

// "permission denied: <path> is readable by <owner> and the <group> group;
// run tarv as root, or add this account to the <group> group" for a path
// this process may not read (the path named is the first folder on the way
// that refuses, else the file); "" when nothing refuses it.
std::string PermissionDeniedSentence(const std::string& path);

// That sentence for the files of the set that could not be read for lack of
// permission, counting them; "" when there are none.
std::string AccessDeniedSentence(const SourceSet& set);

// folder + "/" + name; no separator is added after an empty folder or one
// that already ends with "/" or "\".
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace tarv
