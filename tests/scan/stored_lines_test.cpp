#include "scan/stored_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace tarv {
namespace {

using Values = std::vector<std::string>;

Values Strings(const std::vector<std::string_view>& views) { return Values(views.begin(), views.end()); }

SourceSet SetOf(const std::vector<std::string>& paths) {
  SourceSet set;
  for (const std::string& path : paths) set.files.emplace_back().path = path;
  return set;
}

TEST(StoredLineText, ReadsBackByOffsetWhatIsThere) {
  test::TempDir dir;
  const std::string path = dir.File("u_ex260131.log");
  const std::string first = "2026-01-31 10:00:00 GET /a 200";
  const std::string second = "2026-01-31 10:00:01 GET /b 500";
  test::WriteFile(path, first + "\r\n" + second + "\n");
  SourceSet set = SetOf({path});
  Analysis a;
  StoredLine line{
      .lineNumber = 2, .offset = first.size() + 2, .length = static_cast<uint32_t>(second.size())};
  EXPECT_EQ(StoredLineText(a, &set, line), second);
  EXPECT_EQ(StoredLineText(a, nullptr, line), "");
  line.sourceIndex = 1;  // no such file in the set
  EXPECT_EQ(StoredLineText(a, &set, line), "");
  line.sourceIndex = 0;

  // A file cut in the middle of the line gives the half that is left.
  std::filesystem::resize_file(path, first.size() + 2 + second.size() / 2);
  EXPECT_EQ(StoredLineText(a, &set, line), second.substr(0, second.size() / 2));
  std::filesystem::remove(path);
  EXPECT_EQ(StoredLineText(a, &set, line), "");

  // A copy made while scanning needs no file; an index past the copies does.
  a.lineTexts = {"copied line"};
  line.textIndex = 1;
  EXPECT_EQ(StoredLineText(a, &set, line), "copied line");
  line.textIndex = 2;
  EXPECT_EQ(StoredLineText(a, &set, line), "");
}

TEST(DisplayFileName, FileAloneOrFolderAndFile) {
  SourceSet one = SetOf({"/srv/logs/W3SVC1/u_ex250101.log"});
  EXPECT_EQ(DisplayFileName(&one, 0), "u_ex250101.log");
  EXPECT_EQ(DisplayFileName(&one, 1), "");
  EXPECT_EQ(DisplayFileName(nullptr, 0), "");

  SourceSet many =
      SetOf({"/srv/logs/W3SVC1/u_ex250101.log", "C:\\inetpub\\logs\\LogFiles\\W3SVC2\\u_ex250102.log",
             "C:\\u_ex3.log", "\\\\web01\\logs\\u_ex4.log", "\\\\web01\\logs\\W3SVC5\\u_ex5.log",
             "/u_ex6.log", "/srv/archive.zip\\logs/W3SVC7/u_ex7.log", "u_ex8.log"});
  const char* expected[] = {"W3SVC1/u_ex250101.log",
                            "W3SVC2/u_ex250102.log",
                            "u_ex3.log",
                            "u_ex4.log",
                            "W3SVC5/u_ex5.log",
                            "u_ex6.log",
                            "W3SVC7/u_ex7.log",
                            "u_ex8.log"};
  for (uint32_t i = 0; i < many.files.size(); ++i) EXPECT_EQ(DisplayFileName(&many, i), expected[i]) << i;
}

// An entry's name is outside input: folders it claims, ".." among them, never
// hide the archive it came from, alone or among other files; its own folders
// show, as they do wherever an entry is named.
TEST(DisplayFileName, ZipEntriesShowTheirArchive) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../x.log", "evil.zip/x.log"},
      {"logs/W3SVC7/u_ex7.log", "evil.zip/logs/W3SVC7/u_ex7.log"},
      {"..\\..\\y.log", "evil.zip/y.log"},
      {"z.log", "evil.zip/z.log"},
  };
  for (size_t files : {size_t{1}, size_t{2}}) {
    for (const auto& [entry, shown] : cases) {
      SourceSet set;
      SourceFile& file = set.files.emplace_back();
      file.zipPath = "/srv/evil.zip";
      file.entryName = entry;
      file.path = file.zipPath + "/" + entry;
      if (files == 2) set.files.emplace_back().path = "/srv/other.log";
      EXPECT_EQ(DisplayFileName(&set, 0), shown) << entry << " among " << files;
    }
  }
}

TEST(SplitLine, BlankSeparatedKeepsEmptyValues) {
  EXPECT_EQ(Strings(SplitLine("2026-01-31 10:00:00  10.0.0.1", {})),
            (Values{"2026-01-31", "10:00:00", "", "10.0.0.1"}));
  EXPECT_EQ(Strings(SplitLine("", {})), (Values{""}));
  EXPECT_EQ(Strings(SplitLine("a\tb c", {})), (Values{"a\tb", "c"}));
}

TEST(SplitLine, AccessLogTokensNeedTheTimeColumnAndABracketedTime) {
  const std::string line = "10.0.0.1 - - [12/Sep/2026:07:00:01 +0000] \"GET / HTTP/1.1\" 200 5";
  const std::vector<std::string> columns = {"remote_addr", "ident",  "remote_user",    "time_local",
                                            "request",     "status", "body_bytes_sent"};
  EXPECT_EQ(Strings(SplitLine(line, columns)),
            (Values{"10.0.0.1", "-", "-", "12/Sep/2026:07:00:01 +0000", "GET / HTTP/1.1", "200", "5"}));
  EXPECT_EQ(SplitLine(line, {"remote_addr"}).size(), 10u);  // no time_local column: cut at blanks
  EXPECT_EQ(SplitLine("10.0.0.1 - - 12/Sep/2026:07:00:01 \"GET / HTTP/1.1\"", columns).size(), 7u);
  // An escaped quote stays inside its token; an empty quoted token loses its quotes.
  EXPECT_EQ(Strings(SplitLine("[01/Jan/2026:00:00:00 +0000] \"a \\\" b\" \"\"", {"time_local"})),
            (Values{"01/Jan/2026:00:00:00 +0000", "a \\\" b", ""}));
}

TEST(SplitLine, JsonObjectValuesInOrder) {
  EXPECT_EQ(Strings(SplitLine(R"(  {"status": 200, "request":"GET /q?\"x\" HTTP/1.1" ,"bytes" : 5 })", {})),
            (Values{"200", "GET /q?\\\"x\\\" HTTP/1.1", "5"}));
  // A nested value ends at its first comma; the brace after "c" ends the
  // object as far as the split goes.
  EXPECT_EQ(Strings(SplitLine(R"({"a":{"b":1,"c":2},"d":"e")", {})), (Values{"{\"b\":1", "2"}));
  EXPECT_EQ(Strings(SplitLine(R"({"d":"e","f)", {})), (Values{"e"}));  // a key never closed
  EXPECT_EQ(Strings(SplitLine(R"({"a":null,"b":"open)", {})), (Values{"null", "open"}));
  EXPECT_TRUE(SplitLine("{", {}).empty());
}

TEST(HasNcsaTime, BracketedLocalTimeAnywhere) {
  EXPECT_TRUE(HasNcsaTime("x [12/Sep/2026:07"));
  EXPECT_FALSE(HasNcsaTime("[12/Sep/2026"));  // shorter than 13 bytes
  EXPECT_FALSE(HasNcsaTime("[12/09/2026:07:00:01]"));
  EXPECT_FALSE(HasNcsaTime("12/Sep/2026:07:00:01"));
}

TEST(SortStoredLines, ByFileThenLineNumber) {
  std::vector<StoredLine> lines = {{.lineNumber = 10, .sourceIndex = 0},
                                   {.lineNumber = 1, .sourceIndex = 1},
                                   {.lineNumber = 9, .sourceIndex = 0}};
  std::vector<const StoredLine*> refs = {&lines[0], &lines[1], &lines[2]};
  SortStoredLines(refs);
  EXPECT_EQ(refs, (std::vector<const StoredLine*>{&lines[2], &lines[0], &lines[1]}));
}

}  // namespace
}  // namespace tarv
