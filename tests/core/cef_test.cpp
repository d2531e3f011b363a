/*
 * Checks CefEscape on text for a CEF record: backslash and equals sign get a backslash, CR and LF
 * each become a space, and pipes and UTF-8 stay.
 */
#include "core/cef.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

TEST(CefEscapeTest, EscapesWhatWouldEndAKeyOrTheRecordOrDriveATerminal) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Other control characters become \xNN, whose backslash is then doubled.
  const Case cases[] = {
      {"", ""},
      {"plain text|with pipes", "plain text|with pipes"},
      {"a=b", "a\\=b"},
      {"C:\\logs\\u_ex.log", "C:\\\\logs\\\\u_ex.log"},
      {"line\r\nnext", "line  next"},
      {"\\=", "\\\\\\="},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"title\x1B]0;owned\x07", "title\\\\x1B]0;owned\\\\x07"},
      {"tab\there\x01\x1F", "tab\\\\x09here\\\\x01\\\\x1F"},
  };
  for (const Case& c : cases) EXPECT_EQ(CefEscape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarv
