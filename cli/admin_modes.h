#pragma once

// The administration commands that stand on their own.

#include "cli/command_line.h"

namespace tarv {

// --audit [N]: the last N lines of the audit trail, newest first.
int RunAuditMode(CommandLine& line);

// --ssh-passwords lists the targets with a stored SSH password;
// --ssh-save-password asks for one and stores it, --ssh-forget-password
// removes one.
int RunSshPasswordMode(CommandLine& line);

// --pair-key [--note text]: a one-time code an agent trades for a key of its
// own; the code alone on standard output, the agent's command on standard
// error.
int RunPairKeyMode(CommandLine& line);

}  // namespace tarv
