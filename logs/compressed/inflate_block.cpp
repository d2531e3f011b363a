/*
 * Turns the bits of one compressed DEFLATE block into output bytes. For a block with its own codes
 * ReadDynamicHeader must succeed first, since it fills the s.tables that DecodeHuffmanBlock then
 * reads; fixed-code blocks use shared tables. DecodeHuffmanBlock switches between DecodeFast,
 * which wants ample input and room and keeps the stream state in locals, and DecodeCareful, which
 * takes one symbol near the edges and can refill the input. When room runs out, both have stopped
 * between symbols, so a later call resumes from the Inflater's state.
 */
#include "logs/compressed/inflate_block.h"

#include <cstring>

#include "logs/compressed/inflate_bits.h"
#include "logs/compressed/inflate_huffman.h"

namespace tarv::inflate_detail {
namespace {

constexpr uint64_t kLitLenMask = (1u << kLitLenRootBits) - 1;
constexpr uint64_t kDistMask = (1u << kDistRootBits) - 1;

// The fast loop runs while every refill can load 8 bytes (two refills of at
// most 7 bytes each per symbol pair) and while the longest match, after two
// literals, with the copy's overshoot still ends before outLimit.
constexpr size_t kFastInput = 16;
constexpr uint64_t kFastRoom = 2 + 258 + 32;

inline void Store64(uint8_t* bytes, uint64_t value) { std::memcpy(bytes, &value, 8); }

// Copies a match forward in 8-byte steps, which may write up to 7 bytes past
// its end; byte by byte when the distance is below 8.
inline void CopyMatchCareful(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  uint8_t* end = to + length;
  // Word steps need a distance of 8 or more: at distance 3 an 8-byte load would take in 5 bytes
  // this match has yet to write. Both loops write before testing, so length must not be 0.
  if (distance >= 8) {
    do {
      Store64(to, Load64(from));
      to += 8;
      from += 8;
    } while (to < end);
  } else {
    do *to++ = *from++;
    while (to < end);
  }
}

inline void Copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }

// The same in 16- and 32-byte steps (up to 31 bytes past the end). A short
// distance repeats a pattern of that period, so once a few bytes are out the
// copy may read from a multiple of the distance that is at least 8 away.
inline void CopyMatchFast(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  uint8_t* end = to + length;
  if (distance >= 16) {
    // From distance 16 on, each 16-byte load ends no later than the next byte to be written, so it
    // reads finished data. The first 32 bytes go out untested; length 33 then enters the loop,
    // writes 64 in total and overshoots by 31.
    Copy16(to, from);
    Copy16(to + 16, from + 16);
    if (length <= 32) return;
    to += 32;
    from += 32;
    do {
      Copy16(to, from);
      Copy16(to + 16, from + 16);
      to += 32;
      from += 32;
    } while (to < end);
    return;
  }
  if (distance == 1) {
    uint64_t pattern = 0x0101010101010101ULL * *from;
    do {
      Store64(to, pattern);
      Store64(to + 8, pattern);
      to += 16;
    } while (to < end);
    return;
  }
  if (distance < 8) {
    static constexpr uint8_t kStretched[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    uint32_t stretched = kStretched[distance];
    // Distance 3 copies 6 single bytes, after which the data 9 back equals the data 3 back. `from`
    // then returns to the match's original source, now far enough behind for 8-byte loads.
    for (uint32_t i = distance; i < stretched; ++i) *to++ = *from++;
    from = to - stretched;
    if (to >= end) return;
  }
  do {
    // Two 8-byte steps rather than one of 16: distances 8 to 15 also arrive here, and the second
    // load may need bytes the first store wrote.
    Store64(to, Load64(from));
    Store64(to + 8, Load64(from + 8));
    to += 16;
    from += 16;
  } while (to < end);
}

enum class FastExit { kConditions, kBlockEnded, kBadBlock, kBadDistance };

// The hot loop: decodes symbols while plenty of input and output room are at
// hand, with the bit buffer in registers and one table lookup per code.
FastExit DecodeFast(Inflater& s, const uint32_t* litLen, const uint32_t* dist, uint8_t* out, uint64_t& outPos,
                    uint64_t outLimit, uint64_t floor) {
  // The caller has checked outPos <= outLimit, so the subtraction cannot wrap. With 16 bytes
  // unread no zero padding has been added yet, which is why this loop does without a
  // PaddingConsumed test.
  if (Unread(s) < kFastInput || outLimit - outPos < kFastRoom) return FastExit::kConditions;
  const uint8_t* in = s.input.get() + s.inputPos;
  const uint8_t* const inLast = s.input.get() + s.inputFill - kFastInput;
  uint8_t* op = out + outPos;
  uint8_t* const opLast = out + (outLimit - kFastRoom);
  const uint8_t* const lowest = out + floor;
  uint64_t bits = s.bitBuffer;
  unsigned count = static_cast<unsigned>(s.bitCount);
  FastExit exit = FastExit::kConditions;

  do {
    // Refills to 56-63 bits without a branch. With count 10, `in` moves on by 6 whole bytes and 10
    // | 56 gives 58; the part of the seventh byte above count is ORed in again, unchanged, by the
    // next refill.
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;

    uint32_t entry = litLen[bits & kLitLenMask];
    if (entry & kEntrySubtable) {
      bits >>= kLitLenRootBits;
      count -= kLitLenRootBits;
      entry = litLen[EntryValue(entry) + LowBits(bits, EntryCodeBits(entry))];
    }
    if (entry & kEntryLiteral) {
      bits >>= EntryBits(entry);
      count -= EntryBits(entry);
      *op++ = static_cast<uint8_t>(EntryValue(entry));
      // At least 41 bits are left: enough for a second code without a refill.
      entry = litLen[bits & kLitLenMask];
      if (entry & kEntrySubtable) {
        bits >>= kLitLenRootBits;
        count -= kLitLenRootBits;
        entry = litLen[EntryValue(entry) + LowBits(bits, EntryCodeBits(entry))];
      }
      if (entry & kEntryLiteral) {
        bits >>= EntryBits(entry);
        count -= EntryBits(entry);
        *op++ = static_cast<uint8_t>(EntryValue(entry));
        continue;
      }
    }
    // This is the second symbol if the first was a literal. Subtable pointers are resolved by now,
    // so only end of block or an invalid code gets in here.
    if (entry & kEntryExceptional) {
      if (entry & kEntryEndOfBlock) {
        bits >>= EntryBits(entry);
        count -= EntryBits(entry);
        exit = FastExit::kBlockEnded;
      } else {
        exit = FastExit::kBadBlock;
      }
      break;
    }
    // EntryBits spans code and extra bits, and the shift removes the code. With base 11, a 7-bit
    // code and 1 extra bit, EntryBits is 8 and bit 7 of the buffer chooses between 11 and 12.
    uint32_t length =
        EntryValue(entry) + static_cast<uint32_t>(LowBits(bits, EntryBits(entry)) >> EntryCodeBits(entry));
    bits >>= EntryBits(entry);
    count -= EntryBits(entry);

    // Up to 35 bits may be gone (two 15-bit codes and 5 extra bits), leaving 21, while a distance
    // can take 28.
    bits |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    entry = dist[bits & kDistMask];
    if (entry & kEntrySubtable) {
      bits >>= kDistRootBits;
      count -= kDistRootBits;
      entry = dist[EntryValue(entry) + LowBits(bits, EntryCodeBits(entry))];
    }
    if (entry & kEntryInvalid) {
      exit = FastExit::kBadBlock;
      break;
    }
    uint32_t distance =
        EntryValue(entry) + static_cast<uint32_t>(LowBits(bits, EntryBits(entry)) >> EntryCodeBits(entry));
    bits >>= EntryBits(entry);
    count -= EntryBits(entry);
    // Must come before the copy, which would otherwise read from in front of the history.
    if (distance > static_cast<uint64_t>(op - lowest)) {
      exit = FastExit::kBadDistance;
      break;
    }
    CopyMatchFast(op, distance, length);
    op += length;
  } while (in <= inLast && op <= opLast);

  // Written back after errors too, because Fail and the careful path read the state from s.
  s.bitBuffer = bits;
  s.bitCount = static_cast<int32_t>(count);
  s.inputPos = static_cast<size_t>(in - s.input.get());
  outPos = static_cast<uint64_t>(op - out);
  return exit;
}

bool Stop(Inflater& s, const char* word) {
  Fail(s, word);
  return false;
}

// Decodes one table entry at the edges of the input or output, with the zero
// padding past the input's end. False after the stream failed.
bool DecodeEntry(Inflater& s, const uint32_t* table, unsigned rootBits, uint32_t& entry) {
  if (!NeedBits(s, kMaxCodeBits)) return Stop(s, "truncated");
  // The 15 bits cover both levels of a code. The bits of the last level stay in the buffer for the
  // caller to drop.
  entry = table[PeekBits(s, rootBits)];
  if (entry & kEntrySubtable) {
    DropBits(s, rootBits);
    entry = table[EntryValue(entry) + PeekBits(s, EntryCodeBits(entry))];
  }
  if (entry & kEntryInvalid) return Stop(s, "badBlock");
  return true;
}

// The value of a length or distance entry: its base plus its extra bits.
bool DecodeValue(Inflater& s, uint32_t entry, uint32_t& value) {
  unsigned codeBits = EntryCodeBits(entry);
  unsigned extraBits = EntryBits(entry) - codeBits;
  DropBits(s, codeBits);
  if (!NeedBits(s, static_cast<int>(extraBits))) return Stop(s, "truncated");
  value = EntryValue(entry) + PeekBits(s, extraBits);
  DropBits(s, extraBits);
  return true;
}

enum class CarefulStep { kDecoded, kBlockEnded, kFailed };

CarefulStep FailStep(Inflater& s, const char* word) {
  Fail(s, word);
  return CarefulStep::kFailed;
}

// One symbol, carefully: for the last bytes of the input and the last room of
// the output.
CarefulStep DecodeCareful(Inflater& s, const uint32_t* litLen, const uint32_t* dist, uint8_t* out,
                          uint64_t& outPos, uint64_t floor) {
  uint32_t entry;
  if (!DecodeEntry(s, litLen, kLitLenRootBits, entry)) return CarefulStep::kFailed;
  if (entry & (kEntryLiteral | kEntryEndOfBlock)) {
    // Neither kind has extra bits, so EntryBits is the plain code length. The padding test comes
    // before any effect, so that a symbol made of padding neither produces output nor ends the
    // block.
    DropBits(s, EntryBits(entry));
    if (PaddingConsumed(s)) return FailStep(s, "truncated");
    if (entry & kEntryEndOfBlock) return CarefulStep::kBlockEnded;
    out[outPos++] = static_cast<uint8_t>(EntryValue(entry));
    return CarefulStep::kDecoded;
  }
  uint32_t length;
  uint32_t distance;
  if (!DecodeValue(s, entry, length) || !DecodeEntry(s, dist, kDistRootBits, entry) ||
      !DecodeValue(s, entry, distance)) {
    return CarefulStep::kFailed;
  }
  if (PaddingConsumed(s)) return FailStep(s, "truncated");
  if (distance > outPos - floor) return FailStep(s, "badDistance");
  CopyMatchCareful(out + outPos, distance, length);
  outPos += length;
  return CarefulStep::kDecoded;
}

}  // namespace

bool ReadDynamicHeader(Inflater& s) {
  static constexpr uint8_t kOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  if (!NeedBits(s, 14)) return Stop(s, "truncated");
  unsigned litLenField = PeekBits(s, 5);
  unsigned distField = PeekBits(s, 10) >> 5;
  unsigned codeLengthCount = (PeekBits(s, 14) >> 10) + 4;
  DropBits(s, 14);
  // Keeps the counts within the lengths array below: fields of 29 and 29 give 286 + 30 = 316
  // entries.
  if (litLenField > 29 || distField > 29) return Stop(s, "badBlock");
  const unsigned litLenCount = litLenField + 257;
  const unsigned distCount = distField + 1;

  uint8_t codeLengthLengths[kCodeLengthSymbols] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    if (!NeedBits(s, 3)) return Stop(s, "truncated");
    codeLengthLengths[kOrder[i]] = static_cast<uint8_t>(PeekBits(s, 3));
    DropBits(s, 3);
  }
  // The 3-bit lengths are at most 7, which equals the root bits, so this table needs no subtables.
  uint32_t codeLengthTable[kCodeLengthTableSize];
  if (!BuildHuffmanTable(codeLengthLengths, kCodeLengthSymbols, kCodeLengthPayloads.data(),
                         kCodeLengthRootBits, codeLengthTable)) {
    return Stop(s, "badBlock");
  }

  uint8_t lengths[286 + 30];
  const unsigned total = litLenCount + distCount;
  unsigned filled = 0;
  // The lengths of both codes form one sequence, so a repeat may run across the border between
  // them.
  while (filled < total) {
    uint32_t entry;
    if (!DecodeEntry(s, codeLengthTable, kCodeLengthRootBits, entry)) return false;
    DropBits(s, EntryBits(entry));
    unsigned symbol = EntryValue(entry);
    if (symbol < 16) {
      lengths[filled++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to 138
    // zeros.
    if (symbol == 16) {
      if (filled == 0) return Stop(s, "badBlock");
      value = lengths[filled - 1];
      if (!NeedBits(s, 2)) return Stop(s, "truncated");
      repeat = 3 + PeekBits(s, 2);
      DropBits(s, 2);
    } else if (symbol == 17) {
      if (!NeedBits(s, 3)) return Stop(s, "truncated");
      repeat = 3 + PeekBits(s, 3);
      DropBits(s, 3);
    } else {
      if (!NeedBits(s, 7)) return Stop(s, "truncated");
      repeat = 11 + PeekBits(s, 7);
      DropBits(s, 7);
    }
    // Refused before memset could pass the declared total: with 5 places left, a run of 6 fails.
    if (repeat > total - filled) return Stop(s, "badBlock");
    std::memset(lengths + filled, value, repeat);
    filled += repeat;
  }
  if (PaddingConsumed(s)) return Stop(s, "truncated");
  // Without a code for symbol 256 the block could not end. The distance lengths start directly
  // behind the litLenCount others.
  if (lengths[256] == 0 ||
      !BuildHuffmanTable(lengths, litLenCount, kLitLenPayloads.data(), kLitLenRootBits, s.tables->litLen) ||
      !BuildHuffmanTable(lengths + litLenCount, distCount, kDistPayloads.data(), kDistRootBits,
                         s.tables->dist)) {
    return Stop(s, "badBlock");
  }
  return true;
}

BlockProgress DecodeHuffmanBlock(Inflater& s, uint8_t* out, uint64_t& outPos, uint64_t outLimit,
                                 uint64_t floor) {
  const HuffmanTables& tables = s.fixedCodes ? FixedHuffmanTables() : *s.tables;
  // The comparison comes first so that the unsigned difference cannot wrap. The longest match is
  // 258 bytes, so one more symbol fits after this test.
  while (outPos <= outLimit && outLimit - outPos >= kInflateMinRoom) {
    switch (DecodeFast(s, tables.litLen, tables.dist, out, outPos, outLimit, floor)) {
      case FastExit::kBlockEnded:
        return BlockProgress::kBlockEnded;
      case FastExit::kBadBlock:
        Fail(s, "badBlock");
        return BlockProgress::kFailed;
      case FastExit::kBadDistance:
        Fail(s, "badDistance");
        return BlockProgress::kFailed;
      case FastExit::kConditions:
        break;
    }
    if (outLimit - outPos < kInflateMinRoom) break;
    // One careful step, then the fast loop gets another try. Near the end of the buffer these
    // steps use up the unread bytes until FillBits calls Refill, after which the fast loop can run
    // again.
    switch (DecodeCareful(s, tables.litLen, tables.dist, out, outPos, floor)) {
      case CarefulStep::kBlockEnded:
        return BlockProgress::kBlockEnded;
      case CarefulStep::kFailed:
        return BlockProgress::kFailed;
      case CarefulStep::kDecoded:
        break;
    }
  }
  return BlockProgress::kNeedRoom;
}

}  // namespace tarv::inflate_detail
