#pragma once

// The record of one W3C line, made from the slices of its fields.

#include <cstdint>

#include "logs/scan.h"

namespace tarv {

// Turns the field slices of one W3C line (slice n is read only when bit n of
// setMask is set) into the next record of the batch, or rejects the line when
// its date, time or status is missing or malformed. The line carries no line
// end; offset is its first byte's offset in the file or stream.
void BuildW3cRecord(ParseState& state, const Slice* slices, uint32_t setMask, Analysis& analysis,
                    const LineFormat& format, Slice line, uint64_t offset);

}  // namespace tarv
