/*
 * Prints a setup document as text for the console: the question of how the logs arrive when it
 * names no role, or else the role's steps as a checklist. It reads the JSON leniently, so a
 * missing member leaves a blank or an unticked box and does not stop the printing. The two tables
 * supply the words for roles and steps, keyed by their ids.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/sentence_table.h"
#include "cli/settings_modes.h"

namespace tarv {
namespace {

// This table is the menu itself, printed in this order, and its ids are what the user is told to
// type after --setup.
constexpr CodeSentence kRoles[] = {
    {"iis", "the logs of this machine: nginx and Apache under /var/log, or IIS sites with the HTTP.sys error log"},
    {"folder", "log files you copy into Tarv's own folder"},
    {"ssh", "another Linux web server over SSH - nothing to install there"},
    {"unc", "a Windows machine's shared log folder - nothing to install there, but slow"},
    {"cluster", "several web servers with Tarv on each as an agent, this machine as the server"},
    {"reports", "only reports, on a schedule, from logs that are already there"},
    {"manual", "no questions: set it up yourself"},
};

constexpr CodeSentence kSteps[] = {
    {"step.logs", "Tarv finds your logs (nginx and Apache under /var/log, IIS sites, or folders in agent.paths)"},
    {"step.connect", "connect the two sides: the server needs its web servers, an agent its server"},
    {"step.server-key", "the key of that server, so this machine may deliver to it"},
    {"step.service", "the service is installed and running"},
    {"step.reports", "a report on a schedule"},
    {"step.alerts", "alerts somewhere besides the event log: a webhook or your SIEM"},
    {"step.tls", "listen with TLS, so keys do not travel in the clear"},
    {"step.dropFolder", "copy log files into the folder Tarv reads"},
    {"step.uncPath", "the network path to those logs (tarv --sites web01 finds it)"},
    {"step.sshTarget", "the Linux server: user, host and the folder with the logs"},
    {"step.sshKey", "a key instead of a stored password"},
};

// A step whose id has no row still gets its line, with the label and detail but no sentence.
const char* StepSentence(const std::string& id) {
  const char* sentence = FindSentence(kSteps, id);
  return sentence != nullptr ? sentence : "";
}

// Only a JSON true counts; a missing member, a number or the string "true" is taken as false.
bool IsTrue(const JsonValue* value) {
  return value != nullptr && value->kind == JsonKind::Bool && value->boolean;
}

}  // namespace

void PrintSetupWizard(const JsonValue& document) {
  std::string role = JsonValue::StringOr(document.Find("role"));
  if (role.empty()) {
    std::printf("How do you get your logs?\n\n");
    for (const auto& [id, sentence] : kRoles) std::printf("  %-9s %s\n", std::string(id).c_str(), sentence);
    std::printf("\n  tarv --setup <choice>\n");
    return;
  }
  std::printf("Set up as: %s\n\n", role.c_str());
  int left = 0;
  const JsonValue* steps = document.Find("steps");
  if (steps != nullptr && steps->kind == JsonKind::Array) {
    for (const JsonValue& step : steps->items) {
      std::string setting = JsonValue::StringOr(step.Find("setting"));
      // A step is labelled by the setting it concerns, or by its action when it names no setting.
      std::string label = !setting.empty() ? setting : JsonValue::StringOr(step.Find("action"));
      std::string detail = JsonValue::StringOr(step.Find("detail"));
      bool done = IsTrue(step.Find("done"));
      bool optional = IsTrue(step.Find("optional"));
      std::string text =
          std::string(optional ? "optional: " : "") + StepSentence(JsonValue::StringOr(step.Find("id")));
      if (!detail.empty()) text += " (" + detail + ")";
      std::printf("  [%s]  %-21s %s\n", done ? "x" : " ", label.c_str(), text.c_str());
      // Optional steps are shown but not counted: with one step done, one open and one optional
      // and open, left is 1 and the line below says "1 step".
      if (!done && !optional) ++left;
    }
  }
  std::printf("\n%d step%s left before this machine does its work.\n", left, left == 1 ? "" : "s");
}

}  // namespace tarv
