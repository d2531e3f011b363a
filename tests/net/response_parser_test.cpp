/*
 * Checks the client's side of HTTP: splitting response headers, and a parser that takes an answer
 * in pieces and reports whether it needs more, is complete or has failed. FeedAll plays the
 * connection, feeding pieces until the parser decides and calling Finish when the input ends
 * first. The cases cover bodies framed by length, by chunks and by the close of the connection,
 * and the last test checks that a head, a chunk size line or a trailer cannot grow without end.
 */
#include "net/response_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarv::net {
namespace {

using State = ResponseParser::State;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Feeds the answer in pieces of `step` bytes, then ends the input.
State FeedAll(const std::string& bytes, size_t step, ResponseParser& parser) {
  State state = State::NeedMore;
  for (size_t i = 0; i < bytes.size() && state == State::NeedMore; i += step) {
    // substr cuts the last piece to what is left, so the size of the answer need not be a multiple
    // of the step.
    state = parser.Feed(std::string_view(bytes).substr(i, step));
  }
  // The end of input settles what is still open: a body that runs until the close becomes
  // complete, while a short length, chunk or head becomes a failure.
  return state == State::NeedMore ? parser.Finish() : state;
}

TEST(ResponseHeaders, NamesLowerCasedLeadingSpacesOnlyRepeatsKept) {
  // Only spaces are taken off the front of a value: the tab of X-Tab and the trailing blank of X-A
  // stay. Both Set-Cookie lines are kept in their order, which is why the result is a list of
  // pairs and not a map.
  EXPECT_EQ(ParseResponseHeaders("HTTP/1.1 200 OK\r\nContent-Type:text/html\r\nX-A:   b \r\nno colon\r\n"
                                 "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-Tab:\tv\r\n\r\n"),
            (Headers{{"content-type", "text/html"},
                     {"x-a", "b "},
                     {"set-cookie", "a=1"},
                     {"set-cookie", "b=2"},
                     {"x-tab", "\tv"}}));
  EXPECT_TRUE(ParseResponseHeaders("H").empty());
  EXPECT_TRUE(ParseResponseHeaders("HTTP/1.1 200 OK").empty());
}

TEST(ResponseParser, EveryFramingWhateverThePiecesTheBytesArriveIn) {
  const struct {
    const char* name;
    std::string bytes;
    State state;
    int status;
    std::string body;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", State::Complete, 200, "hello"},
      {"length ignores what follows", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", State::Complete, 200,
       "he"},
      {"until close", "HTTP/1.0 404 Not Found\r\nX: y\r\n\r\nrest of it", State::Complete, 404, "rest of it"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;ext=1\r\n0123456789\r\n"
                  "0\r\nTrailer: t\r\n\r\n",
       State::Complete, 200, "hello0123456789"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       State::Complete, 200, "x"},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", State::Complete, 204, ""},
      {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\n"
                                 "Content-Length: 0\r\n\r\n",
       State::Complete, 302, ""},
      {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", State::Failed, 0, "hello"},
      {"chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", State::Failed, 0, "hel"},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n", State::Failed, 0, "x"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::Failed, 0, ""},
      {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n",
       State::Failed, 0, ""},
      {"chunk without its CR LF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxy0\r\n\r\n",
       State::Failed, 0, "x"},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", State::Failed, 0, ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", State::Failed, 0, ""},
      {"not http", "SSH-2.0-x\r\n\r\n", State::Failed, 0, ""},
      {"no head end", "HTTP/1.1 200 OK\r\n", State::Failed, 0, ""},
  };
  for (const auto& c : cases) {
    // Each answer is fed whole, byte by byte and in sevens. Single bytes split every CR LF and
    // every chunk size, so a parser that expects them in one piece fails here.
    for (size_t step : {c.bytes.size(), size_t{1}, size_t{7}}) {
      ResponseParser parser;
      ASSERT_EQ(FeedAll(c.bytes, step, parser), c.state) << c.name << " step " << step;
      // The status is not checked for failed answers; the 0 in their rows only fills the column.
      if (c.state == State::Complete) {
        EXPECT_EQ(parser.status(), c.status) << c.name;
      }
      // The body is compared after a failure too: what was decoded before the error stays
      // readable, such as "hel" of a chunk of five.
      EXPECT_EQ(parser.body(), c.body) << c.name << " step " << step;
    }
  }
}

TEST(ResponseParser, HeadAndTrailerAreBounded) {
  ResponseParser parser;
  std::string filler(kMaxResponseHead + 10, 'a');
  EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\nX: " + filler), State::Failed);

  ResponseParser chunked;
  // A chunk size line of 2000 digits without a line end has to fail at once, not wait for more
  // input.
  EXPECT_EQ(chunked.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1')),
            State::Failed);

  ResponseParser trailer;
  // The last chunk has arrived but not the blank line that ends the trailer, so the answer is not
  // complete yet.
  ASSERT_EQ(trailer.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n"), State::NeedMore);
  std::string line = "T: " + std::string(1000, 'x') + "\r\n";
  State state = State::NeedMore;
  // Each line has 1005 bytes, so the parser has to give up before about 2 MB of trailer; the count
  // also ends the loop if it never does.
  for (int i = 0; i < 2000 && state == State::NeedMore; ++i) state = trailer.Feed(line);
  EXPECT_EQ(state, State::Failed);
}

}  // namespace
}  // namespace tarv::net
