#pragma once

// The one road from bytes to records: a block of whole lines is indexed into
// bit masks and each line handed to the parser of the format in force.

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "logs/scan.h"

namespace tarv {

// No end offset: every line of the block is parsed.
inline constexpr uint64_t kNoEndOffset = std::numeric_limits<uint64_t>::max();

// Parses the lines of bytes[0, n) whose first byte lies before endOffset;
// baseOffset is the file or stream offset of bytes[0]. The 63 bytes after the
// text must be readable (the index kernels read whole 64-byte blocks).
// Access-log, JSON-lines and custom formats go line by line to their parsers,
// a last line without '\n' included. W3C lines are parsed only when they end
// with '\n'; a "#Fields:" line flushes the batch, replaces format in place and
// appends one section. True when the
// parse stopped at a line starting at or after endOffset, false when the block
// was used up. Up to 15 records may wait in the batch on return.
bool ParseBlock(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset, uint64_t endOffset,
                LineFormat& format, Analysis& analysis, std::vector<FieldsSection>& sections);

// How many bytes of lines ParseBlockUnlessStopped parses between two looks at
// the stop signal: a large block then does not hold a stop up.
inline constexpr uint64_t kStopSliceBytes = 65536;

// ParseBlock with a stop signal (none: ParseBlock itself): the block is
// parsed in stretches of whole lines of about kStopSliceBytes, and the parse
// ends, with stopped set, before a stretch once the signal is set.
bool ParseBlockUnlessStopped(ParseState& state, const char* bytes, uint64_t n, uint64_t baseOffset,
                             uint64_t endOffset, LineFormat& format, Analysis& analysis,
                             std::vector<FieldsSection>& sections, const std::atomic<bool>* stop, bool& stopped);

}  // namespace tarv
