/*
 * Turns the role options given at installation into the service's argument list, or refuses them.
 * ServiceRoleArguments checks --once first, then secrets, then the fit with the role, and last the
 * control characters in the gathered list. FirstRoleOption asks the same two helpers,
 * WithheldOption and CarriedOptions, whether a role option was given, so an option added to either
 * helper is seen by both functions.
 */
#include "cli/service_arguments.h"

#include "cli/role_mode.h"
#include "core/text.h"

namespace tarv {
namespace {

// A secret of the command line and where it is kept instead.
struct Withheld {
  bool given;
  const char* option;
  const char* instead;
};

std::optional<ArgProblem> WithheldOption(const CommandLine& l) {
  const Withheld kWithheld[] = {
      {!l.key.empty(), "--key", "store the key with tarv --set key - (typed, not shown), or let the service make one"},
      {!l.pushKey.empty(), "--push-key", "store it with tarv --set agent.server-key - (typed, not shown)"},
      {!l.pair.empty(), "--pair",
       "pair once by hand with tarv --agent --once --push <server> --pair <pairing key>; the service then pushes "
       "with the key that gives"},
      {!l.pulls.empty(), "--pull", "store the agents with tarv --set server.agents \"host:port KEY\""},
      {!l.webhook.empty(), "--webhook", "its path is its secret: store it with tarv --set alerts.webhook <url>"},
  };
  // The first given entry in table order is the one refused. Its bare name is the problem's
  // argument, which FirstRoleOption returns.
  for (const Withheld& w : kWithheld) {
    if (w.given) {
      return ArgProblem{std::string(w.option) +
                            " cannot go into a service's command line, which every user of this machine can read; " +
                            w.instead,
                        w.option};
    }
  }
  return std::nullopt;
}

void Value(std::vector<std::string>& args, const char* option, const std::string& value) {
  // Empty stands for not given; option and value stay two separate arguments.
  if (value.empty()) return;
  args.push_back(option);
  args.push_back(value);
}

void Flag(std::vector<std::string>& args, const char* option, bool given) {
  if (given) args.push_back(option);
}

void Number(std::vector<std::string>& args, const char* option, int64_t value, int64_t absent) {
  // The absent value differs by option: --keep-days 0 is carried because its absent value is -1,
  // while --threads 0 is left out.
  if (value != absent) Value(args, option, std::to_string(value));
}

std::vector<std::string> CarriedOptions(const CommandLine& l) {
  std::vector<std::string> args;
  Number(args, "--threads", l.scanOptions.threads, 0);
  Flag(args, "--mask", l.mask);
  Value(args, "--ssh-key", l.sshKeyFile);
  Value(args, "--ssh-known-hosts", l.sshKnownHosts);
  Value(args, "--bind", l.bind);
  Flag(args, "--no-tls", l.noTls);
  Flag(args, "--no-iis", l.noIis);
  Flag(args, "--no-context", l.noContext);
  Flag(args, "--etw", l.etw);
  Flag(args, "--no-audit", l.noAudit);
  Flag(args, "--no-eventlog", l.noEventLog);
  Value(args, "--forward", l.forward);
  Value(args, "--forward-what", l.forwardWhat);
  Value(args, "--forward-format", l.forwardFormat);
  Value(args, "--syslog", l.syslog);
  Value(args, "--store", l.store);
  Value(args, "--push", l.push);
  Value(args, "--machine", l.machine);
  for (const std::string& path : l.agentPaths) Value(args, "--agent-path", path);
  Number(args, "--interval", l.interval, -1);
  Number(args, "--keep-days", l.keepDays, -1);
  Number(args, "--cpu", l.cpu, -1);
  return args;
}

}  // namespace

std::optional<ArgProblem> ServiceRoleArguments(const CommandLine& line, bool agent, std::vector<std::string>& args) {
  // Cleared first, so that an early refusal leaves no arguments of a former call behind.
  args.clear();
  if (line.once) return ArgProblem{"--once runs one round by hand; a service runs every round", "--once"};
  if (auto withheld = WithheldOption(line)) return withheld;
  // The service meets the checks of its role when it starts; a combination
  // it would refuse then is refused now.
  CommandLine role = line;
  // Only the copy takes on the role; the caller's line keeps its own flags.
  role.service = true;
  role.agent = agent;
  if (auto problem = RoleOptionProblem(role)) return problem;
  if (line.etw && !agent) return ArgProblem{"--etw belongs to --agent: it reads along on the web server itself", "--etw"};
  args = CarriedOptions(line);
  // Each argument stands on a line of the unit file or the service's record.
  for (size_t i = 1; i < args.size(); ++i) {
    // Option names are plain literals, so a hit is a value and its option stands just before it:
    // in --no-tls, --store, "a\nb" the hit at 2 names --store. The first argument is a name, hence
    // the start at 1.
    if (HasControlCharacter(args[i])) {
      return ArgProblem{"a service's command line takes no control characters", args[i - 1]};
    }
  }
  return std::nullopt;
}

std::string FirstRoleOption(const CommandLine& line) {
  if (line.once) return "--once";
  if (auto withheld = WithheldOption(line)) return withheld->argument;
  const std::vector<std::string> args = CarriedOptions(line);
  // A name is pushed before its value, so the front is an option.
  return args.empty() ? std::string() : args.front();
}

}  // namespace tarv
