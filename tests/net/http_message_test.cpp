/*
 * Checks the pure text side of the HTTP layer, with no socket or server: percent coding, the JSON
 * error body, the response head as exact bytes, reason phrases and request lookups. Most tests run
 * a table of input and expected output through one function. The expected strings are compared
 * whole or by prefix, so a change in header order, spacing or escaping shows up here.
 */
#include "net/http_message.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

namespace tarv::net {
namespace {

// Hex digits count in either case: %4a and %4A both give byte 0x4A, which is J.
TEST(UrlDecode, EscapesPlusAndBrokenEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"/a%2Fb+c", "/a/b c"},
      {"%2B", "+"},           // an escaped plus stays a plus
      {"%zz", "%zz"},         // not hex: copied
      {"%4", "%4"},           // too short at the end
      {"%", "%"},
      {"a%4a%4A", "aJJ"},
      {"%C3%BC", "\xC3\xBC"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), std::string(c.out)) << c.in;
  // This case stands outside the table because its result holds a NUL byte, where a plain C string
  // would end; the length 2 keeps both the NUL and the x.
  EXPECT_EQ(UrlDecode("%00x"), std::string("\0x", 2));
}

// A space is written as %20, not as a plus, although UrlDecode reads both as a space.
TEST(UrlEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"*", "%2A"},
      {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
      {"?&=+%", "%3F%26%3D%2B%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
  // Encoding then decoding gives every byte back.
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

TEST(JsonErrorResponse, EscapesTheDetailAndLeavesOutAnEmptyOne) {
  // Quotes and backslashes are escaped, CR, LF and tab are dropped, and UTF-8 bytes pass
  // unchanged.
  const struct {
    const char* detail;
    const char* body;
  } cases[] = {
      {"", R"({"error":"x"})"},
      {"a\"b", R"({"error":"x","detail":"a\"b"})"},
      {"c:\\d", R"({"error":"x","detail":"c:\\d"})"},
      {"line\r\nnext\ttab", R"({"error":"x","detail":"linenexttab"})"},
      {"caf\xC3\xA9", "{\"error\":\"x\",\"detail\":\"caf\xC3\xA9\"}"},
  };
  for (const auto& c : cases) {
    HttpResponse r = JsonErrorResponse(409, "x", c.detail);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(r.body, c.body);
  }
}

TEST(ResponseHead, FixedHeadersInOrderThenExtrasThenClose) {
  HttpResponse r = TextResponse("hello");
  r.AddHeader("Set-Cookie", "a=1");
  r.AddHeader("X-Two", "2");
  EXPECT_EQ(ResponseHead(r),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
            "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
            "Set-Cookie: a=1\r\nX-Two: 2\r\nConnection: close\r\n\r\n");
  HttpResponse empty{204, "", "", {}, {}};
  // The 60 characters are the first three lines with their line ends: 25 + 16 + 19.
  EXPECT_EQ(ResponseHead(empty).substr(0, 60), "HTTP/1.1 204 No Content\r\nContent-Type: \r\nContent-Length: 0\r\n");
}

TEST(ReasonPhrase, KnownCodesAndTheTwoFallbacks) {
  // Codes without a phrase of their own fall back by range: 399 gives OK, 418 gives Error.
  const struct {
    int status;
    const char* reason;
  } cases[] = {
      {200, "OK"}, {204, "No Content"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {413, "Payload Too Large"},
      {500, "Internal Server Error"}, {503, "Service Unavailable"}, {302, "OK"}, {101, "OK"},
      {408, "Request Timeout"}, {409, "Conflict"}, {411, "Length Required"}, {414, "URI Too Long"},
      {431, "Request Header Fields Too Large"}, {502, "Bad Gateway"}, {399, "OK"}, {418, "Error"}, {599, "Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonPhrase(c.status), c.reason) << c.status;
}

TEST(HttpRequest, LookupsAreExactAndEmptyWhenAbsent) {
  HttpRequest r;
  r.headers["x-tarv-token"] = "k";
  r.query["site"] = "a b";
  // Lookup does not fold case, so a caller must ask for a header in the case it was stored in.
  EXPECT_EQ(r.Header("x-tarv-token"), "k");
  EXPECT_EQ(r.Header("X-Tarv-Token"), "");
  EXPECT_EQ(r.Query("site"), "a b");
  EXPECT_EQ(r.Query("other"), "");
  EXPECT_EQ(JsonResponse("{}").contentType, "application/json; charset=utf-8");
}

}  // namespace
}  // namespace tarv::net
