#include "cli/run.h"

#include <cstdio>
#include <new>

#include "agent/context_steps.h"
#include "agent/forward_steps.h"
#include "agent/push.h"
#include "agent/ssh_steps.h"
#include "alerts/alerts.h"
#include "cluster/pull_agent.h"
#include "compliance/register_steps.h"
#include "cli/arg_error.h"
#include "cli/modes.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/secret_input.h"
#include "cli/service_modes.h"
#include "cli/sources.h"
#include "cli/usage.h"
#include "core/version.h"
#include "ninja/ninja_push.h"
#include "platform/env.h"
#include "platform/processes/stop_signal.h"
#include "schedules/schedules.h"
#include "service/registration.h"
#include "ssh/askpass.h"

namespace tarv {
namespace {

// The checks and resolutions between parsing and the mode, in their order;
// nullopt goes on, a value ends the run with it.
std::optional<int> PrepareRun(CommandLine& line) {
  if (line.sinceGiven && line.fromGiven) return ArgError("--since cannot be combined with", "--from");
  bool bothEnds = line.windowFrom != std::numeric_limits<int64_t>::min() &&
                  line.windowTo != std::numeric_limits<int64_t>::max();
  if (bothEnds && line.windowFrom > line.windowTo) return ArgError("--from is after", "--to");
  line.scanOptions.since = line.windowFrom;
  line.scanOptions.until = line.windowTo;
  line.windowGiven = line.sinceGiven || line.fromGiven || line.toGiven;
  if (auto ended = ResolveLogFormat(line)) return ended;
  line.reportOptions.from = line.windowFrom;
  line.reportOptions.to = line.windowTo;
  // --since alone ends the window when the report is made.
  line.scanOptions.endsNow = line.reportOptions.endsNow = line.sinceGiven && !line.toGiven;
  line.reportOptions.masked = line.mask || ReadMaskDefault();
  if (auto ended = ResolveIisSites(line)) return ended;
  if (auto ended = ResolveThisMachine(line)) return ended;
  // Secrets come last, so that no one is asked to type one for a command
  // line that is refused anyway.
  if (auto problem = ResolveSecretOptions(line)) return ArgError(problem->message, problem->argument);
  return std::nullopt;
}

// 0 when the text reached standard output, else 1 with the reason said.
int PrintToStandardOutput(std::string_view text) {
  std::string error;
  if (WriteReportOutput("", text, error)) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

}  // namespace

int Run(const std::vector<std::string>& args, bool& pause) {
  if (args.empty()) {
    platform::UnblockStopSignals();
    // Started without arguments, from a launcher most likely: show the usage
    // where it can be read.
    bool own = IsOwnConsole();
    PrintUsage(own ? stdout : stderr);
    if (own) PauseIfOwnConsole();
    return 2;
  }
  CommandLine line;
  ParseResult parsed = ParseArguments(args, line);
  if (parsed.stop != ParseStop::Done) platform::UnblockStopSignals();
  switch (parsed.stop) {
    case ParseStop::Help:
      return PrintToStandardOutput(UsageText());
    case ParseStop::Version:
      return PrintToStandardOutput(std::string(kProductName) + " " + kVersion + "\n");
    case ParseStop::Refused:
      return ArgError(parsed.problem.message, parsed.problem.argument);
    case ParseStop::Done:
      break;
  }
  pause = line.open;
  // Only the roles and the settings screen wait for a stop; every other
  // command ends on one, as a command does.
  if (!line.config && (line.once || !(line.agent || line.server || line.service))) platform::UnblockStopSignals();
  if (auto ended = PrepareRun(line)) return *ended;
  return DispatchMode(line);
}

int ProgramEntry(const std::vector<std::string>& args) {
  net::SetSecretValueOf(OptionSecretValue);
  net::RegisterContextSteps();
  net::RegisterSchedulesSteps();
  net::RegisterForwardSteps();
  net::RegisterServiceSteps();
  net::RegisterComplianceSteps();
  net::RegisterAlertsSteps();
  net::RegisterNinjaSteps();
  if (platform::GetEnv("TARV_ASKPASS")) {
    // Started by ssh to answer its password prompt; nothing else runs.
    platform::UnblockStopSignals();
    return AskpassMain(args.empty() ? std::string_view() : std::string_view(args[0]));
  }
  net::RegisterSshSteps();
  net::RegisterPushSteps();
  net::RegisterPullSteps();
  if (auto step = RunInstallerStep(args)) return *step;
  bool pause = false;
  int code = 1;
  try {
    code = Run(args, pause);
  } catch (const std::bad_alloc&) {
    // Sources that ask for more memory than there is fail the command with
    // that cause, not an abort.
    std::fputs("Tarv: ran out of memory\n", stderr);
  }
  if (pause && code != 0) PauseIfOwnConsole();
  return code;
}

}  // namespace tarv
