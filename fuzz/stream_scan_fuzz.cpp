// Streams as the scan driver reads them: the input as the text of a stored
// zip entry, as a gzip file, or as an HTTP.sys error log inside a zip archive,
// chosen by its first byte; and the log sniffing of source sets on its bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "analysis/analysis.h"
#include "logs/compressed/inflate.h"
#include "scan/sources.h"
#include "scan/stream_scanner.h"

namespace {

struct Scratch {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarv-stream-fuzz-" + std::to_string(std::random_device{}()) + ".bin"))
                         .string();
  ~Scratch() { std::filesystem::remove(path); }
};

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void AppendU16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void AppendU32(std::string& out, uint32_t value) {
  AppendU16(out, value & 0xFFFF);
  AppendU16(out, value >> 16);
}

// A local header and the stored data: all that opening one entry reads.
std::string StoredEntry(const std::string& name, const std::string& data) {
  std::string out;
  AppendU32(out, 0x04034b50);
  AppendU16(out, 20);
  AppendU16(out, 0);
  AppendU16(out, 0);
  AppendU32(out, 0);
  AppendU32(out, 0);
  AppendU32(out, static_cast<uint32_t>(data.size()));
  AppendU32(out, static_cast<uint32_t>(data.size()));
  AppendU16(out, static_cast<uint32_t>(name.size()));
  AppendU16(out, 0);
  return out + name + data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Scratch scratch;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  tarv::LooksLikeLog(body.data(), body.size());

  tarv::ScanOptions options;
  tarv::Analysis analysis;
  tarv::ScanStats stats;
  std::string error;
  switch (data[0] % 3) {
    case 0: {
      Write(scratch.path, body);
      tarv::Inflater inflater;
      tarv::InitInflater(inflater);
      if (!inflater.file.Open(scratch.path)) return 0;
      inflater.raw = true;
      inflater.inputLimit = body.size();
      inflater.expectedSize = body.size();
      inflater.membersRead = 1;
      inflater.state = tarv::kInflateStoredEntry;
      tarv::ScanStream(inflater, true, options, analysis, stats, error);
      break;
    }
    case 1: {
      Write(scratch.path, body);
      tarv::Inflater inflater;
      tarv::InitInflater(inflater);
      if (!inflater.file.Open(scratch.path)) return 0;
      tarv::ScanStream(inflater, false, options, analysis, stats, error);
      break;
    }
    default: {
      Write(scratch.path, StoredEntry("httperr1.log", body));
      tarv::SourceFile file;
      file.zipPath = scratch.path;
      file.entryName = "httperr1.log";
      file.compressedSize = body.size();
      file.uncompressedSize = body.size();
      tarv::ScanZipHttpErr(file, {options.since, options.until}, analysis.httpErr, error);
      break;
    }
  }
  return 0;
}
