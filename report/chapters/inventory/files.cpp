/*
 * Lists the files behind the report and, separately, the summaries merged into it. With a source
 * set, totals are taken over all its files while the item list is capped; without one, a single
 * item is built from the scan and the first source name. Item names are shortened against the
 * set's root where that stays unambiguous.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/analysis_records.h"
#include "report/chapters/inventory/inventory_parts.h"
#include "report/histograms.h"
#include "report/log_naming.h"
#include "scan/summary_sources.h"

namespace tarv {
namespace {

// A folder of thousands of logs lists its first files only; the counts
// still cover all of them.
constexpr size_t kFileItems = 500;

// Both slashes count, whatever the platform.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A file of an expanded folder or archive, named from inside it.
std::string RelativeName(std::string_view root, std::string_view path) {
  // The size test guarantees that rest is not empty, so front() is valid. With root "C:\logs", the
  // path "C:\logs\a\x.log" becomes "a\x.log", but "C:\logs2\x.log" leaves "2\x.log", which starts
  // with no separator, so the whole path is returned. The comparison is exact, including case.
  if (!root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root) {
    const std::string_view rest = path.substr(root.size());
    // A root that already ends in a separator, such as "C:\", leaves nothing to strip.
    if (IsSeparator(root.back())) return std::string(rest);
    if (IsSeparator(rest.front())) return std::string(rest.substr(1));
  }
  return std::string(path);
}

// One root: the file name, or the path inside the folder or archive given;
// several roots: the whole path, since names may repeat across them.
std::string ItemName(const SourceSet& set, const SourceFile& file) {
  if (set.roots.size() >= 2) return file.path;
  if (!set.multi) return SourceLabel(file.path);
  return RelativeName(set.name, file.path);
}

void WriteNaming(JsonWriter& w, const LogNaming& naming) {
  w.KeyCString("pattern", naming.pattern).KeyCString("rollover", naming.rollover);
  w.KeyCString("encoding", naming.encoding);
}

// An item for an unread file has name, size, naming and status, but no line counts, since those
// exist only after a successful read.
void WriteFileItem(JsonWriter& w, const SourceSet& set, const SourceFile& file) {
  const bool read = file.readOk != 0;
  w.BeginObject(true).KeyString("name", ItemName(set, file)).Key("bytes").UInt64(file.size);
  if (read) {
    const uint64_t unpacked = file.stats.unpackedBytes;
    // Written only when it tells something: zero or a size equal to the file's own is left out.
    if (unpacked != 0 && unpacked != file.size) w.Key("unpackedBytes").UInt64(unpacked);
    w.Key("lines").UInt64(file.lines).Key("badLines").UInt64(file.badLines);
    // A summary the window cut still counts its whole file's lines.
    if (file.wholeFile != 0) w.KeyBool("wholeFile", true);
  }
  // A summary is named after the log it was made from.
  const bool namedLog = file.isSummary != 0 && !file.fileName.empty();
  WriteNaming(w, DetectLogNaming(namedLog ? file.fileName : SourceLabel(file.path)));
  // This test comes first, so a file with both flags set is "httperr" and gets no machine.
  if (file.httpErr != 0) {
    w.KeyCString("kind", "httperr");
  } else if (file.isSummary != 0) {
    w.KeyCString("kind", "summary");
    if (read) w.KeyString("machine", file.machine);
  }
  // A truncated file still has readOk set, so it must be tested before the plain "ok" branch.
  if (read && file.stats.truncated != 0) {
    // Cut short: its whole lines before the cut were read.
    w.KeyCString("status", "partial").KeyCString("reason", file.zipPath.empty() ? "gzipTruncated" : "zipTruncated");
  } else if (read) {
    w.KeyCString("status", "ok");
  } else {
    w.KeyCString("status", "notRead").KeyString("reason", file.error);
  }
  w.EndObject();
}

// Without a scan the size is written as 0, though the count stays 1.
void WriteWithoutSet(ReportContext& ctx) {
  JsonWriter& w = ctx.writer;
  const uint64_t bytes = ctx.scan != nullptr ? ctx.scan->bytes : 0;
  w.Key("count").Int64(1).Key("bytes").UInt64(bytes).Key("items").BeginArray(false);
  w.BeginObject(true).KeyString("name", ctx.input->firstSourceName).Key("bytes").UInt64(bytes);
  WriteNaming(w, ctx.logNaming);
  w.EndObject().EndArray();
}

void WriteWithSet(ReportContext& ctx, const SourceSet& set) {
  uint64_t read = 0, bytes = 0;
  for (const SourceFile& file : set.files) {
    // Unread files add to neither count nor bytes, but still take a place among the items.
    if (file.readOk == 0) continue;
    ++read;
    bytes += file.size;
  }
  JsonWriter& w = ctx.writer;
  w.Key("count").UInt64(read).Key("bytes").UInt64(bytes).KeyBool("folder", set.multi);
  // Count and notRead add up to the size of the set. Truncated refers to the item list, not to the
  // files: 500 files give false, 501 give true.
  w.Key("notRead").UInt64(set.files.size() - read).KeyBool("truncated", set.files.size() > kFileItems);
  w.Key("items").BeginArray(false);
  const size_t shown = std::min(set.files.size(), kFileItems);
  for (size_t i = 0; i < shown; ++i) WriteFileItem(w, set, set.files[i]);
  w.EndArray();
}

}  // namespace

void WriteInventoryFiles(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "files", {}, "ok")) return;
  if (ctx.input->sources == nullptr) {
    WriteWithoutSet(ctx);
  } else {
    WriteWithSet(ctx, *ctx.input->sources);
  }
  ctx.writer.EndObject();
}

void WriteInventorySummaries(ReportContext& ctx) {
  if (!BeginAnalysis(ctx, "summaries", {}, "ok")) return;
  std::vector<const SourceFile*> summaries;
  // Views of the names held by the source files, like the pointers above; both stay valid because
  // the set is not changed here.
  std::vector<std::string_view> machines;
  if (ctx.input->sources != nullptr) {
    for (const SourceFile& file : ctx.input->sources->files) {
      // Stricter than the file list: a summary wholly outside the window is listed there but not
      // here.
      if (file.readOk == 0 || file.isSummary == 0 || file.outsideWindow != 0) continue;
      summaries.push_back(&file);
      // Each machine counts once however many summaries it sent. Names are compared exactly, so
      // two spellings count as two machines.
      if (std::find(machines.begin(), machines.end(), file.machine) == machines.end()) {
        machines.push_back(file.machine);
      }
    }
  }
  JsonWriter& w = ctx.writer;
  w.Key("count").UInt64(summaries.size()).Key("machines").UInt64(machines.size());
  w.Key("items").BeginArray(false);
  for (const SourceFile* file : summaries) {
    w.BeginObject(true).KeyString("machine", file->machine).KeyString("source", file->logPath);
    w.KeyString("file", SourceLabel(file->path)).KeyString("madeAt", FormatIsoTime(file->madeAt));
    w.Key("logLines").UInt64(file->lines);
    // Zero stands for no known bound, so the key is omitted and no 1970 date is written.
    if (file->since != 0) w.KeyString("from", FormatIsoTime(file->since));
    if (file->until != 0) w.KeyString("to", FormatIsoTime(file->until));
    if (file->wholeFile != 0) w.KeyBool("wholeFile", true);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tarv
