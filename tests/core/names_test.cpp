#include "core/names.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

TEST(NameRule, RefusesWhatHidesReordersOrPassesForAnotherName) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"web7", true},
      {"web-7.example", true},
      {"caf\xC3\xA9", true},                   // composed
      {"\xC3\x9Cnal G\xC3\xBCl", true},        // letters beyond ASCII, a blank inside
      {"\xE6\x9D\xB1\xE4\xBA\xAC", true},      // ideographs
      {"web 7", true},
      {"web\t7", false},                       // control
      {std::string("v\0m", 3), false},
      {"web\x7F", false},
      {"web\xC2\x85", false},                  // C1
      {"web\xE2\x80\xAE" "7", false},          // bidi override
      {"web\xE2\x81\xA6" "7", false},          // isolate
      {"web\xD8\x9C" "7", false},              // Arabic letter mark
      {"web\xE2\x80\x8E" "7", false},          // left-to-right mark
      {" ", false},                            // blank-only
      {"\xC2\xA0", false},
      {"\xE2\x80\x8B", false},
      {"web\xE2\x80\x8B" "7", false},          // zero-width space
      {"web\xE2\x81\xA0" "7", false},          // word joiner
      {"web\xC2\xAD" "7", false},              // soft hyphen
      {"\xEF\xBB\xBFweb7", false},             // byte-order mark
      {"\xEF\xBD\x97" "eb7", false},           // full-width w
      {"\xC2\xA0web7", false},                 // a no-break space looks like a blank
      {"web\xE3\x80\x80" "7", false},          // ideographic space
      {"cafe\xCC\x81", false},                 // decomposed
      {"\xEF\xAC\x81le", false},               // ligature
      {"web\xFF", false},                      // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(NameFault(c.name).empty(), c.taken) << testing::PrintToString(c.name);
  EXPECT_EQ(NameFault(""), "");
}

TEST(NameRule, NamesOfTheServersFilesAreReservedAsTheFoldersTheyBecome) {
  for (const char* name : {"alerts.json", "ALERTS.JSON", "alerts.json.", "alerts.json ", "alerts.json.lock",
                           "integrity.json", "Integrity.Json..", "_context", "_CONTEXT", ".x", "..", ".", ".tmp"}) {
    EXPECT_TRUE(ReservedStoreName(name)) << name;
  }
  for (const char* name : {"alerts", "alerts.json2", "web.json", "x.", "_", "context", "web7"}) {
    EXPECT_FALSE(ReservedStoreName(name)) << name;
  }
}

}  // namespace
}  // namespace tarv
