/*
 * Produces the report's HTML page by putting the report JSON, and server JSON if given, into
 * script elements at the page's marker. The page comes from a file beside the program or else from
 * the bytes linked into it.
 */
#include "report/service/report_page.h"

#include "core/files.h"
#include "core/text.h"
#include "platform/files/files.h"
#include "platform/processes/program_path.h"

// The symbols mark the first byte and the one past the last; their distance is the length, so no
// terminator is needed.
extern "C" const char tarv_report_page_begin[];
extern "C" const char tarv_report_page_end[];

namespace tarv {

std::string_view BuiltInReportPage() {
  return std::string_view(tarv_report_page_begin,
                          static_cast<size_t>(tarv_report_page_end - tarv_report_page_begin));
}

std::string LoadReportPage() {
  std::string program = platform::ProgramPath();
  if (!program.empty()) {
    std::string beside = program.substr(0, program.size() - FileNameOf(program).size()) + "report.built.html";
    std::string page;
    platform::FileInfo info;
    // A page beside the program wins over the built-in one, even when empty.
    if (platform::GetFileInfo(beside, info) && !info.isDirectory && ReadWholeFile(beside, page)) return page;
  }
  return std::string(BuiltInReportPage());
}

bool InjectReportIntoPage(std::string_view page, std::string_view reportJson, std::string_view serverJson,
                          std::string& out) {
  // Only the first marker is replaced; without one, `out` stays untouched.
  size_t marker = page.find(kReportMarker);
  if (marker == std::string_view::npos) return false;
  std::string block = "<script id=\"tarv-report\" type=\"application/json\">";
  block += reportJson;
  block += "</script>";
  if (!serverJson.empty()) {
    block += "<script id=\"tarv-server\" type=\"application/json\">";
    block += serverJson;
    block += "</script>";
  }
  // Built apart and moved at the end, so the views passed in may even refer to `out` itself.
  std::string filled;
  filled.reserve(page.size() + block.size());
  filled.append(page.substr(0, marker));
  filled += block;
  filled.append(page.substr(marker + kReportMarker.size()));
  out = std::move(filled);
  return true;
}

bool EmbedReportJson(std::string_view reportJson, std::string& page, std::string& error) {
  // The loaded page is a temporary that lives until the call returns, long enough for the view of
  // it.
  if (InjectReportIntoPage(LoadReportPage(), reportJson, {}, page)) return true;
  error = "the report page is missing from this build";
  return false;
}

}  // namespace tarv
