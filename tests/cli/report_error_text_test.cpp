/*
 * Pins the sentence that ReportErrorText gives for a report error code, with a bracketed detail
 * carried over behind it.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/settings_modes.h"

namespace tarv {
namespace {

TEST(ReportErrorText, TheCodeGivesTheSentenceAndTheBracketedDetailFollows) {
  struct Case {
    const char* error;
    const char* text;
  };
  // The code ends at the first space. "rep.keep (k)" keeps its "(k)", while "rep.at extra words"
  // loses the words because they are not in brackets. An empty code gets the general sentence.
  const Case cases[] = {
      {"noRights", "no rights to write reports.json; run this as root"},
      {"rep.out (/srv/made)", "--out is not a folder that can be written (/srv/made)"},
      {"rep.duplicate (Daily)", "there is already a report with that name (Daily)"},
      {"rep.keep (k)", "--keep takes 1 to 3650 (k)"},
      {"rep.every", "--every takes day, week, hour, or a length of time such as 15m"},
      {"rep.noSource", "give a site (--site) or a folder (--report-path)"},
      {"rep.table", "--table belongs to --format csv"},
      {"rep.unknown (x)", "that cannot be used (x)"},
      {"", "that cannot be used"},
      {"rep.at extra words", "--at takes a time such as 06:00 (UTC)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportErrorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace tarv
