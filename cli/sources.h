#pragma once

// The log sources a command line names in other ways than a plain path: a
// --log-format line or configuration file, the IIS sites (--sites, --site),
// the logs of this machine (--report without a path) and ssh:// addresses.
// Each step prints its own message on failure and gives the exit code that
// ends the run; nullopt means go on.

#include <optional>
#include <string>

#include "cli/command_line.h"

namespace tarv {

// Parses --log-format (a format line, or the configuration file holding it,
// with --log-format-name) into the scan options' given format. Failures: 2.
std::optional<int> ResolveLogFormat(CommandLine& line);

// Checks --sites and --site; --sites prints the site table and ends the run
// (0); --site puts its log folder into the report or search paths. Refused
// combinations and unknown sites: 2; IIS that cannot be read: 1.
std::optional<int> ResolveIisSites(CommandLine& line);

// --report or --open without a path: the log folders of this machine become
// the report paths. None found: 1.
std::optional<int> ResolveThisMachine(CommandLine& line);

// ssh:// (sftp://, scp://) addresses in the report, comparison, search and
// summary paths, asking once for the password with --ssh-password: each is
// fetched into the ssh cache and replaced by its local folder. A failed fetch
// ends the run (1).
std::optional<int> FetchSshSources(CommandLine& line);

// Adds the files the server would not give that lie under the set's roots,
// unread, with the server's answer as their error.
void AddUnreadOnServer(const CommandLine& line, SourceSet& set);

}  // namespace tarv
