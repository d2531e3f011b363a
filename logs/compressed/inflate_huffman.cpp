/*
 * Turns the code lengths of a DEFLATE code into the lookup tables the block decoder indexes with
 * raw input bits. Each symbol has a payload, computed at compile time, that already holds its
 * value, flags and extra-bit count; BuildHuffmanTable adds the code length and spreads the result
 * over the matching slots. Dynamic blocks and the shared fixed tables go through the same builder.
 */
#include "logs/compressed/inflate_huffman.h"

#include <array>
#include <cstring>

namespace tarv::inflate_detail {
namespace {

// Index i stands for symbol 257 + i, and the extra bits are added to the base: i = 8 has base 11
// and 1 extra bit, so it covers 11 and 12, and i = 9 goes on at 13.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The extra-bit count sits in the low byte, so adding a code length there later gives the total to
// drop: 5 extra bits and an 8-bit code make 13. Symbols 286 and 287 have places in the fixed code
// but are marked invalid.
constexpr std::array<uint32_t, kLitLenSymbols> MakeLitLenPayloads() {
  std::array<uint32_t, kLitLenSymbols> payloads{};
  for (uint32_t symbol = 0; symbol < 256; ++symbol) payloads[symbol] = kEntryLiteral | symbol << 16;
  payloads[256] = kEntryEndOfBlock;
  for (uint32_t i = 0; i < 29; ++i) payloads[257 + i] = uint32_t{kLengthBase[i]} << 16 | kLengthExtra[i];
  payloads[286] = kEntryInvalid;
  payloads[287] = kEntryInvalid;
  return payloads;
}

constexpr std::array<uint32_t, kDistSymbols> MakeDistPayloads() {
  std::array<uint32_t, kDistSymbols> payloads{};
  for (uint32_t i = 0; i < 30; ++i) payloads[i] = uint32_t{kDistBase[i]} << 16 | kDistExtra[i];
  payloads[30] = kEntryInvalid;
  payloads[31] = kEntryInvalid;
  return payloads;
}

// Codes arrive most significant bit first, while tables are indexed least significant bit first.
// The 3-bit code 110 becomes index 011, or 3.
unsigned Reverse(unsigned code, unsigned bits) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < bits; ++i) {
    reversed = reversed << 1 | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// Writes `entry` at every index of a table of 2^tableBits entries whose low
// `codeBits` bits are the code read in stream order.
void Replicate(uint32_t* table, unsigned tableBits, unsigned code, unsigned codeBits, uint32_t entry) {
  // In a 3-bit table the 2-bit code 10 reverses to 1 and fills slots 1 and 5.
  for (unsigned i = Reverse(code, codeBits); i < (1u << tableBits); i += 1u << codeBits) table[i] = entry;
}

// Both sets of lengths use up their code space exactly, so the builds cannot fail and their
// results are ignored.
void BuildFixedTables(HuffmanTables& tables) {
  uint8_t lengths[kLitLenSymbols];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  uint8_t distLengths[kDistSymbols];
  std::memset(distLengths, 5, sizeof distLengths);
  BuildHuffmanTable(lengths, kLitLenSymbols, kLitLenPayloads.data(), kLitLenRootBits, tables.litLen);
  BuildHuffmanTable(distLengths, kDistSymbols, kDistPayloads.data(), kDistRootBits, tables.dist);
}

}  // namespace

// The extern declarations in the header give these arrays external linkage, which constexpr alone
// would not.
constexpr std::array<uint32_t, kLitLenSymbols> kLitLenPayloads = MakeLitLenPayloads();
constexpr std::array<uint32_t, kDistSymbols> kDistPayloads = MakeDistPayloads();
constexpr std::array<uint32_t, kCodeLengthSymbols> kCodeLengthPayloads = {
    0 << 16,  1 << 16,  2 << 16,  3 << 16,  4 << 16,  5 << 16,  6 << 16,  7 << 16,  8 << 16, 9 << 16,
    10 << 16, 11 << 16, 12 << 16, 13 << 16, 14 << 16, 15 << 16, 16 << 16, 17 << 16, 18 << 16};

bool BuildHuffmanTable(const uint8_t* lengths, unsigned count, const uint32_t* payloads, unsigned rootBits,
                       uint32_t* table) {
  unsigned counts[kMaxCodeBits + 1] = {};
  for (unsigned symbol = 0; symbol < count; ++symbol) ++counts[lengths[symbol]];
  // Unused symbols must not shift the first codes or the offsets computed below.
  counts[0] = 0;
  // `left` counts the codes still free at each length. Three 1-bit codes give 2 - 3 = -1 and are
  // refused; a positive value at the end means an incomplete code.
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = 2 * left - static_cast<int>(counts[bits]);
    if (left < 0) return false;
  }

  // Symbols in canonical order (by length, then symbol) with their codes.
  unsigned offsets[kMaxCodeBits + 2] = {};
  unsigned nextCode[kMaxCodeBits + 1] = {};
  unsigned code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    offsets[bits + 1] = offsets[bits] + counts[bits];
    // The first code of each length follows the last shorter one, extended by a zero bit. Lengths
    // 2, 1, 3, 3 give first codes 0, 2 and 6, so the symbols get 10, 0, 110 and 111.
    code = (code + counts[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  const unsigned total = offsets[kMaxCodeBits + 1];
  uint16_t symbols[kLitLenSymbols];
  uint16_t codes[kLitLenSymbols];
  uint8_t codeBits[kLitLenSymbols];
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    unsigned bits = lengths[symbol];
    if (bits == 0) continue;
    unsigned at = offsets[bits]++;
    symbols[at] = static_cast<uint16_t>(symbol);
    codes[at] = static_cast<uint16_t>(nextCode[bits]++);
    codeBits[at] = static_cast<uint8_t>(bits);
  }

  const unsigned rootSize = 1u << rootBits;
  // A complete code overwrites every root slot below, so only an incomplete one needs this fill.
  if (left > 0) {
    for (unsigned i = 0; i < rootSize; ++i) table[i] = kEntryInvalid;
  }
  unsigned k = 0;
  for (; k < total && codeBits[k] <= rootBits; ++k) {
    unsigned bits = codeBits[k];
    Replicate(table, rootBits, codes[k], bits, payloads[symbols[k]] + (bits << 8) + bits);
  }
  // Longer codes that share their first root bits are neighbours in canonical
  // order; each such run gets one subtable as wide as its longest code needs.
  unsigned nextFree = rootSize;
  while (k < total) {
    unsigned prefix = codes[k] >> (codeBits[k] - rootBits);
    unsigned end = k + 1;
    while (end < total && static_cast<unsigned>(codes[end] >> (codeBits[end] - rootBits)) == prefix) ++end;
    // The run is sorted by length, so its last code is the longest. With 11 root bits, codes of 12
    // and 13 bits share a subtable of 4 entries, and the 12-bit one takes two.
    unsigned subBits = codeBits[end - 1] - rootBits;
    uint32_t* subtable = table + nextFree;
    for (unsigned i = 0; i < (1u << subBits); ++i) subtable[i] = kEntryInvalid;
    table[Reverse(prefix, rootBits)] = kEntrySubtable | nextFree << 16 | subBits << 8 | rootBits;
    for (; k < end; ++k) {
      // The decoder has dropped the root bits by the time it reads this entry, so just the
      // remaining bits count.
      unsigned bits = codeBits[k] - rootBits;
      Replicate(subtable, subBits, codes[k] & ((1u << bits) - 1), bits,
                payloads[symbols[k]] + (bits << 8) + bits);
    }
    nextFree += 1u << subBits;
  }
  return true;
}

const HuffmanTables& FixedHuffmanTables() {
  // Static storage, filled by the first caller under the guard of a
  // function-local static's initialisation, which other threads wait for.
  static HuffmanTables tables;
  [[maybe_unused]] static const bool built = (BuildFixedTables(tables), true);
  return tables;
}

}  // namespace tarv::inflate_detail
