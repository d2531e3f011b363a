#include "cli/modes.h"

#include <cstdio>

#include "cli/admin_modes.h"
#include "cli/arg_error.h"
#include "cli/output.h"
#include "cli/remote_mode.h"
#include "cli/report_modes.h"
#include "cli/role_mode.h"
#include "cli/service_modes.h"
#include "cli/settings_modes.h"
#include "cli/sources.h"
#include "cli/text_modes.h"
#include "cli/usage.h"

namespace tarv {
namespace {

using L = const CommandLine&;

// Reached when --allow-write came without --mcp: the MCP entry stands above this one in the table
// and would have run first.
int AllowWriteWithoutMcp(CommandLine&) { return ArgError("--allow-write only applies to", "--mcp"); }

// A mode whose listing is lost when standard output cannot be written fails.
template <int (*Run)(CommandLine&)>
int Printed(CommandLine& line) {
  return StandardOutputWritten(Run(line));
}

// Moving an entry changes behaviour. A line with --review and --search runs the review, because
// that entry comes first; --open must stay above --report, since --open with a path fills
// reportPaths too and would otherwise run as a plain report.
constexpr ModeEntry kModes[] = {
    {"explain", [](L l) { return !l.explainCode.empty() || !l.kind.empty(); }, RunExplainMode},
    {"scheduled reports", [](L l) { return l.reports || !l.reportNow.empty(); }, Printed<RunScheduledReportsMode>},
    {"reviews", [](L l) { return l.review || l.reviews || !l.signOff.empty() || !l.finding.empty(); },
     RunReviewMode},
    {"audit", [](L l) { return l.auditLines != 0; }, RunAuditMode},
    {"integrity", [](L l) { return l.integrity; }, RunIntegrityMode},
    {"update check", [](L l) { return l.checkUpdate; }, RunCheckUpdateMode},
    {"service logon", [](L l) { return !l.grantServiceLogon.empty(); }, RunGrantServiceLogonMode},
    {"ssh passwords",
     [](L l) { return !l.sshSavePassword.empty() || !l.sshForgetPassword.empty() || l.sshPasswords; },
     Printed<RunSshPasswordMode>},
    {"ninja", [](L l) { return l.ninjaSetup || l.ninjaCheck || l.ninjaFields || l.ninjaNow || l.ninjaOff; },
     Printed<RunNinjaMode>},
    {"pair key", [](L l) { return l.pairKey; }, RunPairKeyMode},
    {"config", [](L l) { return l.config; }, RunConfigMode},
    {"stop", [](L l) { return l.stop; }, RunStopMode},
    {"remote", [](L l) { return !l.remote.empty(); }, RunRemoteMode},
    {"setup", [](L l) { return l.setup; }, Printed<RunSetupMode>},
    {"services", [](L l) { return l.services || !l.serviceCommand.empty(); }, Printed<RunServicesMode>},
    {"schedule definitions", [](L l) { return !l.reportSet.empty() || !l.reportRemove.empty(); },
     RunReportDefinitionsMode},
    {"settings", [](L l) { return l.settings || !l.getName.empty() || !l.setName.empty() || !l.tryName.empty(); },
     Printed<RunSettingsMode>},
    {"show key", [](L l) { return l.showKey; }, RunShowKeyMode},
    // The role checks hold for every run that gets this far, with or without a
    // role option.
    {"network roles", [](L l) { return l.agent || l.server || l.service || RoleOptionProblem(l).has_value(); },
     RunNetworkRoleMode},
    {"summary", [](L l) { return !l.summaryPaths.empty(); }, RunSummaryMode},
    {"mcp", [](L l) { return l.mcp; }, RunMcpMode},
    {"allow-write", [](L l) { return l.allowWrite; }, AllowWriteWithoutMcp},
    {"search", [](L l) { return !l.searchPaths.empty(); }, RunSearchMode},
    {"open", [](L l) { return l.open; }, RunOpenMode},
    {"report", [](L l) { return !l.reportPaths.empty(); }, RunReportMode},
};

// The ssh:// fetch runs just before the first mode that reads sources.
constexpr std::string_view kFirstModeAfterFetch = "search";

}  // namespace

std::span<const ModeEntry> ModeTable() { return kModes; }

int DispatchMode(CommandLine& line) {
  for (const ModeEntry& mode : kModes) {
    // The fetch comes before this entry's own test, so it also happens when the walk goes on to
    // open or report. The match is by name: if the search entry were renamed without the constant,
    // nothing would be fetched. An entry placed above search runs without fetched sources.
    if (mode.name == kFirstModeAfterFetch) {
      if (auto ended = FetchSshSources(line)) return *ended;
    }
    if (mode.triggered(line)) return mode.run(line);
  }
  PrintUsage(stderr);
  return 2;
}

}  // namespace tarv
