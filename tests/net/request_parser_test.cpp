/*
 * Checks how the text of a request head becomes an HttpRequest and a body length, without a server
 * or a socket. ParseRequestHead is tried on request lines, queries and headers, ParseContentLength
 * on its own and through a head, and FindHeadEnd on where the head stops. Much of what is fixed
 * here is leniency: odd lengths, broken escapes and lines without a colon do not make the parse
 * fail.
 */
#include "net/request_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarv::net {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(RequestParser, RequestLineTargetAndQuery) {
  HttpRequest r;
  // Starts at 99 to show that a head without Content-Length sets it to 0 and does not leave the
  // old value.
  uint64_t length = 99;
  ASSERT_TRUE(ParseRequestHead("GET /a%2Fb+c?x=1&x=2&y&&z=%zz HTTP/1.1\r\nHost: h", r, length));
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/a/b c");
  // Three names, x, y and z: the repeated x keeps its last value, the empty piece between the two
  // & signs adds nothing, and the invalid escape %zz stays as it is.
  EXPECT_EQ(r.query.size(), 3u);
  EXPECT_EQ(r.Query("x"), "2");
  EXPECT_EQ(r.query.count("y"), 1u);
  EXPECT_EQ(r.Query("y"), "");
  EXPECT_EQ(r.Query("z"), "%zz");
  EXPECT_EQ(length, 0u);

  const struct {
    const char* head;
    bool ok;
    const char* method;
    const char* path;
  } lines[] = {
      {"", false, "", ""},
      {"GET", false, "", ""},           // no space
      {"\r\nGET / HTTP/1.1", false, "", ""},  // empty first line
      {"get /x", true, "get", "/x"},    // case kept, no version needed
      {"POST  /x", true, "POST", ""},   // the target ends at the next space
      {"M /p?a=%41+b&=v HTTP/1.0", true, "M", "/p"},
  };
  for (const auto& c : lines) {
    HttpRequest q;
    EXPECT_EQ(ParseRequestHead(c.head, q, length), c.ok) << c.head;
    if (c.ok) {
      EXPECT_EQ(q.method, c.method);
      EXPECT_EQ(q.path, c.path);
    }
  }
  HttpRequest q;
  ASSERT_TRUE(ParseRequestHead("M /p?a=%41+b&=v HTTP/1.0", q, length));
  EXPECT_EQ(q.Query("a"), "A b");
  // A piece that starts with = is kept under the empty name.
  EXPECT_EQ(q.Query(""), "v");
}

TEST(RequestParser, HeaderNamesLowerCasedValuesTrimmedOnTheLeftRepeatsKeepTheLast) {
  HttpRequest r;
  uint64_t length = 0;
  ASSERT_TRUE(ParseRequestHead(
      "GET / HTTP/1.1\r\nX-Mixed-CASE: \t value with tail  \r\nno colon here\r\nA: 1\r\na: 2\r\nEmpty:", r, length));
  EXPECT_EQ(r.Header("x-mixed-case"), "value with tail  ");
  EXPECT_EQ(r.Header("a"), "2");
  EXPECT_EQ(r.headers.count("empty"), 1u);
  EXPECT_EQ(r.headers.size(), 3u);
}

TEST(RequestParser, ContentLengthReadLikeTheCLibrary) {
  const struct {
    const char* value;
    uint64_t length;
  } cases[] = {
      {"12", 12},
      {"  +7", 7},
      {"abc", 0},  // no digits count as 0
      {"", 0},
      {"5x", 5},
      {"-1", kMax},  // negative wraps: too large
      {"-0", 0},
      {"4194305", 4194305},
      {"18446744073709551615", kMax},
      {"99999999999999999999999", kMax},  // overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseContentLength(c.value), c.length) << c.value;
    HttpRequest r;
    uint64_t length = 1;
    // An earlier length of 3 goes first, so a parser that kept the first header would give 3 in
    // every case.
    std::string head = std::string("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-LENGTH: ") + c.value;
    ASSERT_TRUE(ParseRequestHead(head, r, length));
    EXPECT_EQ(length, c.length) << "the last header counts: " << c.value;
  }
}

TEST(RequestParser, HeadEndIsOnlyCrLfCrLf) {
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\n\n", 0), std::string::npos);
  // The result is the offset where the CR LF CR LF begins, here 14, the length of the request
  // line.
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\r\n\r\nbody", 0), 14u);
  EXPECT_EQ(FindHeadEnd("a\r\n\r\n", 1), 1u);
  // The search starts at the given offset, so one that begins past the first CR misses the end. A
  // caller that resumes a search has to step back far enough.
  EXPECT_EQ(FindHeadEnd("a\r\n\r\n", 2), std::string::npos);
  EXPECT_EQ(FindHeadEnd("ab", 5), std::string::npos);
}

}  // namespace
}  // namespace tarv::net
