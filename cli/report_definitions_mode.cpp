/*
 * Adds, changes or removes one stored report schedule from the command line.
 * RunReportDefinitionsMode takes the lock on the reports file, loads the whole list and hands it
 * to RemoveDefinition or SetDefinition, which edit it in memory and save it whole. The lock object
 * stays in scope through that save. Error codes from validating and saving become sentences in
 * ReportErrorText.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/arg_error.h"
#include "cli/settings_modes.h"
#include "core/text.h"
#include "schedules/schedules.h"

namespace tarv {
namespace {

struct CodeSentence {
  std::string_view code;
  std::string_view sentence;
};

// Matched on the code alone; ReportErrorText adds the detail in parentheses, so a sentence here
// ends without a full stop.
constexpr CodeSentence kSentences[] = {
    {"noRights", "no rights to write reports.json; run this as root"},
    {"rep.noName", "a report needs a name that works as a file name"},
    {"rep.noSource", "give a site (--site) or a folder (--report-path)"},
    {"rep.bothSources", "a site and a path together; pick one"},
    {"rep.every", "--every takes day, week, hour, or a length of time such as 15m"},
    {"rep.at", "--at takes a time such as 06:00 (UTC)"},
    {"rep.on", "--on takes a day such as monday"},
    {"rep.period", "--period takes yesterday, today, lastWeek, or a length of time such as 7d"},
    {"rep.format", "--format takes html, json, csv or text"},
    {"rep.table", "--table belongs to --format csv"},
    {"rep.keep", "--keep takes 1 to 3650"},
    {"rep.out", "--out is not a folder that can be written"},
    {"rep.duplicate", "there is already a report with that name"},
};

// 1 for the lack of rights, 2 for any other save failure.
int SaveFailure(const std::string& error) {
  std::fprintf(stderr, "%s\n", ReportErrorText(error).c_str());
  // With start position 0, rfind tests the prefix only, so a code followed by a detail still gives
  // 1.
  return error.rfind("noRights", 0) == 0 ? 1 : 2;
}

int RemoveDefinition(std::vector<net::ReportSchedule>& list, const std::string& name) {
  size_t before = list.size();
  std::erase_if(list, [&](const net::ReportSchedule& s) { return EqualsIgnoringAsciiCase(s.name, name); });
  // An unchanged size means no name matched; the function then ends before the save and the file
  // stays untouched.
  if (list.size() == before) {
    std::fprintf(stderr, "no report called %s (use --reports for the list)\n", VisibleText(name).c_str());
    return 2;
  }
  std::string error;
  if (!net::SaveReports(list, error)) return SaveFailure(error);
  std::printf("%s: removed\n", VisibleText(name).c_str());
  return 0;
}

// An empty option counts as not given and keeps the stored value, so changing one field needs only
// that option. Site and paths displace each other, because a report has one source.
void ApplyOptions(const CommandLine& line, net::ReportSchedule& s) {
  if (!line.site.empty()) {
    s.site = line.site;
    s.paths.clear();
  }
  // The schedule runs later in the server's own working folder.
  if (!line.reportPath.empty()) {
    s.paths = {FullPath(line.reportPath)};
    s.site.clear();
  }
  if (!line.every.empty()) s.every = line.every;
  if (!line.on.empty()) s.on = line.on;
  if (!line.at.empty()) s.at = line.at;
  if (!line.period.empty()) s.period = line.period;
  if (!line.format.empty()) s.format = line.format;
  if (!line.table.empty()) s.table = line.table;
  if (!line.out.empty()) s.out = FullPath(line.out);
  // -1 stands for not given; any other number, 0 included, goes on to ValidateReport.
  if (line.keep != -1) s.keep = line.keep;
}

int SetDefinition(std::vector<net::ReportSchedule>& list, const CommandLine& line) {
  const std::string& name = line.reportSet;
  auto found = std::find_if(list.begin(), list.end(), [&](const net::ReportSchedule& s) {
    return EqualsIgnoringAsciiCase(s.name, name);
  });
  const bool added = found == list.end();
  if (added) {
    list.emplace_back().name = name;
    // emplace_back may move the list's storage, which makes the old iterator invalid, so it is
    // taken again.
    found = list.end() - 1;
  }
  net::ReportSchedule& s = *found;
  ApplyOptions(line, s);
  // Checks the merged definition, not just the options given. On a refusal the edited list is
  // dropped unsaved.
  if (std::string code = net::ValidateReport(s); !code.empty()) {
    std::fprintf(stderr, "%s: %s\n", VisibleText(name).c_str(), ReportErrorText(code).c_str());
    return 2;
  }
  // Copied before the save, which leaves the list as it is.
  const net::ReportSchedule shown = s;
  std::string error;
  if (!net::SaveReports(list, error)) return SaveFailure(error);
  const std::string on = shown.on.empty() ? "" : " " + shown.on;
  // The time is shown for day and week only: week, monday and 06:00 print as "every week monday at
  // 06:00".
  const std::string at = shown.every == "day" || shown.every == "week" ? " at " + shown.at : "";
  const std::string period = shown.period.empty() ? "yesterday" : shown.period;
  std::printf("%s: %s\n", VisibleText(name).c_str(), added ? "added" : "changed");
  std::printf("  every %s%s%s, %s, %s, keep %d\n", shown.every.c_str(), on.c_str(), at.c_str(),
              period.c_str(), shown.format.c_str(), shown.keep);
  std::string from = !shown.site.empty()    ? "site " + shown.site
                     : !shown.paths.empty() ? shown.paths.front()
                                            : "-";
  std::printf("  from %s\n", VisibleText(from).c_str());
  return 0;
}

}  // namespace

// Turns "rep.keep (4000)" into "--keep takes 1 to 3650 (4000)": the code ends at the first space,
// and the text from " (" on is appended. An unknown code gets the general sentence.
std::string ReportErrorText(const std::string& error) {
  const std::string code = error.substr(0, error.find(' '));
  std::string sentence = "that cannot be used";
  for (const CodeSentence& entry : kSentences) {
    if (entry.code == code) sentence = entry.sentence;
  }
  if (size_t detail = error.find(" ("); error.size() >= 2 && detail != std::string::npos) {
    sentence += error.substr(detail);
  }
  return sentence;
}

int RunReportDefinitionsMode(CommandLine& line) {
  if (line.server || line.service || line.agent || line.mcp || line.showKey || !line.reportPaths.empty() ||
      !line.searchPaths.empty()) {
    return ArgError("--report-set and --report-remove stand on their own", "--report-set");
  }
  // Taken before the load, so that load, edit and save happen under one lock.
  platform::FileLock lock;
  std::string error;
  std::string detail;
  if (!net::LockReportsFile(lock, error, detail)) {
    // Without a detail the error is a code for SaveFailure to translate; a detail is already
    // readable and is printed as it stands.
    if (detail.empty()) return SaveFailure(error);
    std::fprintf(stderr, "%s\n", detail.c_str());
    return 1;
  }
  std::vector<net::ReportSchedule> list;
  if (!net::LoadReports(list, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!line.reportRemove.empty()) return RemoveDefinition(list, line.reportRemove);
  return SetDefinition(list, line);
}

}  // namespace tarv
