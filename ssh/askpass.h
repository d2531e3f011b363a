#pragma once

// This program as ssh's password helper: ssh starts it with the prompt as its
// only argument and TARV_ASKPASS in its environment.

#include <string_view>

namespace tarv {

// Answers one password prompt with TARV_ASKPASS and a line feed on standard
// output (0); refuses key passphrases, PINs and yes/no questions (1).
int AskpassMain(std::string_view prompt);

}  // namespace tarv
