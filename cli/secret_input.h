#pragma once

// Secrets typed by the user or kept in a file, so that none has to stand on a
// command line, where other users of the machine can read it.

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"

namespace tarv {

// The longest secret read from the terminal, standard input or a file.
constexpr size_t kMaxSecretBytes = 4096;

// Writes the prompt to standard error and reads one line from standard input;
// on a terminal the typed text is not echoed. Trailing CR and LF removed.
// Empty when nothing (or more than kMaxSecretBytes) was given: callers refuse
// an empty secret.
std::string ReadSecretFromConsole(std::string_view prompt);

// The secret given as the value of an option: "-" reads it with
// ReadSecretFromConsole, "@FILE" takes the first line of FILE, anything else
// is the secret itself. A refusal names the option, never the secret.
std::optional<ArgProblem> ResolveSecretValue(std::string_view option, const std::string& value,
                                             std::string& secret);


// Resolves every secret the command line carries ("-" and "@FILE" as above):
// --password, --ninja-client-secret, --key, --push-key, --remote-key, the KEY
// of each --pull address=KEY[#FINGERPRINT], and the value of --set for a
// setting that holds a secret.
std::optional<ArgProblem> ResolveSecretOptions(CommandLine& line);

}  // namespace tarv
