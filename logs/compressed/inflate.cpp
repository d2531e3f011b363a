/*
 * Decodes gzip files and single zip entries, piece by piece, into a buffer the caller owns.
 * Inflate runs a state machine: each step reads a header, copies stored bytes or decodes a Huffman
 * block, sets the next state and answers kContinue until the output is full, the stream ends or it
 * fails. All progress lives in the Inflater, so a call that ran out of room is resumed by the next
 * one. InitInflater comes first, then the file is opened and, for a zip entry, raw mode, limits
 * and start state are set. Refill supplies the input, and Account keeps the output totals that the
 * size checks and back-reference limits rest on.
 */
#include "logs/compressed/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "logs/compressed/inflate_bits.h"
#include "logs/compressed/inflate_block.h"
#include "logs/compressed/inflate_huffman.h"

namespace tarv {

// The alignment must match the aligned new in InitInflater.
void InflateInputDeleter::operator()(uint8_t* buffer) const {
  ::operator delete (buffer, std::align_val_t{32});
}

Inflater::Inflater() = default;
Inflater::~Inflater() = default;
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;

namespace inflate_detail {

// Moves the unread bytes to the front and fills the space behind them with one read. bytesRead
// counts bytes fetched from the file, not bytes decoded, and so also gives the next read offset.
void Refill(Inflater& s) {
  if (s.inputEnd) return;
  uint8_t* buffer = s.input.get();
  size_t unread = Unread(s);
  if (s.inputPos > 0) {
    std::memmove(buffer, buffer + s.inputPos, unread);
    s.inputPos = 0;
    s.inputFill = unread;
  }
  uint64_t allowed = s.inputLimit - std::min(s.inputLimit, s.bytesRead);
  size_t want = static_cast<size_t>(std::min<uint64_t>(allowed, kInflateInputSize - s.inputFill));
  // A full buffer also leaves nothing to want, but only a used-up inputLimit is the end of the
  // input.
  if (want == 0) {
    if (allowed == 0) s.inputEnd = true;
    return;
  }
  int64_t got = s.file.IsOpen() ? s.file.ReadAt(s.fileOffset + s.bytesRead, buffer + s.inputFill, want) : 0;
  // A failed read ends the input just as the end of the file does; readFailed lets End tell them
  // apart.
  if (got <= 0) {
    s.inputEnd = true;
    s.readFailed = got < 0;
    return;
  }
  s.inputFill += static_cast<size_t>(got);
  s.bytesRead += static_cast<uint64_t>(got);
}

namespace {

// The caller's output buffer for one call, with the mark up to which the
// output has been added to the counters.
struct Output {
  uint8_t* bytes;
  // A reference to the caller's position, so every byte written moves it at once.
  uint64_t& pos;
  uint64_t limit;
  uint64_t counted;

  uint64_t Room() const { return pos < limit ? limit - pos : 0; }
};

// Adds only what came since the last call, so it may be called at any point: with counted at 100
// and pos at 150 it adds 50, and called again it adds 0.
void Account(Inflater& s, Output& o) {
  uint64_t produced = o.pos - o.counted;
  s.memberBytesOut += produced;
  s.totalBytesOut += produced;
  o.counted = o.pos;
}

constexpr int kContinue = -1;

// A stream that seems complete is still an error if its input stopped on a failed read.
int End(Inflater& s) {
  if (s.readFailed) return Fail(s, "cannotRead");
  s.state = kInflateDone;
  return kInflateEnded;
}

// One whole byte of a gzip header; false when it would come from padding.
bool ReadHeaderByte(Inflater& s, uint32_t& value) {
  if (!NeedBits(s, 8)) return false;
  value = PeekBits(s, 8);
  DropBits(s, 8);
  return !PaddingConsumed(s);
}

bool SkipHeaderBytes(Inflater& s, uint32_t count) {
  uint32_t ignored;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadHeaderByte(s, ignored)) return false;
  }
  return true;
}

bool SkipHeaderText(Inflater& s) {
  uint32_t byte;
  do {
    if (!ReadHeaderByte(s, byte)) return false;
  } while (byte != 0);
  return true;
}

int ReadGzipHeader(Inflater& s) {
  constexpr uint32_t kTextCheck = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
  // Whatever follows a complete member and is not a member ends the stream.
  NeedBits(s, 16);
  // overrunBits are padding, so only the difference is real input. An empty file is therefore
  // "notGzip", while a stray byte or zeros after a member end the stream normally.
  if (s.bitCount - s.overrunBits < 16 || PeekBits(s, 16) != 0x8b1f) {
    return s.membersRead == 0 ? Fail(s, "notGzip") : End(s);
  }
  DropBits(s, 16);
  uint32_t method, flags, low, high;
  if (!ReadHeaderByte(s, method)) return Fail(s, "truncated");
  if (method != 8) return Fail(s, "badMethod");
  // The six bytes are the modification time, extra flags and system. The optional fields below
  // must be skipped in this order, which is their order in the file.
  if (!ReadHeaderByte(s, flags) || !SkipHeaderBytes(s, 6)) return Fail(s, "truncated");
  if ((flags & kExtra) &&
      !(ReadHeaderByte(s, low) && ReadHeaderByte(s, high) && SkipHeaderBytes(s, low | high << 8))) {
    return Fail(s, "truncated");
  }
  if ((flags & kName) && !SkipHeaderText(s)) return Fail(s, "truncated");
  if ((flags & kComment) && !SkipHeaderText(s)) return Fail(s, "truncated");
  if ((flags & kTextCheck) && !SkipHeaderBytes(s, 2)) return Fail(s, "truncated");
  ++s.membersRead;
  // Size check and back-references are per member. FinishMember has already counted the previous
  // member's output, so none of it leaks into this one.
  s.memberBytesOut = 0;
  s.state = kInflateBlockHeader;
  return kContinue;
}

int ReadBlockHeader(Inflater& s) {
  if (!NeedBits(s, 3)) return Fail(s, "truncated");
  s.finalBlock = PeekBits(s, 1) != 0;
  // The lowest bit is the final flag and the next two are the type: the bits 101 mean a final
  // block of type 2, with dynamic codes.
  uint32_t type = PeekBits(s, 3) >> 1;
  DropBits(s, 3);
  if (PaddingConsumed(s)) return Fail(s, "truncated");
  switch (type) {
    case 0: {
      AlignToByte(s);
      if (!NeedBits(s, 32)) return Fail(s, "truncated");
      uint32_t length = PeekBits(s, 16);
      uint32_t complement = PeekBits(s, 32) >> 16;
      DropBits(s, 32);
      if (PaddingConsumed(s)) return Fail(s, "truncated");
      // The length is stored twice, the second time inverted: 5 must be followed by 0xFFFA. A
      // length of 0 is valid and gives an empty block.
      if (complement != (0xFFFF ^ length)) return Fail(s, "badBlock");
      s.storedLeft = length;
      s.state = kInflateStoredBlock;
      return kContinue;
    }
    case 1:
      s.fixedCodes = true;
      s.state = kInflateHuffmanBlock;
      return kContinue;
    case 2:
      if (!ReadDynamicHeader(s)) return kInflateFailed;
      s.fixedCodes = false;
      s.state = kInflateHuffmanBlock;
      return kContinue;
    default:
      return Fail(s, "badBlock");
  }
}

void EndBlock(Inflater& s) { s.state = s.finalBlock ? kInflateAfterFinalBlock : kInflateBlockHeader; }

int CopyStoredBlock(Inflater& s, Output& o) {
  // The block's first bytes may already sit in the bit buffer.
  while (s.storedLeft > 0 && s.bitCount - s.overrunBits >= 8) {
    // Returning with the state and storedLeft unchanged lets the next call go on at this byte.
    if (o.Room() == 0) return kInflateMore;
    o.bytes[o.pos++] = static_cast<uint8_t>(PeekBits(s, 8));
    DropBits(s, 8);
    --s.storedLeft;
  }
  // Only padding can be left here, and it must go before bytes are copied straight from the input.
  // If whole bytes remain, the block is finished and they belong to what follows, so they stay.
  if (s.bitCount - s.overrunBits < 8) {
    s.bitBuffer = 0;
    s.bitCount = 0;
    s.overrunBits = 0;
  }
  while (s.storedLeft > 0) {
    if (Unread(s) == 0) {
      Refill(s);
      if (Unread(s) == 0) return Fail(s, "truncated");
    }
    if (o.Room() == 0) return kInflateMore;
    size_t n = static_cast<size_t>(std::min<uint64_t>({s.storedLeft, Unread(s), o.Room()}));
    std::memcpy(o.bytes + o.pos, s.input.get() + s.inputPos, n);
    s.inputPos += n;
    o.pos += n;
    s.storedLeft -= static_cast<uint32_t>(n);
  }
  EndBlock(s);
  return kContinue;
}

int DecodeBlock(Inflater& s, Output& o) {
  Account(s, o);
  // Back-references reach neither before the buffer nor before the member.
  uint64_t floor = o.pos - std::min(o.pos, s.memberBytesOut);
  switch (DecodeHuffmanBlock(s, o.bytes, o.pos, o.limit, floor)) {
    case BlockProgress::kNeedRoom:
      return kInflateMore;
    case BlockProgress::kFailed:
      return kInflateFailed;
    case BlockProgress::kBlockEnded:
      break;
  }
  EndBlock(s);
  return kContinue;
}

int FinishMember(Inflater& s, Output& o) {
  Account(s, o);
  // Raw data has no trailer, so the declared size is the one check.
  if (s.raw) {
    if (s.expectedSize != kInflateNoLimit && s.totalBytesOut != s.expectedSize)
      return Fail(s, "sizeMismatch");
    return End(s);
  }
  AlignToByte(s);
  if (!NeedBits(s, 32)) return Fail(s, "truncated");
  DropBits(s, 32);  // the CRC-32, not checked
  if (!NeedBits(s, 32)) return Fail(s, "truncated");
  uint32_t size = PeekBits(s, 32);
  DropBits(s, 32);
  if (PaddingConsumed(s)) return Fail(s, "truncated");
  // The trailer holds the size modulo 2^32, hence the cast: a member of 5 GiB stores 1 GiB.
  // Another member may follow.
  if (size != static_cast<uint32_t>(s.memberBytesOut)) return Fail(s, "sizeMismatch");
  s.state = kInflateMemberHeader;
  return kContinue;
}

// Copies from the input buffer without using the bit buffer, and ends where the input does.
int CopyStoredEntry(Inflater& s, Output& o) {
  for (;;) {
    if (Unread(s) == 0) {
      Refill(s);
      if (Unread(s) == 0) break;
    }
    if (o.Room() == 0) return kInflateMore;
    size_t n = static_cast<size_t>(std::min<uint64_t>(Unread(s), o.Room()));
    std::memcpy(o.bytes + o.pos, s.input.get() + s.inputPos, n);
    s.inputPos += n;
    o.pos += n;
  }
  Account(s, o);
  if (s.expectedSize == kInflateNoLimit || s.totalBytesOut == s.expectedSize) return End(s);
  // Input that stopped short of inputLimit was cut off; input read in full has a wrong declared
  // size.
  return Fail(s, s.bytesRead < s.inputLimit ? "truncated" : "sizeMismatch");
}

}  // namespace
}  // namespace inflate_detail

void InitInflater(Inflater& s) {
  using namespace inflate_detail;
  s.file.Close();
  s.fileOffset = 0;
  if (!s.input) {
    // Refill never fills the last 8 bytes, so they stay zero. Both buffer and tables are kept when
    // an Inflater is set up again.
    s.input.reset(static_cast<uint8_t*>(::operator new (kInflateInputSize + 8, std::align_val_t{32})));
  }
  std::memset(s.input.get(), 0, kInflateInputSize + 8);
  if (!s.tables) s.tables = std::make_unique<HuffmanTables>();
  s.inputPos = 0;
  s.inputFill = 0;
  s.inputEnd = false;
  s.readFailed = false;
  s.bitBuffer = 0;
  s.bitCount = 0;
  s.overrunBits = 0;
  s.state = kInflateMemberHeader;
  s.finalBlock = false;
  s.storedLeft = 0;
  s.fixedCodes = false;
  s.memberBytesOut = 0;
  s.membersRead = 0;
  s.bytesRead = 0;
  s.totalBytesOut = 0;
  s.raw = false;
  s.inputLimit = kInflateNoLimit;
  s.expectedSize = kInflateNoLimit;
  s.error.clear();
}

int Inflate(Inflater& s, uint8_t* out, uint64_t& outPos, uint64_t outLimit) {
  using namespace inflate_detail;
  // A stream of declared size is given room for that size and one symbol
  // more, so output beyond it is refused as soon as it appears rather than
  // decoded to its end.
  const uint64_t start = outPos;
  uint64_t allowed = kInflateNoLimit;
  if (s.raw && s.expectedSize != kInflateNoLimit) {
    allowed = s.expectedSize - std::min(s.expectedSize, s.totalBytesOut);
    // With 1000 bytes declared and 900 produced, allowed is 100, and a larger room shrinks to 100
    // plus kInflateMinRoom.
    if (allowed < outLimit - std::min(outLimit, start)) {
      outLimit = std::min(outLimit, start + allowed + kInflateMinRoom);
    }
  }
  Output o{out, outPos, outLimit, outPos};
  int result = kContinue;
  while (result == kContinue) {
    switch (s.state) {
      case kInflateMemberHeader:
        result = ReadGzipHeader(s);
        break;
      case kInflateBlockHeader:
        result = ReadBlockHeader(s);
        break;
      case kInflateStoredBlock:
        result = CopyStoredBlock(s, o);
        break;
      case kInflateHuffmanBlock:
        result = DecodeBlock(s, o);
        break;
      case kInflateAfterFinalBlock:
        result = FinishMember(s, o);
        break;
      case kInflateStoredEntry:
        result = CopyStoredEntry(s, o);
        break;
      // A call after the end repeats the outcome instead of reading on.
      default:
        result = s.error.empty() ? kInflateEnded : kInflateFailed;
        break;
    }
  }
  Account(s, o);
  // Takes the surplus back from position and counters: 130 bytes where 100 were allowed leave 100.
  // An error already set is kept.
  if (outPos - start > allowed) {
    const uint64_t excess = outPos - start - allowed;
    outPos -= excess;
    s.memberBytesOut -= excess;
    s.totalBytesOut -= excess;
    return s.error.empty() ? Fail(s, "sizeMismatch") : kInflateFailed;
  }
  return result;
}

}  // namespace tarv
