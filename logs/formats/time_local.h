#pragma once

#include <cstdint>

namespace tarv {

// Decodes the 28 bytes of a bracketed access-log time such as
// "[10/Oct/2000:13:55:36 -0700]" into the UTC date (yyyymmdd) and second of the
// day. Reads exactly 28 bytes. False, with date and seconds untouched, when the
// text is not of that shape, a value is out of range, or the UTC date falls
// before year 0 (which yyyymmdd cannot hold).
bool DecodeTimeLocal(const char* text, uint32_t& date, uint32_t& seconds);

}  // namespace tarv
