#pragma once

// Input and bit reading shared by the parts of the decoder.

#include <bit>
#include <cstdint>
#include <cstring>

#include "logs/compressed/inflate.h"

namespace tarv::inflate_detail {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

inline uint64_t Load64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, 8);
  return value;
}

inline uint64_t LowBits(uint64_t value, unsigned bits) { return value & ((uint64_t{1} << bits) - 1); }

// Moves the unread bytes to the front and reads as much as fits, never beyond
// inputLimit. A read that fails or delivers nothing sets inputEnd.
void Refill(Inflater& s);

inline size_t Unread(const Inflater& s) { return s.inputFill - s.inputPos; }
inline bool InputExhausted(const Inflater& s) { return s.inputEnd && s.inputPos == s.inputFill; }

// Tops the bit buffer up to at least 57 bits while input lasts. With 8 bytes at
// hand they are ORed in at once; the bits above the count that this leaves are
// the true next bits of the stream, so a later OR of the same bytes keeps them.
inline void FillBits(Inflater& s) {
  if (s.bitCount >= 57) return;
  if (Unread(s) < 8 && !s.inputEnd) Refill(s);
  if (Unread(s) >= 8) {
    s.bitBuffer |= Load64(s.input.get() + s.inputPos) << s.bitCount;
    s.inputPos += static_cast<size_t>((63 - s.bitCount) >> 3);
    s.bitCount |= 56;
    return;
  }
  while (s.bitCount < 57 && s.inputPos < s.inputFill) {
    s.bitBuffer |= uint64_t{s.input.get()[s.inputPos++]} << s.bitCount;
    s.bitCount += 8;
  }
}

// Makes n (at most 32) bits available. Past the end of the input the missing
// bits are zeros, rounded up to whole bytes and counted in overrunBits, so the
// last codes of a stream decode with the usual lookahead. False when more than
// 64 such bits were needed.
inline bool NeedBits(Inflater& s, int n) {
  if (s.bitCount >= n) return true;
  FillBits(s);
  while (s.bitCount < n && !s.inputEnd) {
    Refill(s);
    FillBits(s);
  }
  if (s.bitCount >= n) return true;
  s.bitBuffer = LowBits(s.bitBuffer, static_cast<unsigned>(s.bitCount));
  int padding = (n - s.bitCount + 7) & ~7;
  s.overrunBits += padding;
  s.bitCount += padding;
  return s.overrunBits <= 64;
}

inline uint32_t PeekBits(const Inflater& s, unsigned n) {
  return static_cast<uint32_t>(LowBits(s.bitBuffer, n));
}

inline void DropBits(Inflater& s, unsigned n) {
  s.bitBuffer >>= n;
  s.bitCount -= static_cast<int32_t>(n);
}

// Padding was consumed: the input ended before the stream did.
inline bool PaddingConsumed(const Inflater& s) { return s.bitCount < s.overrunBits; }

inline void AlignToByte(Inflater& s) { DropBits(s, static_cast<unsigned>(s.bitCount & 7)); }

// Ends the stream with an error word. An error met after padding was consumed
// is the input's end, whatever the padding decoded to; a failed read is
// reported as such.
inline int Fail(Inflater& s, const char* word) {
  if (s.readFailed) {
    word = "cannotRead";
  } else if (PaddingConsumed(s)) {
    word = "truncated";
  }
  s.error = word;
  s.state = kInflateDone;
  return kInflateFailed;
}

}  // namespace tarv::inflate_detail
