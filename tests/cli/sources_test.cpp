#include "cli/sources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/log_folders.h"
#include "config/registry.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ScopedEnv;
using test::TestData;

// The format given as a line, or found by name in a real configuration.
TEST(ResolveLogFormat, ReadsALineOrAConfigurationFile) {
  struct Case {
    std::string format;
    std::string name;
  } cases[] = {
      {R"($remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent)", ""},
      {TestData("logs/nginx/nginx.conf"), "custom"},
      {TestData("logs/nginx/nginx.conf"), ""},
      {TestData("logs/apache/httpd.conf"), "combined_us"},
      {TestData("logs/apache/debian-apache2.conf"), "vhost_combined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " / " + c.name);
    CommandLine line;
    line.logFormat = c.format;
    line.logFormatName = c.name;
    EXPECT_FALSE(ResolveLogFormat(line));
    EXPECT_TRUE(line.scanOptions.givenFormat.valid && line.scanOptions.givenFormat.custom);
    EXPECT_FALSE(line.scanOptions.givenFormat.columnNames.empty());
  }
  // Two configurations name different layouts for the same format name.
  CommandLine nginx, apache;
  nginx.logFormat = TestData("logs/nginx/nginx.conf");
  nginx.logFormatName = "custom";
  apache.logFormat = TestData("logs/apache/httpd.conf");
  apache.logFormatName = "combined";
  ASSERT_FALSE(ResolveLogFormat(nginx));
  ASSERT_FALSE(ResolveLogFormat(apache));
  EXPECT_NE(nginx.scanOptions.givenFormat.columnNames, apache.scanOptions.givenFormat.columnNames);
}

TEST(LogFolderList, AgentPathsFirstThenTheSitesOfIis) {
  ScopedEnv env;
  env.Set("TARV_IIS_CONFIG", TestData("iis/applicationHost.config"));
  std::string note;

  // Without a configuration of its own, the IIS sites that log.
  std::vector<std::string> folders = LogFolderList(note);
  EXPECT_EQ(note, "");
  ASSERT_EQ(folders.size(), 4u);  // five sites, one with logging off; no HTTP.sys folder on disk
  EXPECT_TRUE(folders[0].ends_with("/W3SVC1"));
  EXPECT_TRUE(folders[3].ends_with("/W3SVC5"));

  // The HTTP.sys error log folder counts when it exists.
  std::string httpErr = platform::PlatformRoot() + "/drives/c/Windows/System32/LogFiles/HTTPERR";
  std::filesystem::create_directories(httpErr);
  folders = LogFolderList(note);
  ASSERT_EQ(folders.size(), 5u);
  EXPECT_EQ(folders.back(), httpErr);

  // agent.paths wins; a name before "=" is dropped, a "=" after a "/" is part of the path.
  ASSERT_TRUE(WriteRegMultiString("AgentPaths", {"intranet=/srv/logs/intranet", "/srv/odd=name/logs", "  "}));
  EXPECT_EQ(LogFolderList(note), (std::vector<std::string>{"/srv/logs/intranet", "/srv/odd=name/logs"}));
  ASSERT_TRUE(DeleteRegValue("AgentPaths"));

  ASSERT_TRUE(WriteRegDword("AgentReadIis", 0));
  EXPECT_TRUE(LogFolderList(note).empty());
  EXPECT_EQ(note, "reading the IIS sites is off (agent.read-iis)");
  ASSERT_TRUE(DeleteRegValue("AgentReadIis"));

  env.Set("TARV_IIS_CONFIG", TestData("iis/missing.config"));
  EXPECT_TRUE(LogFolderList(note).empty());
  EXPECT_EQ(note, "notFound");
}

TEST(ResolveThisMachine, TheFoldersBecomeTheReportPaths) {
  ScopedEnv env;
  env.Set("TARV_IIS_CONFIG", TestData("iis/applicationHost.config"));
  CommandLine line;
  line.reportThisMachine = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ResolveThisMachine(line));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.reportPaths.size(), 4u);
  EXPECT_TRUE(err.starts_with("Tarv: reading the logs of this machine (4 folders)\n  ")) << err;
}

}  // namespace
}  // namespace tarv
