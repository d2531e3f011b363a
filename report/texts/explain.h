#pragma once

// What a code from a log means and what to do about it: an HTTP status with
// an optional IIS substatus, a Win32 code or HRESULT from sc-win32-status, or
// a reason from the HTTP.sys error log, explained from the English texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tarv {

// Fills explanation ("query", "unknownSubStatus", "matches", "hint") and
// returns true, also when nothing matched. False, with one sentence in
// error and explanation untouched, for an empty code or a wrong kind.
bool ExplainCode(std::string_view code, std::string_view kind, const JsonValue& texts, JsonValue& explanation,
                 std::string& error);

// The explanation as aligned console lines.
std::string WriteExplainText(const JsonValue& explanation);

// The hexadecimal "0x..." form (3 to 10 bytes) or a decimal from
// -2147483648 to 4294967295, as 32 bits.
bool ParseCodeNumber(std::string_view text, uint32_t& result);

// The system's own short message for a Win32 code; "" when it has none.
std::string WindowsErrorText(uint32_t code);

// The HTTP.sys category of a reason (case-insensitive); "other" when unknown.
std::string_view HttpErrCategory(std::string_view reason);

}  // namespace tarv
