#pragma once

// The administration commands that stand on their own.

#include "cli/command_line.h"

namespace tarv {

// --audit [N]: the last N lines of the audit trail, newest first.
int RunAuditMode(CommandLine& line);

}  // namespace tarv
