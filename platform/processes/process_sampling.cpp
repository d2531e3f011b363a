/*
 * Takes samples of processor time and memory from the text files of /proc, for the whole machine
 * and for single processes. The figure readers load a file into a string, cut it with NextField
 * and convert the pieces with ReadNumber. Tick and time figures are running totals, so a load
 * comes from the difference of two samples, which the caller must keep, as nothing is stored here
 * between calls.
 */
#include "platform/processes/process_sampling.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/files/files.h"

namespace tarv::platform {
namespace {

constexpr size_t kMaxProcFileBytes = 64u << 10;

// The start of a /proc file, at most kMaxProcFileBytes.
bool ReadProcFile(const std::string& path, std::string& out) {
  out.clear();
  InputFile file;
  if (!file.Open(path)) return false;
  // Files in /proc do not tell their length beforehand, so a full-sized buffer is offered and then
  // cut to the bytes that came.
  out.resize(kMaxProcFileBytes);
  const int64_t n = file.ReadAt(0, out.data(), out.size());
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

// Cuts the next field off `rest`: " 12 34" gives "12" and leaves " 34". A newline ends a field but
// is not skipped, so at the end of a line every further call gives an empty field and the reader
// stays within its line.
std::string_view NextField(std::string_view& rest) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const size_t end = rest.find_first_of(" \t\n");
  std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

// The whole text must be a number: "", "12a", "-1" and values beyond 64 bits all fail.
bool ReadNumber(std::string_view text, uint64_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The kB figure of one "Name:  123 kB" line of /proc/<pid>/status; 0 when absent.
uint64_t StatusKilobytes(std::string_view status, std::string_view name) {
  size_t at = 0;
  while ((at = status.find(name, at)) != std::string_view::npos) {
    // A match counts only at the start of a line, so the same text inside another line's value is
    // passed over.
    if (at == 0 || status[at - 1] == '\n') {
      std::string_view rest = status.substr(at + name.size());
      uint64_t value = 0;
      return ReadNumber(NextField(rest), value) ? value : 0;
    }
    at += name.size();
  }
  return 0;
}

}  // namespace

bool ReadProcessorTicks(ProcessorTicks& out) {
  std::string text;
  // The blank after "cpu" picks the line of all processors together, not "cpu0".
  if (!ReadProcFile("/proc/stat", text) || text.compare(0, 4, "cpu ") != 0) return false;
  std::string_view rest = std::string_view(text).substr(4, text.find('\n') - 4);
  out = {};
  // user nice system idle iowait irq softirq steal; guest time is inside user.
  for (int i = 0; i < 8; ++i) {
    uint64_t ticks = 0;
    const std::string_view field = NextField(rest);
    if (field.empty()) break;
    if (!ReadNumber(field, ticks)) return false;
    out.total += ticks;
    // Fields 3 and 4 are idle and iowait. Ticks of 10 0 5 80 5 0 0 0 give a total of 100 and a
    // busy count of 15.
    if (i != 3 && i != 4) out.busy += ticks;
  }
  return out.total != 0;
}

uint32_t ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}

bool ListProcessIds(std::vector<uint32_t>& out) {
  out.clear();
  std::vector<DirEntry> entries;
  if (!ListDirectory("/proc", entries)) return false;
  for (const DirEntry& entry : entries) {
    uint64_t pid = 0;
    // Entries such as "self" are not numbers and drop out here.
    if (ReadNumber(entry.name, pid) && pid <= UINT32_MAX) out.push_back(static_cast<uint32_t>(pid));
  }
  return true;
}

bool ReadProcessImage(uint32_t pid, std::string& imageName, std::string& commandLine) {
  std::string raw;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", raw) || raw.empty()) return false;
  const std::string first = raw.substr(0, raw.find('\0'));
  imageName = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  // Null bytes separate the arguments; the closing ones were removed first, so the joined line
  // does not end in blanks.
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  commandLine = std::move(raw);
  return true;
}

bool ReadProcessFigures(uint32_t pid, ProcessFigures& out) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::string stat;
  if (!ReadProcFile(base + "/stat", stat)) return false;
  // The name in parentheses may hold blanks and parentheses: fields count
  // from the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  uint64_t user = 0, system = 0;
  // The first field after the name is number 3, the state; 14 and 15 are user and system time in
  // clock ticks. A missing field is empty and fails ReadNumber.
  for (int field = 3; field <= 15; ++field) {
    const std::string_view text = NextField(rest);
    if (field == 14 && !ReadNumber(text, user)) return false;
    if (field == 15 && !ReadNumber(text, system)) return false;
  }
  std::string status;
  if (!ReadProcFile(base + "/status", status)) return false;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  // A second has 10,000,000 units of 100 ns. At 100 ticks a second one tick is 100,000 units, so
  // 250 ticks become 25,000,000, or 2.5 seconds.
  const uint64_t per = ticksPerSecond > 0 ? 10000000u / static_cast<uint64_t>(ticksPerSecond) : 100000u;
  out.processorTime = (user + system) * per;
  out.privateBytes = (StatusKilobytes(status, "RssAnon:") + StatusKilobytes(status, "VmSwap:")) * 1024;
  return true;
}

}  // namespace tarv::platform
