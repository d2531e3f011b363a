#pragma once

// The commands that read and change this machine's configuration: the
// settings group (--settings, --get, --try, --set), the first-time setup
// (--setup), the API key (--show-key) and the update check (--check-update).
// Each returns the exit code.

#include <string>

#include "cli/command_line.h"
#include "core/json.h"

namespace tarv {

// --settings, --get, --try, --set (first given wins, in that order): 0; 1 a
// live test failed; 2 refused, unknown setting or refused value.
int RunSettingsMode(CommandLine& line);

// --report-set NAME [options] and --report-remove NAME: 0; 1 reports.json
// unreadable or no rights; 2 refused, invalid or no such report.
int RunReportDefinitionsMode(CommandLine& line);

// The sentence of a reports.json error: its code's sentence, followed by the
// bracketed detail of the error when there is one.
std::string ReportErrorText(const std::string& error);

// --show-key: this machine's API key on standard output, made when there is
// none: 0; 1 no key; 2 refused.
int RunShowKeyMode(CommandLine& line);

// --setup [role|none]: 0; 1 no rights; 2 no such role or refused.
int RunSetupMode(CommandLine& line);

// --check-update: 0 up to date, 3 a newer version exists, 1 no answer.
int RunCheckUpdateMode(CommandLine& line);

// The sentence the console prints for a code of a refused value, and for a
// code of a live test's result (the code itself when it has none).
const char* SettingErrorSentence(const std::string& code);
std::string TryCodeSentence(const std::string& code);
// The sentence of a network error word ("cannotConnect", "bodyTooLarge", ...);
// any other text stands as itself.
std::string NetWordSentence(const std::string& word);

// Renders a setup document (this machine's or another's) on standard output.
void PrintSetupWizard(const JsonValue& document);

}  // namespace tarv
