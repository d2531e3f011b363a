#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "logs/query/query_prefilter.h"
#include "tests/scan/scan_compare.h"
#include "tests/support/test_support.h"

namespace tarv {
namespace {

using test::ExpectSameText;
using test::HitLine;
using test::HitLines;
using test::Options;
using test::Scan;
using test::ScanFile;
using test::SectionList;
using test::TempDir;
using test::WriteFile;

// The search a full parse would give: every record of a one-thread scan
// without a query is matched by the observer.
struct Expected {
  uint64_t matches = 0;
  std::string hits;
};
const Query* observedQuery = nullptr;
Expected* observed = nullptr;
std::mutex observedMutex;

void MatchEveryRecord(const LogRecord& record) {
  if (!MatchQuery(*observedQuery, record)) return;
  std::lock_guard<std::mutex> lock(observedMutex);
  ++observed->matches;
  observed->hits += HitLine(record.lineNumber, record.offset,
                            std::min<uint64_t>(record.line.length, kStoredLineMaxLength), record.schemaId);
}

struct Reference {
  Expected expected;
  uint64_t linesRead = 0;
  std::string sections;
};

Reference FullParse(const std::string& path, const Query& query) {
  Reference reference;
  observedQuery = &query;
  observed = &reference.expected;
  SetRecordObserver(MatchEveryRecord);
  Scan scan = ScanFile(path, Options(1, 16 * test::kMiB));
  SetRecordObserver(nullptr);
  EXPECT_TRUE(scan.ok) << scan.error;
  reference.linesRead = scan.analysis.linesRead;
  reference.sections = SectionList(scan.stats);
  return reference;
}

// Searches at several thread counts and block sizes, so that chunk borders
// and lines carried over block ends fall between, before and on the lines
// the text picks out.
void ExpectSearchesEqualFullParse(const std::string& path, const std::vector<std::string>& queries) {
  for (const std::string& text : queries) {
    Query query;
    std::string error;
    ASSERT_TRUE(ParseQuery(text, query, error)) << text << ": " << error;
    const Reference reference = FullParse(path, query);
    for (int32_t threads : {1, 2, 3}) {
      for (uint64_t blockSize : {uint64_t{65536}, 4 * test::kMiB}) {
        ScanOptions options = Options(threads, blockSize);
        options.search = &query;
        options.searchLimit = 100000000;
        Scan scan = ScanFile(path, options);
        ASSERT_TRUE(scan.ok) << scan.error;
        SCOPED_TRACE(text + " at " + std::to_string(threads) + " threads, blocks of " +
                     std::to_string(blockSize));
        EXPECT_EQ(scan.analysis.searchMatches, reference.expected.matches);
        ExpectSameText(HitLines(scan.analysis), reference.expected.hits);
        EXPECT_EQ(scan.analysis.linesRead, reference.linesRead);
        EXPECT_EQ(SectionList(scan.stats), reference.sections);
      }
    }
  }
}

TEST(SearchPrefilter, TheRequiredTextIsTheLongestPlainWord) {
  struct Case {
    std::string query;
    std::string required;
  };
  const Case cases[] = {
      {"curl", "curl"},
      {"CURL status:500", "curl"},  // words are lower-cased
      {"ab \"Mozilla/5.0+(Win\" abc", "mozilla/5.0+(win"},
      {"text:a,b", "a,b"},  // one value, not split
      {"-curl", ""},        // a negated word may be absent
      {"-curl okhttp", "okhttp"},
      {"ua:curl url:/api status:5xx", ""},  // field terms test fields, not the line
      {"4xx:bar", "4xx:bar"},               // a key starting with a digit is a plain word
  };
  for (const Case& c : cases) {
    Query query;
    std::string error;
    ASSERT_TRUE(ParseQuery(c.query, query, error)) << c.query;
    EXPECT_EQ(RequiredText(query), c.required) << c.query;
  }
}

TEST(SearchPrefilter, FindsTheTextIgnoringCaseOnly) {
  // Near misses first, so that the vector kernel's steps meet them.
  const std::string misses = "ge.tGE-Tg e t-gxt.xml-rpcX" + std::string(45, 'g') + "\n";
  const uint64_t m = misses.size();
  const std::string bytes = misses + "xx GeT /a\nPOST /b get\n\xC3\x89t\xC3\xA9 xmlRPC q";
  struct Case {
    std::string needle;
    uint64_t from;
    uint64_t found;  // bytes.size(): none
  };
  const Case cases[] = {
      {"get", 0, m + 3},
      {"get", m + 4, m + 18},
      {"get", m + 19, bytes.size()},
      {"post /b", 0, m + 10},
      {"/a\npost", 0, m + 7},          // across a line end
      {"\xC3\xA9t", 0, bytes.size()},  // only ASCII folds
      {"\xC3\x89t", 0, m + 22},
      {"xmlrpc", 0, m + 28},
      {"gg\nxx", 0, m - 3},
      {" q", 0, bytes.size() - 2},  // at the very end
      {"q ", 0, bytes.size()},
      {"g", 0, 0},
      {"@", 0, bytes.size()},  // 0x40 | 0x20 is no letter
  };
  std::vector<bool> kernels = {false};
  if (platform::CpuFeatures().avx2 != 0) kernels.push_back(true);
  for (bool vector : kernels) {
    for (const Case& c : cases) {
      EXPECT_EQ(FoldedFinder(c.needle, vector).Find(bytes.data(), bytes.size(), c.from), c.found)
          << c.needle << (vector ? " avx2" : " scalar");
    }
  }
}

TEST(SearchPrefilter, W3cSearchesEqualAFullParse) {
  TempDir dir;
  const std::string path = dir.File("w3c.log");
  // Several "#Fields:" sets, comments, bad and long lines, and a last line
  // without its line end; a little over 8 MiB, so that 3 and 8 threads make
  // 3 chunks.
  std::string text;
  for (uint64_t seed = 7; text.size() < 8 * test::kMiB + 65536; ++seed) {
    text += test::MakeW3cText(
        {.seed = seed, .lines = 20000, .switchPercent = 1, .longLineEvery = 997, .longLineBytes = 9000});
  }
  text += test::MakeW3cText({.seed = 99, .lines = 50, .finalNewline = false});
  WriteFile(path, text);
  ExpectSearchesEqualFullParse(path, {
                                         "wp-login",
                                         "CURL",                   // case
                                         "okhttp status:500",      // with a field term
                                         "curl -status:200",       // with a negated field term
                                         "-curl",                  // no required text
                                         "status:404,500 python",  // alternatives
                                         "ua:*curl* 443",
                                         "\"post /api/orders\"",  // a phrase
                                         "\"15\n2024-01-1\"",     // across a line end: never a match
                                         "\"trailing\r\"",        // a CR ends the line, not the text
                                         "cs-uri-stem",           // only in "#Fields:" lines
                                         "#fie",
                                         "anything",      // a column of one format only
                                         "llllllllllll",  // long lines
                                         "get",           // on most lines
                                     });
}

TEST(SearchPrefilter, AccessLogSearchesEqualAFullParse) {
  TempDir dir;
  const std::string path = dir.File("access.log");
  std::string text;
  for (int i = 0; i < 60000; ++i) {
    text += "10.0.0." + std::to_string(i % 200) + " - - [15/Jan/2024:10:" + std::to_string(10 + i % 50) +
            ":00 +0000] \"GET /item/" + std::to_string(i) + " HTTP/1.1\" " + (i % 7 == 0 ? "404" : "200") +
            " 512 \"-\" \"" + (i % 1000 == 3 ? "Rare/1.0" : "Mozilla/5.0") + "\"\n";
  }
  text += "10.0.0.9 - - [15/Jan/2024:11:00:00 +0000] \"GET /last HTTP/1.1\" 200 1 \"-\" \"rare/2.0\"";
  WriteFile(path, text);
  ExpectSearchesEqualFullParse(path, {"rare/", "/item/4242 ", "404 512", "-mozilla", "rare status:404"});
}

}  // namespace
}  // namespace tarv
