#pragma once

// The compressed blocks of a DEFLATE stream: the dynamic block header and the
// decoding of literal, length and distance symbols.

#include <cstdint>

#include "logs/compressed/inflate.h"

namespace tarv::inflate_detail {

// Reads a dynamic block's header and builds its two tables into the
// inflater's tables. False after the stream failed.
bool ReadDynamicHeader(Inflater& s);

enum class BlockProgress { kNeedRoom, kBlockEnded, kFailed };

// Decodes the current block's symbols into out[outPos...] until the block
// ends, fewer than kInflateMinRoom bytes of room are left, or the stream
// fails. Back-references may reach down to out[floor] and no further.
BlockProgress DecodeHuffmanBlock(Inflater& s, uint8_t* out, uint64_t& outPos, uint64_t outLimit,
                                 uint64_t floor);

}  // namespace tarv::inflate_detail
