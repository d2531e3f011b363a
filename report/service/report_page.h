#pragma once

// The report page: one self-contained HTML file that shows a report document
// in a browser. The program never writes HTML itself; it fills this page's
// marker with the report JSON (and, on a network role, a server document).

#include <string>
#include <string_view>

namespace tarv {

inline constexpr std::string_view kReportMarker = "<!--REPORT-->";

// "report.built.html" beside the program when it can be opened (even when
// empty), else the page built into the program; empty when there is none.
std::string LoadReportPage();

// The page built into the program; empty in a build without one.
std::string_view BuiltInReportPage();

// Replaces the page's first marker by the report element (and the server
// element when serverJson is not empty). False, with out unchanged, when the
// page has no marker.
bool InjectReportIntoPage(std::string_view page, std::string_view reportJson, std::string_view serverJson,
                          std::string& out);

// The loaded page filled with the report; false with "the report page is
// missing from this build" when there is no page or it has no marker.
bool EmbedReportJson(std::string_view reportJson, std::string& page, std::string& error);

}  // namespace tarv
