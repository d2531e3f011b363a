#pragma once

// The streaming decoder of gzip files (RFC 1952, any number of members) and of
// zip entries (raw DEFLATE, RFC 1951, or stored). Input comes from a file
// through a buffer of the decoder's own; output goes straight into the
// caller's buffer, which is also the DEFLATE history: the caller keeps at
// least the last 32 KiB of output (or all of it, when less) directly in front
// of outPos whenever it moves data.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/files.h"

namespace tarv {

namespace inflate_detail {
struct HuffmanTables;
}

enum InflaterState : int32_t {
  kInflateMemberHeader = 0,  // a gzip member header is next
  kInflateBlockHeader = 1,
  kInflateStoredBlock = 2,  // copying a stored block
  kInflateHuffmanBlock = 3,
  kInflateAfterFinalBlock = 4,
  kInflateStoredEntry = 5,  // copying a zip entry stored without compression
  kInflateDone = 6,         // end or error
};

// Results of Inflate.
constexpr int kInflateMore = 0;    // output room used up (or < 258 bytes inside a block)
constexpr int kInflateEnded = 1;   // the stream ended correctly; later calls return 1 again
constexpr int kInflateFailed = 2;  // damaged or truncated; `error` holds the word

constexpr uint64_t kInflateNoLimit = ~uint64_t{0};
constexpr size_t kInflateInputSize = size_t{1} << 20;
// Output a compressed block needs free before a symbol is decoded.
constexpr uint64_t kInflateMinRoom = 258;
// Inflate may write this many bytes past outLimit.
constexpr uint64_t kInflateOverwrite = 8;

struct InflateInputDeleter {
  void operator()(uint8_t* buffer) const;
};

// The state of one stream. Set up after InitInflater:
//   a .gz file: file opened, fileOffset 0;
//   a zip entry of method 8: file opened, fileOffset = the entry's data offset,
//     raw = true, inputLimit = compressedSize, expectedSize = uncompressedSize,
//     membersRead = 1, state = kInflateBlockHeader;
//   a zip entry of method 0: the same with state = kInflateStoredEntry.
struct Inflater {
  platform::InputFile file;
  uint64_t fileOffset = 0;  // file offset of the stream's first byte

  std::unique_ptr<uint8_t, InflateInputDeleter> input;  // kInflateInputSize + 8 bytes, 32-byte aligned
  size_t inputPos = 0;                                  // next unread byte
  size_t inputFill = 0;                                 // bytes held
  bool inputEnd = false;  // a read delivered nothing: end of file, read error or inputLimit reached
  bool readFailed = false;

  uint64_t bitBuffer = 0;   // pending input bits, least significant first
  int32_t bitCount = 0;     // valid bits in bitBuffer
  int32_t overrunBits = 0;  // zero bits supplied after the end of the input

  int32_t state = kInflateMemberHeader;
  bool finalBlock = false;                                // BFINAL of the current block
  uint32_t storedLeft = 0;                                // bytes of the current stored block not yet copied
  bool fixedCodes = false;                                // the current block uses the fixed codes
  std::unique_ptr<inflate_detail::HuffmanTables> tables;  // the current dynamic block's codes

  uint64_t memberBytesOut = 0;  // output of the current gzip member
  uint64_t membersRead = 0;     // gzip members whose header was read
  uint64_t bytesRead = 0;       // bytes read from the file
  uint64_t totalBytesOut = 0;   // all output

  bool raw = false;                         // a zip entry: no gzip header or trailer
  uint64_t inputLimit = kInflateNoLimit;    // the most bytes to read from the file
  uint64_t expectedSize = kInflateNoLimit;  // output a raw or stored stream must produce

  std::string error;  // the word of the failure, empty while none

  Inflater();
  ~Inflater();
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;
};

// Allocates the input buffer and tables, closes any file and resets every
// field for a gzip stream.
void InitInflater(Inflater& inflater);

// Decodes into out[outPos...], never past outLimit, though up to 7 bytes
// beyond it may be written (the buffer must extend kInflateOverwrite bytes past
// outLimit). Returns kInflateMore, kInflateEnded or kInflateFailed. Error words:
// "truncated", "notGzip", "badMethod", "badBlock", "badDistance",
// "sizeMismatch", and "cannotRead" when a read of the file fails. The first
// error sticks.
int Inflate(Inflater& inflater, uint8_t* out, uint64_t& outPos, uint64_t outLimit);

}  // namespace tarv
