#pragma once

// The administration commands that stand on their own.

#include "cli/command_line.h"

namespace tarv {

// --reports: the status of the schedules; --report-now NAME: one run now.
// 0; 1 reports.json unreadable or the run failed; 2 refused or no such name.
int RunScheduledReportsMode(CommandLine& line);

// --audit [N]: the last N lines of the audit trail, newest first.
int RunAuditMode(CommandLine& line);

// --review, --reviews, --sign-off, --finding: make, show, list, sign off and
// settle the daily reviews.
int RunReviewMode(CommandLine& line);

// --integrity: the register of sealed log files; exit code 1 when one
// changed or went missing.
int RunIntegrityMode(CommandLine& line);

// --ssh-passwords lists the targets with a stored SSH password;
// --ssh-save-password asks for one and stores it, --ssh-forget-password
// removes one.
int RunSshPasswordMode(CommandLine& line);

// --ninja-setup, --ninja-check, --ninja-fields, --ninja-now, --ninja-off: the
// NinjaOne connection stored, checked, its field values shown and pushed.
int RunNinjaMode(CommandLine& line);

// --pair-key [--note text]: a one-time code an agent trades for a key of its
// own; the code alone on standard output, the agent's command on standard
// error.
int RunPairKeyMode(CommandLine& line);

}  // namespace tarv
