/*
 * Parses two small text files into records, one record a line. Each reader loads its file whole,
 * walks it with ForEachLine, splits lines with Fields and converts numbers with ReadWhole. A
 * malformed line costs only itself, while a file that cannot be read fails the call and leaves the
 * result empty. The string views point into the loaded text, so records copy what they keep.
 */
#include "platform/stand_ins/http_sys.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

#include "platform/env.h"
#include "platform/files/files.h"

namespace tarv::platform {
namespace {

constexpr size_t kMaxStandInBytes = 1u << 20;

std::string HttpSysFolder() { return ProgramDataFolder() + "/httpsys"; }

// A stand-in file whole; a larger one than the bound counts as damaged.
bool ReadStandIn(const std::string& path, std::string& out) {
  InputFile file;
  uint64_t size = 0;
  if (!file.Open(path) || !file.Size(size) || size > kMaxStandInBytes) return false;
  out.resize(static_cast<size_t>(size));
  const int64_t n = file.ReadAt(0, out.data(), out.size());
  if (n < 0) return false;
  // The file may have shrunk since its size was taken, so only the bytes actually read are kept.
  out.resize(static_cast<size_t>(n));
  return true;
}

// Runs of blanks count as one, and so does a carriage return, so files with CRLF line ends read
// the same. The views are valid only as long as the text behind line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// The whole text must be the number: "443x", an empty text and a value too large for Number all
// fail. For the unsigned types used here a sign fails too.
template <typename Number>
bool ReadWhole(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadHash(std::string_view hex, std::vector<uint8_t>& out) {
  // Two digits make a byte, so an odd count cannot be a hash; 128 digits are 64 bytes at most.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 128) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint8_t byte = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
    // from_chars stops at the first character that is no digit, so "1g" would pass as 1 without
    // the check of end.
    if (error != std::errc() || end != hex.data() + i + 2) return false;
    out.push_back(byte);
  }
  return true;
}

// A last line without a newline is visited too; a newline at the very end adds no empty line after
// it.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    visit(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  }
}

}  // namespace

// Going through the binary form gives different spellings of one address the same text, so they
// can be compared as strings: "2001:DB8::1" becomes "2001:db8::1".
std::string SocketAddressText(std::string_view address) {
  const std::string text(address);
  char out[64] = {};
  unsigned char binary[16];
  if (inet_pton(AF_INET, text.c_str(), binary) == 1) return inet_ntop(AF_INET, binary, out, sizeof out);
  if (inet_pton(AF_INET6, text.c_str(), binary) == 1) return inet_ntop(AF_INET6, binary, out, sizeof out);
  return {};
}

// On false, out may be partly filled, so callers must not use it then.
bool ParseSslBindingLine(std::string_view line, SslBindingEntry& out) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 3 || fields.size() > 4) return false;
  out = {};
  if (fields[0] == "sni") {
    out.hostName = true;
  } else if (fields[0] != "ip") {
    return false;
  }
  const std::string_view endpoint = fields[1];
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:443"
  // splits into "[::1]" and 443.
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !ReadWhole(endpoint.substr(colon + 1), out.port) ||
      out.port > 65535) {
    return false;
  }
  std::string_view name = endpoint.substr(0, colon);
  if (out.hostName) {
    out.host = std::string(name);
  } else {
    // inet_pton takes no brackets, so they come off first.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    out.address = SocketAddressText(name);
    if (out.address.empty()) return false;
  }
  if (!ReadHash(fields[2], out.hash)) return false;
  out.storeName = fields.size() == 4 ? std::string(fields[3]) : std::string("MY");
  return true;
}

bool ReadSslBindings(std::vector<SslBindingEntry>& out) {
  out.clear();
  std::string text;
  if (!ReadStandIn(HttpSysFolder() + "/sslcert", text)) return false;
  ForEachLine(text, [&out](std::string_view line) {
    SslBindingEntry entry;
    if (!line.empty() && line[0] != '#' && ParseSslBindingLine(line, entry)) out.push_back(std::move(entry));
  });
  return true;
}

bool ReadRequestQueueCounters(std::vector<RequestQueueCounters>& out) {
  out.clear();
  std::string text;
  if (!ReadStandIn(HttpSysFolder() + "/request-queues", text)) return false;
  ForEachLine(text, [&out](std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    uint64_t queue = 0, rejected = 0;
    // A line with a missing, extra or non-numeric field is skipped, and the other queues are still
    // reported.
    if (fields.size() != 3 || !ReadWhole(fields[1], queue) || !ReadWhole(fields[2], rejected)) return;
    out.push_back({std::string(fields[0]), static_cast<double>(queue), static_cast<double>(rejected)});
  });
  return true;
}

}  // namespace tarv::platform
