#pragma once

// Decoding tables for the canonical Huffman codes of DEFLATE blocks.
//
// A table is indexed by the next input bits (least significant bit first). The
// root level covers codes of up to kRootBits bits with one lookup; a longer
// code's root entry points to a subtable indexed by the bits that follow. Each
// entry carries everything the decoder needs for its symbol, so that a length
// or distance needs no second table:
//   bits 0-7   bits to drop for this entry: code length (of this level) plus
//              the extra bits of a length or distance; for a subtable pointer
//              the root bits
//   bits 8-11  code length of this level (where the extra bits start); for a
//              subtable pointer the subtable's index bits
//   bits 12-15 flags below
//   bits 16-31 the literal byte, the length or distance base, the code-length
//              symbol, or the subtable's first index

#include <array>
#include <cstdint>

namespace tarv::inflate_detail {

constexpr uint32_t kEntryInvalid = 0x1000;     // no such code, or a symbol DEFLATE forbids
constexpr uint32_t kEntrySubtable = 0x2000;    // a code longer than the root bits
constexpr uint32_t kEntryEndOfBlock = 0x4000;  // symbol 256
constexpr uint32_t kEntryLiteral = 0x8000;     // symbols 0-255
constexpr uint32_t kEntryExceptional = kEntryInvalid | kEntrySubtable | kEntryEndOfBlock;

constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kMaxCodeBits = 15;

constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kCodeLengthSymbols = 19;

// Room for any code, complete or not: every subtable belongs to at least one
// code longer than the root bits and has at most 2^(15 - root bits) entries.
constexpr unsigned kLitLenTableSize =
    (1u << kLitLenRootBits) + 286 * (1u << (kMaxCodeBits - kLitLenRootBits));
constexpr unsigned kDistTableSize = (1u << kDistRootBits) + 30 * (1u << (kMaxCodeBits - kDistRootBits));
constexpr unsigned kCodeLengthTableSize = 1u << kCodeLengthRootBits;

struct HuffmanTables {
  alignas(64) uint32_t litLen[kLitLenTableSize];
  alignas(64) uint32_t dist[kDistTableSize];
};

constexpr unsigned EntryBits(uint32_t entry) { return entry & 0xFF; }
constexpr unsigned EntryCodeBits(uint32_t entry) { return (entry >> 8) & 0xF; }
constexpr unsigned EntryValue(uint32_t entry) { return entry >> 16; }

// What each symbol decodes to, before the code length is added: the payloads
// handed to BuildHuffmanTable.
extern const std::array<uint32_t, kLitLenSymbols> kLitLenPayloads;
extern const std::array<uint32_t, kDistSymbols> kDistPayloads;
extern const std::array<uint32_t, kCodeLengthSymbols> kCodeLengthPayloads;

// Builds the table of one code from its code lengths (0 = unused). An
// over-subscribed set of lengths is refused (false); an incomplete one is
// accepted and its missing codes decode as invalid entries. `table` must hold
// the size given above for the root bits used.
bool BuildHuffmanTable(const uint8_t* lengths, unsigned count, const uint32_t* payloads, unsigned rootBits,
                       uint32_t* table);

// The fixed codes of block type 1, built once per process on first use.
const HuffmanTables& FixedHuffmanTables();

}  // namespace tarv::inflate_detail
