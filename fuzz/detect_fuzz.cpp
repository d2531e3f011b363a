// Format detection on arbitrary bytes: every detector and builder must stay
// inside its input and give formats whose maps point at real columns.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "logs/formats/formats.h"

namespace {

// Runs one input through the format code at several scales and traps on the first broken rule. The
// whole text goes to the access-log and JSON-lines detectors, the first line serves as a JSON
// object and as the tail of a W3C directive, and every line is then probed alone. Last, the text
// is written to a scratch file for SniffFormat. The formats obtained on the way pass through
// CheckFormat.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckFormat(const tarv::LineFormat& format) {
  const int64_t columns = static_cast<int64_t>(format.columnNames.size());
  // With no columns, -1 is the one value that passes.
  Check(format.lastColumn >= -1 && format.lastColumn < columns && format.lastColumn < 128);
  for (int32_t column : format.fieldColumn) Check(column >= -1 && column < columns);
  for (int c = 0; c < 128; ++c) {
    Check(format.columnField[c] >= -1 && format.columnField[c] < tarv::kFieldCount);
    // An entry past the named columns must stay negative: with 5 columns, entries 5 to 127 may not
    // name a field.
    if (format.columnField[c] >= 0) Check(c < columns);
  }
  Check(format.name != nullptr);
}

// One scratch file per process for SniffFormat, removed when the process ends.
struct ScratchFile {
  ScratchFile() {
    // The random number keeps processes that fuzz side by side from writing to the same file.
    std::random_device random;
    path =
        (std::filesystem::temp_directory_path() / ("tarv_detect_fuzz_" + std::to_string(random()))).string();
  }
  ~ScratchFile() {
    // The error code form of remove reports a failure instead of throwing, which would end the
    // process from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::string path;
};

const std::string& ScratchPath() {
  static const ScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  tarv::LineFormat format;
  if (tarv::DetectAccessLog(text, format)) {
    Check(format.valid && format.ncsa);
    CheckFormat(format);
  }
  if (tarv::DetectJsonLines(text, format)) CheckFormat(format);

  std::string_view firstLine = text.substr(0, text.find('\n'));
  std::vector<std::string> keys;
  if (tarv::ExtractJsonKeys(firstLine, keys)) Check(!keys.empty());
  // Runs even when no keys were extracted, so the builder also has to cope with an empty list.
  CheckFormat(tarv::BuildJsonFormat(keys));

  std::string directive = "#Fields:";
  directive.append(firstLine);
  CheckFormat(tarv::ParseFieldsDirective(directive));
  tarv::W3cFieldId(firstLine);

  // Each line on its own, as the parsers will meet it; an exact-size copy so
  // that a read past its end is caught.
  size_t start = 0;
  // The bound includes size so that the empty line after a final newline is tried too. For "a\n",
  // start goes 0, 2, 3: the line "a", an empty line, then the end.
  while (start <= size) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = size;
    std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(start),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
    bool vhostFirst = false, combined = false;
    uint8_t trailingTime = 0;
    if (tarv::ProbeAccessLine(std::string_view(line.data(), line.size()), vhostFirst, combined,
                              trailingTime)) {
      Check(trailingTime <= 3);
    }
    // DecodeTimeLocal gets a pointer without a length, so the caller has to make sure that the
    // bytes are there.
    if (line.size() >= 28) {
      uint32_t date = 0, seconds = 0;
      if (tarv::DecodeTimeLocal(line.data(), date, seconds)) Check(seconds < 86400 && date >= 101);
    }
    if (!line.empty()) {
      const char* cursor = line.data();
      std::string_view quoted;
      if (tarv::ReadQuoted(cursor, line.data() + line.size(), quoted)) {
        // Both quote marks come from the line as well, hence the 2: a line of 4 bytes can yield at
        // most 2 quoted ones.
        Check(cursor <= line.data() + line.size() && quoted.size() + 2 <= line.size());
      }
    }
    start = end + 1;
  }

  {
    // The inner block closes the stream, which flushes it before SniffFormat opens the path.
    // Truncating drops what a longer earlier input left behind.
    std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(size));
  }
  CheckFormat(tarv::SniffFormat(ScratchPath()));
  return 0;
}
