#pragma once

// The vocabulary of the command line: one table of every option with the
// handler that reads its value into the parsed command line, the loop that
// walks the arguments left to right through it, and the masking default.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg_cursor.h"
#include "cli/command_line.h"
#include "service/close_restart.h"

namespace tarv {

// Reads the option's value (if any) through the cursor into the record; a
// refused or missing value comes back as the problem to print.
using OptionHandler = std::optional<ArgProblem> (*)(CommandLine& line, ArgCursor& cursor,
                                                    std::string_view name);

struct OptionSpec {
  std::string_view name;  // compared whole, with exact case
  OptionHandler handle;
  // Whether the value is a secret, or carries one: what shows a command line
  // (the installers' update log) hides it.
  net::SecretValue secret = net::SecretValue::None;
};

// Every option that the parsing loop hands to a handler, in no particular
// order (names are unique).
std::span<const OptionSpec> OptionTable();

// The table's mark of the option's value; None for a name not in the table.
net::SecretValue OptionSecretValue(std::string_view name);

// The options the loop answers itself: the usage text and the version.
inline constexpr std::string_view kHelpOptions[] = {"--help", "-h", "/?"};
inline constexpr std::string_view kVersionOption = "--version";

enum class ParseStop {
  Done,     // every argument was read; the checks of Run come next
  Help,     // the usage text was asked for
  Version,  // the version was asked for
  Refused,  // `problem` says why
};

struct ParseResult {
  ParseStop stop = ParseStop::Done;
  ArgProblem problem;
};

// Reads the arguments (without the program name) left to right into `line`.
// Stops at the first refused argument, or at --help / --version (arguments
// after them are not looked at). Touches nothing outside `line`, except that
// --since reads the clock.
ParseResult ParseArguments(const std::vector<std::string>& args, CommandLine& line);

// True when the settings key's MaskSensitive value is there and not 0. Every
// mode that masks uses "--mask given, or this".
bool ReadMaskDefault();

}  // namespace tarv
