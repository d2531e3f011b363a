#pragma once

// The readers behind the option table: how a value, an optional value and a
// number are taken from the arguments and refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arg_cursor.h"
#include "cli/command_line.h"

namespace tarv {

using OptionResult = std::optional<ArgProblem>;

inline OptionResult Refuse(std::string_view message, std::string_view argument) {
  return ArgProblem{std::string(message), std::string(argument)};
}

// "missing value for" with the option's name.
OptionResult Missing(std::string_view name);

// The next argument, whatever it looks like, into `out`.
OptionResult TakeValue(ArgCursor& cursor, std::string_view name, std::string& out);

// The next argument when there is one and it does not begin with "-" (an
// empty argument is taken); nullopt leaves it to be parsed next.
std::optional<std::string> TakeOptional(ArgCursor& cursor);

// A number lo..hi read strictly (ParseUIntInRange); refused with `message`
// and the option's name.
OptionResult TakeNumber(ArgCursor& cursor, std::string_view name, uint32_t lo, uint32_t hi,
                        std::string_view message, uint32_t& out);

// The value read loosely, as a signed decimal integer from its leading digits
// (blanks and one sign before them allowed; anything after them ignored; no
// digits give 0), then held to lo..hi.
bool ReadLooseNumber(std::string_view text, int32_t lo, int32_t hi, int32_t& out);

// Removes every leading backslash (a server named \\web01 is web01).
std::string WithoutLeadingBackslashes(std::string_view text);

}  // namespace tarv
