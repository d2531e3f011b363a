/*
 * Computes a POSIX cksum locally and builds the remote shell command that sends a file's tail only
 * when the file's head gives that same cksum text.
 */
#include "ssh/head_identity.h"

#include <array>

#include "ssh/ssh_runner.h"

namespace tarv {
namespace {

// The CRC-32 of cksum: polynomial 0x04C11DB7, most significant bit first.
std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

}  // namespace

std::string PosixCksum(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = MakeTable();
  uint32_t crc = 0;
  auto add = [&](uint8_t byte) { crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFFu]; };
  for (char c : bytes) add(static_cast<uint8_t>(c));
  // The length follows, least significant byte first, without its zero bytes.
  for (uint64_t length = bytes.size(); length != 0; length >>= 8) add(static_cast<uint8_t>(length & 0xFFu));
  // The register is complemented at the end, as cksum does. Empty input adds no length bytes, so
  // it gives "4294967295 0".
  return std::to_string(static_cast<uint32_t>(~crc)) + " " + std::to_string(bytes.size());
}

std::string CheckedTailCommand(const std::string& remotePath, uint64_t from, uint64_t headBytes,
                               const std::string& expected) {
  const std::string quoted = ShellQuote(remotePath);
  // `tail -c +N` counts bytes from 1, so `from` 0 becomes +1 and 4096 becomes +4097. Exit code 3
  // lies in the range that RemoteCode passes on as the remote command's own.
  return "if [ \"$(head -c " + std::to_string(headBytes) + " " + quoted + " | cksum)\" = " + ShellQuote(expected) +
         " ]; then tail -c +" + std::to_string(from + 1) + " " + quoted + "; else echo " +
         ShellQuote(kHeadChangedMarker) + " >&2; exit 3; fi";
}

}  // namespace tarv
