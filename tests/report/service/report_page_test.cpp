/*
 * Checks how report JSON is put into the HTML page: the marker is replaced by a script element
 * that holds the data. The tests look at the built-in page itself, at the replacement on small
 * pages, and at text that tries to end the script element early.
 */
#include "report/service/report_page.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"

namespace tarv {
namespace {

TEST(ReportPage, TheBuiltInPageHoldsTheMarkerOnce) {
  std::string_view page = BuiltInReportPage();
  ASSERT_FALSE(page.empty());
  size_t marker = page.find(kReportMarker);
  ASSERT_NE(marker, std::string_view::npos);
  EXPECT_EQ(page.find(kReportMarker, marker + 1), std::string_view::npos);
  // The start of the English table, in the exact spelling expected here.
  EXPECT_NE(page.find("T.en = {\n"), std::string_view::npos);
}

TEST(ReportPage, FillsTheFirstMarkerOnly) {
  const std::string page = "<p>a</p>\n<!--REPORT-->\n<p>b</p>\n<!--REPORT-->\n";
  // Filled beforehand, so the comparison also shows that old content is replaced, not appended to.
  // With an empty third argument there is no tarv-server element.
  std::string out = "untouched";
  ASSERT_TRUE(InjectReportIntoPage(page, "null", "", out));
  EXPECT_EQ(out,
            "<p>a</p>\n<script id=\"tarv-report\" type=\"application/json\">null</script>\n<p>b</p>\n"
            "<!--REPORT-->\n");
  ASSERT_TRUE(InjectReportIntoPage(page, "{}", "{\"config\":true}", out));
  EXPECT_NE(out.find("<script id=\"tarv-server\" type=\"application/json\">{\"config\":true}</script>"),
            std::string::npos);

  // A page without a marker is refused and the output keeps its old value.
  std::string kept = "kept";
  EXPECT_FALSE(InjectReportIntoPage("<p>no marker</p>", "{}", "", kept));
  EXPECT_FALSE(InjectReportIntoPage("", "{}", "", kept));
  EXPECT_EQ(kept, "kept");
}

TEST(ReportPage, EmbeddedTextCannotCloseTheDataElement) {
  JsonWriter writer;
  writer.BeginObject(true).KeyString("url", "/</script><img src=x onerror=alert(1)>").EndObject();
  std::string page;
  std::string error;
  ASSERT_TRUE(EmbedReportJson(writer.TakeText(), page, error)) << error;
  EXPECT_EQ(page.find("</script><img"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script\\u003e"), std::string::npos);
}

}  // namespace
}  // namespace tarv
