#pragma once

// Whether a remote file still begins with the bytes of its local copy, so that
// a file replaced under the same name is never appended to the old copy. The
// remote side computes POSIX cksum of its first bytes; this side the same
// number of the copy's first bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// How many leading bytes identify a file.
constexpr uint64_t kHeadIdentityBytes = 4096;

// What POSIX `cksum` prints for `bytes` read from standard input: the CRC and
// the length, separated by a blank.
std::string PosixCksum(std::string_view bytes);

// The marker the remote command writes on its error stream when the heads
// differ.
constexpr std::string_view kHeadChangedMarker = "tarv: the remote file was replaced";

// The remote command that sends the bytes from `from` (counted from 0) of the
// file when its first `headBytes` bytes have the cksum `expected`, and
// otherwise writes the marker and fails.
std::string CheckedTailCommand(const std::string& remotePath, uint64_t from, uint64_t headBytes,
                               const std::string& expected);

}  // namespace tarv
