/*
 * Checks how IIS's applicationHost.config is turned into a list of sites with their log folders.
 * Most cases build a small configuration as text, scan it in memory and compare the resulting
 * fields; others write real files and go through the steps that find, open and read them. Folders
 * are expected as local paths below a drive root or a share root, so a Windows path such as
 * D:\Logs is checked in its mapped form. The environment steers both the expansion of variables
 * and the choice of file, which is why the fixture clears it before a test sets its own values.
 * Failures are told apart by short words such as "noSites" or "notFound".
 */
#include "logs/iis/iis_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fault.h"
#include "platform/files/files.h"
#include "platform/stand_ins/path_map.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::TestData;
using test::WriteFile;

// A machine without Windows variables, so that %SystemDrive% and %SystemRoot%
// take their standard values, and with the default mapping roots.
class IisConfigTest : public ::testing::Test {
 protected:
  // Clearing comes first because the roots read below make up the expected paths: a
  // TARV_DRIVE_ROOT or TARV_SHARE_ROOT inherited from the shell must not shape them.
  void SetUp() override {
    for (const char* name :
         {"SystemDrive", "SystemRoot", "windir", "TARV_IIS_CONFIG", "TARV_DRIVE_ROOT", "TARV_SHARE_ROOT"}) {
      env_.Set(name, std::nullopt);
    }
    drives_ = platform::DriveRoot();
    shares_ = platform::ShareRoot();
  }

  // Scans configuration text as read from `server`.
  static bool Scan(const std::string& text, IisConfig& config, std::string& error, std::string server = "") {
    // Starting from a fresh object lets a test scan several texts into the same config; sites and
    // folders of an earlier scan would otherwise blur the counts checked afterwards.
    config = IisConfig{};
    // The server has to be in place before the scan, since the scan itself maps folders to drives
    // or admin shares by it.
    config.server = std::move(server);
    return ScanApplicationHost(text, config, error);
  }

  // Returns a value, so it can use EXPECT but not ASSERT, which needs a void function. After a
  // failed scan the test therefore goes on, and the check for an empty list keeps front() from
  // being called on nothing; the caller then gets a default site.
  static IisSite OnlySite(const std::string& sitesXml, std::string server = "") {
    IisConfig config;
    std::string error;
    EXPECT_TRUE(Scan(WithDefaults(sitesXml), config, error, std::move(server))) << error;
    EXPECT_EQ(config.sites.size(), 1u);
    return config.sites.empty() ? IisSite{} : config.sites.front();
  }

  // The defaults come after the sites, so a scan that applied them only to sites further down the
  // text would fail these tests. They also add a logFile element and more quotes behind the given
  // XML, which damaged or unclosed sites must not pick up by mistake.
  static std::string WithDefaults(const std::string& sitesXml) {
    return "<configuration><system.applicationHost><sites>\n" + sitesXml +
           "\n<siteDefaults>\n<logFile logFormat=\"W3C\" "
           "directory=\"%SystemDrive%\\inetpub\\logs\\LogFiles\" />\n"
           "</siteDefaults>\n</sites></system.applicationHost></configuration>\n";
  }

  ScopedEnv env_;
  // Prefixes for expected folders. A drive becomes a lower-case folder, so D:\Logs is drives_ +
  // "/d/Logs" on this machine, and shares_ + "/SERVER/d$/Logs" when the configuration belongs to
  // SERVER.
  std::string drives_;
  std::string shares_;
};

TEST_F(IisConfigTest, ReadsEverySiteOfAnInstalledConfiguration) {
  const std::string path = TestData("iis/applicationHost.config");
  IisConfig config;
  std::string error;
  ASSERT_TRUE(ParseApplicationHost(path, "", config, error)) << error;
  EXPECT_EQ(config.path, path);
  EXPECT_EQ(config.server, "");
  const std::string defaults = drives_ + "/c/inetpub/logs/LogFiles";
  EXPECT_EQ(config.defaultLogDirectory, defaults);
  EXPECT_EQ(config.httpErrFolder, drives_ + "/c/Windows/System32/LogFiles/HTTPERR");

  struct Expected {
    uint32_t id;
    const char* name;
    // A std::string, unlike most of its neighbours, because the value is put together at run time
    // from the mapping root.
    std::string logFolder;
    const char* physicalPath;
    std::vector<std::string> bindings;
    const char* applicationPool;
    bool serverAutoStart;
    bool logEnabled;
    bool ownLogDirectory;
  };
  // The commented-out "Old Shop" is not a site; "Intranet" writes
  // serverAutoStart with blanks around "=", which does not count.
  const Expected expected[] = {
      {1,
       "Default Web Site",
       defaults + "/W3SVC1",
       "C:\\inetpub\\wwwroot",
       {"http *:80:", "https *:443:", "net.tcp 808:*"},
       "",
       true,
       true,
       false},
      {2,
       "Intranet",
       defaults + "/W3SVC2",
       "C:\\inetpub\\intranet",
       {"http 10.0.0.5:8080:intranet.corp"},
       "DefaultAppPool",
       true,
       true,
       false},
      {3,
       "Shop",
       drives_ + "/d/Logs/Shop/W3SVC3",
       "D:\\Sites\\Shop",
       {"http *:80:shop.example.com", "https *:443:shop.example.com"},
       "Shop",
       true,
       true,
       true},
      {4,
       "Legacy API",
       defaults + "/W3SVC4",
       "C:\\inetpub\\legacy",
       {"http *:8081:"},
       "LegacyApi",
       true,
       false,
       false},
      {5, "Staging", defaults + "/W3SVC5", "", {}, "", false, true, false},
  };
  // Must be an ASSERT: the loop indexes config.sites by the position in the expected table, and a
  // shorter list would be read past its end.
  ASSERT_EQ(config.sites.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const IisSite& site = config.sites[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(site.id, want.id);
    EXPECT_EQ(site.name, want.name);
    EXPECT_EQ(site.logFolder, want.logFolder);
    // The directory is the folder without its last part: ".../d/Logs/Shop/W3SVC3" gives
    // ".../d/Logs/Shop". This ties the two fields together without a second column in the table.
    EXPECT_EQ(site.logDirectory, want.logFolder.substr(0, want.logFolder.rfind('/')));
    EXPECT_EQ(site.physicalPath, want.physicalPath);
    EXPECT_EQ(site.bindings, want.bindings);
    // The single binding repeats the first of the list, so Default Web Site has "http *:80:" here,
    // while Staging, which has no bindings, takes the other branch and front() is not called on an
    // empty vector.
    EXPECT_EQ(site.binding, want.bindings.empty() ? "" : want.bindings.front());
    EXPECT_EQ(site.applicationPool, want.applicationPool);
    EXPECT_EQ(site.serverAutoStart, want.serverAutoStart);
    EXPECT_EQ(site.logEnabled, want.logEnabled);
    EXPECT_EQ(site.ownLogDirectory, want.ownLogDirectory);
  }
}

TEST_F(IisConfigTest, AnotherServersFoldersGoThroughItsAdminShares) {
  IisConfig config;
  std::string error;
  // The file is read from the local test data; the server argument changes how the paths inside it
  // are mapped, not where the file is opened.
  ASSERT_TRUE(ParseApplicationHost(TestData("iis/applicationHost.config"), "SERVER", config, error)) << error;
  EXPECT_EQ(config.server, "SERVER");
  EXPECT_EQ(config.defaultLogDirectory, shares_ + "/SERVER/c$/inetpub/logs/LogFiles");
  EXPECT_EQ(config.httpErrFolder, shares_ + "/SERVER/c$/Windows/System32/LogFiles/HTTPERR");
  ASSERT_EQ(config.sites.size(), 5u);
  EXPECT_EQ(config.sites[1].logFolder, shares_ + "/SERVER/c$/inetpub/logs/LogFiles/W3SVC2");
  // Shop logs to D: and the other sites to the system drive, so the share follows the drive letter
  // of the path: d$ here, c$ above.
  EXPECT_EQ(config.sites[2].logFolder, shares_ + "/SERVER/d$/Logs/Shop/W3SVC3");
  // The physical path is expanded for that server but stays its own path.
  EXPECT_EQ(config.sites[0].physicalPath, "C:\\inetpub\\wwwroot");
}

TEST_F(IisConfigTest, SiteElementsInAllTheirShapes) {
  const std::string defaults = drives_ + "/c/inetpub/logs/LogFiles";

  // A self-closing site has no logFile of its own, so its folder is the default directory plus
  // W3SVC and the id, here W3SVC9, and logging counts as enabled.
  IisSite selfClosing = OnlySite(R"(<site name="Parked" id="9" />)");
  EXPECT_EQ(selfClosing.logFolder, defaults + "/W3SVC9");
  EXPECT_TRUE(selfClosing.logEnabled);
  EXPECT_FALSE(selfClosing.ownLogDirectory);
  EXPECT_TRUE(selfClosing.bindings.empty());

  // A self-closing site does not take the next site's elements.
  IisConfig config;
  std::string error;
  ASSERT_TRUE(Scan(WithDefaults(R"(<site name="A" id="1"/><site name="B" id="2"><application path="/" )"
                                R"(applicationPool="PoolB"/><logFile directory="E:\b"/></site>)"),
                   config, error));
  ASSERT_EQ(config.sites.size(), 2u);
  // Site A must end at its own "/>". If the search ran on to the next </site>, A would get PoolB
  // and E:\b, which belong to B.
  EXPECT_EQ(config.sites[0].applicationPool, "");
  EXPECT_FALSE(config.sites[0].ownLogDirectory);
  EXPECT_EQ(config.sites[1].applicationPool, "PoolB");
  EXPECT_EQ(config.sites[1].logFolder, drives_ + "/e/b/W3SVC2");

  IisSite noLogFile = OnlySite(R"(<site name="Plain" id="4"><bindings /></site>)");
  EXPECT_EQ(noLogFile.logDirectory, defaults);
  EXPECT_TRUE(noLogFile.logEnabled);
  EXPECT_FALSE(noLogFile.ownLogDirectory);

  // An empty directory of its own falls back to the site defaults.
  IisSite emptyOwn = OnlySite(R"(<site name="E" id="6"><logFile directory="" enabled="false"/></site>)");
  // The fallback concerns the directory alone: enabled="false" from the same logFile element is
  // still honoured, while ownLogDirectory reports that the folder came from the defaults.
  EXPECT_EQ(emptyOwn.logFolder, defaults + "/W3SVC6");
  EXPECT_FALSE(emptyOwn.ownLogDirectory);
  EXPECT_FALSE(emptyOwn.logEnabled);
}

TEST_F(IisConfigTest, SitesWithoutAUsableIdHaveNoFolder) {
  for (const char* id :
       {R"(id="0")", "", R"(id="abc")", R"(id="-2")", R"(id="4294967296")", R"(id=" 7")", R"(id="7x")"}) {
    // The whole value must be a decimal number from 1 to 4294967295. 4294967296 is one more than
    // 32 bits hold and must not wrap round to 0 or be cut; " 7" and "7x" show that neither leading
    // blanks nor trailing letters are skipped.
    IisSite site = OnlySite(std::string("<site name=\"S\" ") + id + R"(><logFile directory="D:\L"/></site>)");
    EXPECT_EQ(site.id, 0u) << id;
    EXPECT_EQ(site.logDirectory, "") << id;
    EXPECT_EQ(site.logFolder, "") << id;
    // The site does name a directory, D:\L, and this flag says so; the paths are still withheld
    // because the W3SVC folder cannot be named without an id.
    EXPECT_TRUE(site.ownLogDirectory) << id;
  }
  // The largest 32-bit id is still good, which fixes the upper edge next to the refused
  // 4294967296.
  EXPECT_EQ(OnlySite(R"(<site name="Max" id="4294967295" />)").logFolder,
            drives_ + "/c/inetpub/logs/LogFiles/W3SVC4294967295");
}

TEST_F(IisConfigTest, OnlyTrueTrueOrOneCountAsTrue) {
  struct Case {
    const char* value;
    bool flag;
  };
  // The comparison is exact: "TRUE" and "yes" count as false, and so does " true", since blanks
  // are not trimmed.
  const Case cases[] = {{"true", true}, {"True", true},  {"1", true},    {"false", false}, {"FALSE", false},
                        {"0", false},   {"TRUE", false}, {"yes", false}, {" true", false}, {"", true}};
  for (const Case& c : cases) {
    std::string value = c.value;
    // The same value goes into both attributes, so one table covers serverAutoStart on the site
    // and enabled on its logFile, and the two cannot drift apart unnoticed.
    IisSite site = OnlySite("<site name=\"S\" id=\"3\" serverAutoStart=\"" + value +
                            "\"><logFile enabled=\"" + value + "\" /></site>");
    EXPECT_EQ(site.logEnabled, c.flag) << value;
    EXPECT_EQ(site.serverAutoStart, c.flag) << value;
    // Turning logging off does not remove the folder: older logs may still be there, and the path
    // stays known.
    EXPECT_EQ(site.logFolder, drives_ + "/c/inetpub/logs/LogFiles/W3SVC3") << value;
  }
}

TEST_F(IisConfigTest, AttributesAreFoundOnlyAsNameEqualsQuote) {
  struct Case {
    const char* tag;
    const char* name;
  };
  // Two rows guard the search itself. In sitename="x" the text name=" also occurs, so a match must
  // begin at the start of an attribute name; and a value ends at the kind of quote that opened it,
  // which lets It's and mixed" quotes through whole. Numeric references become UTF-8: &#233; is
  // U+00E9, the bytes C3 A9. Zero and the surrogate D800 are no characters, so they stay as text.
  const Case cases[] = {
      {R"(<site name="A" id="1">)", "A"},
      {R"(<site name='Single Quoted' id="1">)", "Single Quoted"},
      {"<site id=\"1\"\tname=\"Tabbed\">", "Tabbed"},
      {"<site id=\"1\"\r\n    name=\"Next line\">", "Next line"},
      {R"(<site name="It's" id="1">)", "It's"},
      // References stand for their characters, as the site is named in IIS
      // Manager; what is no reference stays as written.
      {R"(<site name="Shop &amp; Co" id="1">)", "Shop & Co"},
      {R"(<site name="&lt;a&gt; &quot;b&quot; &apos;c&apos;" id="1">)", "<a> \"b\" 'c'"},
      {R"(<site name="Caf&#233; &#x41;&#x42;" id="1">)", "Caf\xC3\xA9 AB"},
      {R"(<site name="&#x1F600;" id="1">)", "\xF0\x9F\x98\x80"},
      {R"(<site name="R&D &amp &nbsp; &#0; &#xD800; &#12a; &#;" id="1">)", "R&D &amp &nbsp; &#0; &#xD800; &#12a; &#;"},
      {R"(<site sitename="x" name="Second" id="1">)", "Second"},
      {R"(<site name='mixed" quotes' id="1">)", "mixed\" quotes"},
  };
  for (const Case& c : cases) {
    IisSite site = OnlySite(std::string(c.tag) + "</site>");
    EXPECT_EQ(site.name, c.name) << c.tag;
  }

  // Not found, or empty: such a site has no name and is not kept. A site
  // element is only found with a blank after its name.
  for (const char* tag :
       {R"(<site name = "Spaced" id="1">)", R"(<site name=Bare id="1">)", R"(<site name="Unclosed id=1>)",
        R"(<site sitename="x" id="1">)", R"(<site name="" id="1">)", "<site\tname=\"NoBlank\" id=\"1\">"}) {
    IisConfig config;
    std::string error;
    // The unclosed name is a trap: WithDefaults puts more quotes later in the text, so a search
    // for the closing quote that left the tag would find one and keep a site with a nonsense name.
    EXPECT_FALSE(Scan(WithDefaults(std::string(tag) + "</site>"), config, error)) << tag;
    EXPECT_EQ(error, "noSites") << tag;
  }
}

TEST_F(IisConfigTest, DamagedFilesStillGiveTheirSites) {
  IisConfig config;
  std::string error;
  // No </site> anywhere: each element ends where the next site starts.
  ASSERT_TRUE(Scan(WithDefaults(R"(<site name="A" id="1"><bindings><binding protocol="http" )"
                                R"(bindingInformation="*:80:a" /></bindings>)"
                                R"(<site name="B" id="2"><logFile directory="D:\B" />)"),
                   config, error))
      << error;
  // Both sites must be seen although neither is closed; the ASSERT also protects the indexing
  // below.
  ASSERT_EQ(config.sites.size(), 2u);
  EXPECT_EQ(config.sites[0].bindings, std::vector<std::string>{"http *:80:a"});
  // D:\B belongs to B, so A must stop before the second <site and report no directory of its own.
  EXPECT_FALSE(config.sites[0].ownLogDirectory);
  EXPECT_TRUE(config.sites[1].bindings.empty());
  EXPECT_EQ(config.sites[1].logFolder, drives_ + "/d/B/W3SVC2");

  // Cut off inside a tag, without site defaults.
  ASSERT_TRUE(Scan(R"(<sites><site name="Cut" id="3"><binding protocol="http" bindingInf)", config, error));
  ASSERT_EQ(config.sites.size(), 1u);
  // A binding is its protocol, a blank and its bindingInformation. The attribute is cut off here
  // before its value, so what remains is "http" with the blank still behind it.
  EXPECT_EQ(config.sites[0].bindings, std::vector<std::string>{"http "});
  // The id 3 is usable, but with neither a directory of its own nor site defaults there is nothing
  // to put W3SVC3 under.
  EXPECT_EQ(config.sites[0].logFolder, "");
  EXPECT_EQ(config.defaultLogDirectory, "");
}

TEST_F(IisConfigTest, AFileWithOnlySiteDefaultsHasNoSites) {
  IisConfig config;
  std::string error;
  EXPECT_FALSE(ParseApplicationHost(TestData("iis/only-defaults.config"), "", config, error));
  EXPECT_EQ(error, "noSites");
  // The call fails, yet the default directory it read is kept, so a caller can still look at it
  // after "noSites".
  EXPECT_EQ(config.defaultLogDirectory, drives_ + "/c/inetpub/logs/LogFiles");

  // "<siteDefaults" begins with the same letters as "<site" and must not be taken for a site;
  // "<site>" and "<site/>" do not count either, having no blank after the name.
  for (const char* text : {"", "<sites></sites>", "<site>", "<siteDefaults><site/></siteDefaults>"}) {
    EXPECT_FALSE(Scan(text, config, error)) << text;
    EXPECT_EQ(error, "noSites") << text;
  }
}

TEST_F(IisConfigTest, TextIsRepairedUtf8) {
  IisConfig config;
  std::string error;
  // Starts with a UTF-8 byte order mark, which must not get in the way of the first tag. FF can
  // never occur in UTF-8, C3 lacks its second byte, and E2 82 lacks the third.
  const std::string text =
      "\xEF\xBB\xBF<sites><site name=\"Caf\xC3\xA9 \xFF\xC3 \xE2\x82\" id=\"1\" /></sites>";
  ASSERT_TRUE(Scan(text, config, error)) << error;
  ASSERT_EQ(config.sites.size(), 1u);
  // EF BF BD is U+FFFD, the replacement character. FF and C3 give one each, and the cut-off pair
  // E2 82 gives a single one, not two. The quote after that pair survives, so the name still ends
  // where it should.
  EXPECT_EQ(config.sites[0].name, "Caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST_F(IisConfigTest, ExpandIisPath) {
  env_.Set("TarvSiteRoot", "F:\\Web");
  struct Case {
    const char* path;
    const char* server;
    const char* expanded;
  };
  // For another server only the standard variables have known values, and they are matched by
  // exact spelling. On this machine the real environment is used as well, and there upper and
  // lower case do not matter, so %SYSTEMDRIVE% is expanded in one row and left in the other.
  const Case cases[] = {
      {"D:\\Logs", "", "D:\\Logs"},
      {"D:\\Logs", "SERVER", "D:\\Logs"},
      {"%SystemDrive%\\inetpub\\logs\\LogFiles", "", "C:\\inetpub\\logs\\LogFiles"},
      {"%SystemDrive%\\inetpub\\logs\\LogFiles", "SERVER", "C:\\inetpub\\logs\\LogFiles"},
      {"%systemdrive%\\a;%SystemRoot%\\b;%windir%\\c", "SERVER", "C:\\a;C:\\Windows\\b;C:\\Windows\\c"},
      {"%SYSTEMDRIVE%\\a", "SERVER", "%SYSTEMDRIVE%\\a"},  // only the four spellings
      {"%SYSTEMDRIVE%\\a", "", "C:\\a"},
      {"%TarvSiteRoot%\\shop", "", "F:\\Web\\shop"},
      {"%TarvSiteRoot%\\shop", "SERVER", "%TarvSiteRoot%\\shop"},  // this machine's value means nothing there
      {"%TarvUnset%\\x", "", "%TarvUnset%\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandIisPath(c.path, c.server), c.expanded) << c.path << " on '" << c.server << "'";
  }

  // A local expansion that would not fit leaves the path as written.
  env_.Set("TarvHuge", std::string(5000, 'x'));
  // The path comes back whole and unexpanded, not cut to the part that would fit.
  EXPECT_EQ(ExpandIisPath("C:\\%TarvHuge%", ""), "C:\\%TarvHuge%");
}

TEST(ToAdminSharePath, TurnsDrivesOfAnotherServerIntoShares) {
  struct Case {
    const char* path;
    const char* server;
    const char* share;
  };
  // Only a path that starts with a letter and a colon changes: the letter is lowered, the colon
  // becomes "$" and the rest is kept, so "D:" alone gives the bare share. Network paths, relative
  // paths and paths without a drive pass through unchanged.
  const Case cases[] = {
      {"D:\\logs\\x", "SERVER", "\\\\SERVER\\d$\\logs\\x"},
      {"c:\\inetpub", "web01", "\\\\web01\\c$\\inetpub"},
      {"D:\\logs\\x", "", "D:\\logs\\x"},
      {"\\\\NAS\\logs\\x", "SERVER", "\\\\NAS\\logs\\x"},
      {"logs\\x", "SERVER", "logs\\x"},
      {"\\logs", "SERVER", "\\logs"},
      {"D", "SERVER", "D"},
      {"", "SERVER", ""},
      {"D:", "SERVER", "\\\\SERVER\\d$"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToAdminSharePath(c.path, c.server), c.share) << c.path;
}

TEST_F(IisConfigTest, ReadIisSitesFindsTheConfigurationOfMachineOrServer) {
  const std::string fixture = test::ReadFile(TestData("iis/applicationHost.config"));
  const std::string local = drives_ + "/c/Windows/System32/inetsrv/config/applicationHost.config";
  const std::string remote = shares_ + "/SERVER/c$/Windows/System32/inetsrv/config/applicationHost.config";
  // Both places hold the same content, so config.path is what shows which of the two was read.
  WriteFile(local, fixture);
  WriteFile(remote, fixture);

  IisConfig config;
  std::string error;
  ASSERT_TRUE(ReadIisSites("", config, error)) << error;
  EXPECT_EQ(config.path, local);
  EXPECT_EQ(config.sites.size(), 5u);

  // The name may come as typed in Explorer. Leading pairs of backslashes and trailing slashes of
  // either kind are removed, and the stored server is the bare name.
  for (const char* server : {"SERVER", "\\\\SERVER\\", "\\\\SERVER/", "SERVER\\\\"}) {
    ASSERT_TRUE(ReadIisSites(server, config, error)) << server << ": " << error;
    EXPECT_EQ(config.server, "SERVER") << server;
    EXPECT_EQ(config.path, remote) << server;
  }

  // Only leading pairs of backslashes go: nothing is left of this one.
  ASSERT_TRUE(ReadIisSites("\\\\\\\\", config, error)) << error;
  EXPECT_EQ(config.path, local);

  // The system's Windows folder decides where this machine's file is.
  env_.Set("SystemRoot", "D:\\WinNT");
  // The copy written below C: earlier is still there, so "notFound" shows that the lookup moved to
  // D:\WinNT and does not fall back to the standard folder.
  EXPECT_FALSE(ReadIisSites("", config, error));
  EXPECT_EQ(error, "notFound");
}

TEST_F(IisConfigTest, TarvIisConfigNamesTheFileWhateverTheServer) {
  TempDir dir;
  const std::string path = dir.File("custom.config");
  WriteFile(path, WithDefaults(R"(<site name="Only" id="2" />)"));
  env_.Set("TARV_IIS_CONFIG", path);
  IisConfig config;
  std::string error;
  ASSERT_TRUE(ReadIisSites("", config, error)) << error;
  EXPECT_EQ(config.path, path);
  ASSERT_EQ(config.sites.size(), 1u);
  EXPECT_EQ(config.sites[0].logFolder, drives_ + "/c/inetpub/logs/LogFiles/W3SVC2");

  ASSERT_TRUE(ReadIisSites("\\\\SERVER", config, error)) << error;
  EXPECT_EQ(config.path, path);
  EXPECT_EQ(config.server, "SERVER");
  ASSERT_EQ(config.sites.size(), 1u);
  // The given file replaces only the source of the text. Its paths are still read as SERVER's,
  // hence the c$ share here and the local drive in the first call.
  EXPECT_EQ(config.sites[0].logFolder, shares_ + "/SERVER/c$/inetpub/logs/LogFiles/W3SVC2");

  env_.Set("TARV_IIS_CONFIG", "");
  EXPECT_FALSE(ReadIisSites("", config, error));
  EXPECT_EQ(error, "notFound");
}

TEST_F(IisConfigTest, ServerNamesThatCannotNameAShareAreRefused) {
  // Also with a file given, since the server still becomes a folder name.
  TempDir dir;
  WriteFile(dir.File("a.config"), WithDefaults(R"(<site name="A" id="1" />)"));
  // Runs once without a file and once with a readable one that holds a site, so in the second
  // round nothing but the server name can be the reason for refusing.
  for (std::optional<std::string> given :
       {std::optional<std::string>(), std::optional(dir.File("a.config"))}) {
    env_.Set("TARV_IIS_CONFIG", given);
    // Each of these would leave the share root or name more than one folder. \\SERVER\c$ still has
    // a backslash after its leading pair is removed, and //SERVER is refused because forward
    // slashes are stripped at the end only.
    for (const char* server : {"..", "\\\\..", ".", "a/b", "\\\\SERVER\\c$", "//SERVER"}) {
      IisConfig config;
      std::string error;
      EXPECT_FALSE(ReadIisSites(server, config, error)) << server;
      EXPECT_EQ(error, "cannotRead") << server;
      EXPECT_TRUE(config.sites.empty()) << server;
    }
  }
  IisConfig config;
  std::string error;
  // Calling the parser directly must refuse the name too, so the check cannot live in ReadIisSites
  // alone.
  EXPECT_FALSE(ParseApplicationHost(dir.File("a.config"), "..", config, error));
  EXPECT_EQ(error, "cannotRead");
}

TEST_F(IisConfigTest, FoldersThatCannotBeMappedStayUnknown) {
  IisSite site = OnlySite(R"(<site name="S" id="1"><logFile directory="\\..\share\x" /></site>)");
  // The site did name a directory, so the flag stays true even though ".." cannot serve as a
  // server folder and no path results. Falling back to the defaults here would point at logs that
  // are not the site's.
  EXPECT_TRUE(site.ownLogDirectory);
  EXPECT_EQ(site.logDirectory, "");
  EXPECT_EQ(site.logFolder, "");

  // ".." never leaves the drive.
  site = OnlySite(R"(<site name="S" id="1"><logFile directory="C:\..\..\..\etc" /></site>)");
  EXPECT_EQ(site.logFolder, drives_ + "/c/etc/W3SVC1");
}

TEST_F(IisConfigTest, ReadFailuresHaveTheirWords) {
  TempDir dir;
  const std::string path = dir.File("applicationHost.config");
  WriteFile(path, WithDefaults(R"(<site name="A" id="1" />)"));
  WriteFile(dir.File("plain-file"), "x");
  struct Case {
    std::string path;
    // FaultPoint::Count stands for no injected fault; such rows fail because of the path itself.
    platform::FaultPoint fault;
    int error;
    const char* word;
  };
  // A missing parent folder and a plain file in the place of a folder both read as "notFound".
  // EACCES and EPERM share one word, while EMFILE, a lack of file descriptors, says nothing about
  // rights and becomes "cannotRead".
  const Case cases[] = {
      {dir.File("missing.config"), platform::FaultPoint::Count, 0, "notFound"},
      {dir.File("missing/applicationHost.config"), platform::FaultPoint::Count, 0, "notFound"},
      {dir.File("plain-file/applicationHost.config"), platform::FaultPoint::Count, 0, "notFound"},
      {dir.path(), platform::FaultPoint::Count, 0, "cannotRead"},
      {path, platform::FaultPoint::Open, EACCES, "accessDenied"},
      {path, platform::FaultPoint::Open, EPERM, "accessDenied"},
      {path, platform::FaultPoint::Open, EMFILE, "cannotRead"},
      {path, platform::FaultPoint::Read, EIO, "cannotRead"},
  };
  for (const Case& c : cases) {
    // Removes what the previous row injected, so that a row meets its own fault and no other.
    platform::ClearFaults();
    if (c.fault != platform::FaultPoint::Count) platform::InjectFault(c.fault, 0, c.error);
    IisConfig config;
    // A marker value: a failed read must not store the path, which would make the config look as
    // if it came from that file.
    config.path = "left alone";
    std::string error;
    EXPECT_FALSE(ParseApplicationHost(c.path, "", config, error)) << c.path;
    EXPECT_EQ(error, c.word) << c.path;
    EXPECT_EQ(config.path, "left alone") << c.path;
  }
}

TEST_F(IisConfigTest, ReadsUpTo32MiB) {
  TempDir dir;
  const std::string site = R"(<site name="Last" id="7" />)";
  const std::string full = dir.File("full.config");
  {
    // The inner block closes the stream, so everything is written before file_size looks at the
    // file.
    std::ofstream out(full, std::ios::binary);
    // Seeking ahead and writing only the tail makes a file of exactly the limit without holding it
    // in memory. The gap reads as zero bytes, so the scan must also get past those to reach the
    // site at the very end.
    out.seekp(static_cast<std::streamoff>(kMaxIisConfigBytes - site.size()));
    out << site;
  }
  ASSERT_EQ(std::filesystem::file_size(full), kMaxIisConfigBytes);
  IisConfig config;
  std::string error;
  ASSERT_TRUE(ParseApplicationHost(full, "", config, error)) << error;
  ASSERT_EQ(config.sites.size(), 1u);
  EXPECT_EQ(config.sites[0].name, "Last");

  // One byte over the limit is enough to be refused, although the site is still in the file.
  std::filesystem::resize_file(full, kMaxIisConfigBytes + 1);
  // Drops the site found by the first read; otherwise the final check for an empty list would see
  // it.
  config = IisConfig{};
  EXPECT_FALSE(ParseApplicationHost(full, "", config, error));
  EXPECT_EQ(error, "tooLarge");
  EXPECT_TRUE(config.sites.empty());
}

TEST_F(IisConfigTest, FindSiteIgnoresAsciiCase) {
  IisConfig config;
  std::string error;
  ASSERT_TRUE(Scan(WithDefaults(R"(<site name="Shop" id="1" /><site name="SHOP" id="2" />)"
                                "<site name=\"Caf\xC3\xA9\" id=\"3\" />"),
                   config, error));
  for (const char* name : {"Shop", "shop", "sHoP", "SHOP"}) {
    // Two sites differ only in case, and every spelling gives id 1, even "SHOP", which is exactly
    // the name of the second: the first match in file order wins.
    const IisSite* site = FindSite(config, name);
    ASSERT_NE(site, nullptr) << name;
    EXPECT_EQ(site->id, 1u) << name;
  }
  EXPECT_EQ(FindSite(config, "Shop "), nullptr);
  EXPECT_EQ(FindSite(config, ""), nullptr);
  // The letters CAF fold, but the two bytes of the accented letter must be equal: C3 A9 matches
  // itself, C3 89 is its capital and does not.
  ASSERT_NE(FindSite(config, "CAF\xC3\xA9"), nullptr);
  EXPECT_EQ(FindSite(config, "CAF\xC3\x89"), nullptr);  // only ASCII letters fold
}

// The way a caller lists a site's logs: the folder named in the configuration
// is a real local folder below the mapping roots.
TEST_F(IisConfigTest, ASitesLogFolderCanBeListed) {
  TempDir root;
  // Moves both mapping roots below the temporary folder, as drives/ and shares/, so expected
  // folders here are built from root and not from drives_ and shares_.
  env_.Set("TARV_PLATFORM_ROOT", root.path());
  const std::string config = test::ReadFile(TestData("iis/applicationHost.config"));
  const std::string log = "#Software: Microsoft Internet Information Services 10.0\r\n";
  WriteFile(root.File("drives/c/Windows/System32/inetsrv/config/applicationHost.config"), config);
  WriteFile(root.File("drives/d/Logs/Shop/W3SVC3/u_ex260101.log"), log);
  WriteFile(root.File("shares/web01/c$/Windows/System32/inetsrv/config/applicationHost.config"), config);
  WriteFile(root.File("shares/web01/c$/inetpub/logs/LogFiles/W3SVC2/u_ex260102.log"), log);
  const std::string custom = root.File("elsewhere/applicationHost.config");
  WriteFile(custom, config);

  struct Case {
    const char* server;
    std::optional<std::string> given;
    const char* site;
    std::string folder;
    const char* file;
  };
  const Case cases[] = {
      {"", std::nullopt, "shop", root.File("drives/d/Logs/Shop/W3SVC3"), "u_ex260101.log"},
      {"\\\\web01\\", std::nullopt, "INTRANET", root.File("shares/web01/c$/inetpub/logs/LogFiles/W3SVC2"),
       "u_ex260102.log"},
      {"", custom, "Shop", root.File("drives/d/Logs/Shop/W3SVC3"), "u_ex260101.log"},
  };
  for (const Case& c : cases) {
    // Also unsets the variable for rows without a file, so that no row depends on the one before
    // it.
    env_.Set("TARV_IIS_CONFIG", c.given);
    IisConfig sites;
    std::string error;
    ASSERT_TRUE(ReadIisSites(c.server, sites, error)) << error;
    const IisSite* site = FindSite(sites, c.site);
    ASSERT_NE(site, nullptr) << c.site;
    EXPECT_EQ(site->logFolder, c.folder);
    std::vector<platform::DirEntry> entries;
    // Lists the folder as returned, with no further mapping by the caller. The single entry shows
    // that it is the right site's folder, since the two logs written above have different names.
    ASSERT_TRUE(platform::ListDirectory(site->logFolder, entries)) << site->logFolder;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.file);
  }
}

}  // namespace
}  // namespace tarv
