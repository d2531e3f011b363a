/*
 * Runs a real server inside the test process, sends it exact bytes over loopback and checks the
 * status line, the body and whether the handler ran. TestHandler echoes the request it was given
 * as JSON, so the answer shows how the request was decoded; a few paths make it throw or return a
 * chosen status or body instead. The HttpServerTest cases share one server setup and the count of
 * handled requests, so a test that changes a path rule, the token checker or the handler puts it
 * back at its end. The last test stands outside that fixture and starts and stops the server
 * itself.
 */
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "net/body_files.h"
#include "net/http_client.h"
#include "platform/files/files.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

using test::BodyOf;
using test::RawExchange;

// Atomic because the handler runs on another thread while the test's own thread waits in
// RawExchange. The count goes on from test to test, so it is compared before and after an exchange
// and not with a fixed number.
std::atomic<int> handled{0};

HttpResponse TestHandler(const HttpRequest& request) {
  // Counted before anything can throw, so a request whose handler fails still counts as handled.
  ++handled;
  // The quotes and the line feed try the escaping of the error answer:
  // RawRequestsFromWellFormedToHostile expects the quotes escaped and the line feed left out.
  if (request.path == "/throw") throw std::runtime_error("bad \"quote\"\nhere");
  // An int is not a std::exception and carries no message, so the server has to supply the detail
  // itself: "unknown error".
  if (request.path == "/throw-other") throw 7;
  if (request.path == "/out-of-memory") throw std::bad_alloc();
  if (request.path.rfind("/shared/", 0) == 0) {
    // The prefix is eight characters long, so "/shared/10" leaves "10" and the body is ten times
    // the letter s.
    return SharedJsonResponse(std::make_shared<const std::string>(std::stoul(request.path.substr(8)), 's'));
  }
  if (request.path.rfind("/status/", 0) == 0) {
    HttpResponse r = TextResponse("s");
    r.status = std::stoi(request.path.substr(8));
    return r;
  }
  JsonWriter w;
  w.BeginObject(true);
  // The plain GET case compares this object as one whole string, so adding a key or changing the
  // order of the keys means changing that expectation too.
  w.KeyString("method", request.method).KeyString("path", request.path).KeyString("peer", request.peer);
  w.Key("bodyBytes").UInt64(request.body.size());
  // Bodies of more than 64 bytes are not echoed, which keeps the answers to the multi-megabyte
  // requests short; bodyBytes still gives their real size.
  w.KeyString("body", request.body.size() <= 64 ? request.body : std::string("(long)"));
  w.KeyString("q", request.Query("q")).KeyString("agent", request.Header("user-agent"));
  w.KeyString("type", request.Header("content-type")).KeyString("custom", request.Header("x-custom"));
  // The echo shows "" for a Content-Type that was not sent, so this key is what tells a missing
  // header from an empty one.
  w.KeyBool("hasType", request.headers.count("content-type") > 0);
  w.KeyString("length", request.Header("content-length"));
  // Written only when the flag is set, so that its mere presence in the answer can be tested and
  // ordinary echoes stay as they are.
  if (request.bodyTooLarge) w.KeyBool("bodyTooLarge", true);
  w.EndObject();
  return JsonResponse(w.TakeText());
}

class HttpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HttpLimits limits;
    // SlowPeersAreCutOffByTheHeadsDeadline depends on these two values: its 200 ms between bytes
    // must stay below the idle limit, and its time bounds of 2.5 s and 6 s must enclose the head's
    // deadline.
    limits.receiveIdleMillis = 400;
    limits.headDeadlineMillis = 3000;
    SetHttpLimits(limits);
    std::string error;
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide.
    ASSERT_TRUE(ListenHttp(0, false, TestHandler, error)) << error;
  }
  static void TearDownTestSuite() {
    StopHttp();
    SetTokenChecker({});
  }
  // Asked for on every use and not stored, because a test may call ListenHttp with port 0 again
  // and the server may then have another port.
  int port() const { return ListeningPort(); }
};

// The 413 answer to a large body that came without an accepted key, whether the key is missing or
// wrong.
const std::string kTooLarge =
    R"({"error":"bodyTooLarge","detail":"a large body needs the key of this server in X-Tarv-Token"})";

// A body declared past its path's bound is never read: the handler is told
// so as soon as the head is in; the bound holds for the decoded path,
// whatever the query.
TEST_F(HttpServerTest, BodyPastItsPathsBoundIsDropped) {
  // With a bound of 8, a declared length of 9 is already dropped and one of 8 is still read. The
  // second case spells the path with %65, which decodes to the letter e, so it falls under the
  // same bound.
  SetPathBodyBound("/bounded", 8);
  const struct {
    const char* name;
    std::string request;
    // A piece of the echoed JSON that the answer must contain. It also decides whether the
    // bodyTooLarge flag is expected.
    std::string body;
  } cases[] = {
      {"past the bound", "POST /bounded HTTP/1.1\r\nContent-Length: 20\r\n\r\n01234567890123456789",
       R"("bodyBytes":0,"body":"")"},
      {"encoded path with a query", "POST /bound%65d?q=1 HTTP/1.1\r\nContent-Length: 9\r\n\r\n012345678",
       R"("bodyBytes":0,"body":"")"},
      {"its head alone: answered without waiting for the body",
       "POST /bounded HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", R"("bodyBytes":0,"body":"")"},
      {"at the bound", "POST /bounded HTTP/1.1\r\nContent-Length: 8\r\n\r\n01234567",
       R"("bodyBytes":8,"body":"01234567")"},
      {"another path", "POST /other HTTP/1.1\r\nContent-Length: 20\r\n\r\n01234567890123456789",
       R"("bodyBytes":20,"body":"01234567890123456789")"},
  };
  for (const auto& c : cases) {
    // The client ends its side after the request. For the case that sends a head alone, a server
    // that tried to read the million declared bytes would find the input cut short and close
    // without an answer, so the 200 shows that it did not wait.
    test::RawAnswer answer = RawExchange(port(), c.request, true);
    EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find("\r\n")), "HTTP/1.1 200 OK") << c.name;
    const std::string body = BodyOf(answer.bytes);
    EXPECT_NE(body.find(c.body), std::string::npos) << c.name << ": " << body;
    // The text ":0," occurs in the expected piece only when the body was dropped: "bodyBytes":0,
    // has it, "bodyBytes":20, does not. The flag must be there in exactly those cases.
    EXPECT_EQ(body.find("bodyTooLarge") != std::string::npos, c.body.find(":0,") != std::string::npos)
        << c.name << ": " << body;
  }
  // The bound is kept per path outside this test, so it is set back to 0 for the tests that
  // follow.
  SetPathBodyBound("/bounded", 0);
}

TEST_F(HttpServerTest, RawRequestsFromWellFormedToHostile) {
  // The two bare LF cases leave the client's side open, so their 400 has to come from the line end
  // itself and not from the end of the input. The case with a length of 4194305 is one byte past 4
  // MiB and sends no body, so it is refused from the head alone.
  const struct {
    const char* name;
    std::string request;
    bool endInput;           // the client ends its side after the request
    std::string statusLine;  // "" = closed without any answer
    std::string body;        // checked when not empty
    bool handlerCalled;
  } cases[] = {
      {"plain GET", "GET /a%2Fb?q=1+2 HTTP/1.1\r\nHost: h\r\n\r\n", true, "HTTP/1.1 200 OK",
       R"({"method":"GET","path":"/a/b","peer":"127.0.0.1","bodyBytes":0,"body":"","q":"1 2","agent":"",)"
       R"("type":"","custom":"","hasType":false,"length":""})",
       true},
      {"request line without a space", "GET\r\nHost: h\r\n\r\n", true, "", "", false},
      {"empty request line", "\r\n\r\n", true, "", "", false},
      {"bare LF is refused at once", "GET / HTTP/1.1\nHost: h\n\n", false, "HTTP/1.1 400 Bad Request",
       R"({"error":"badLineEnd","detail":"the lines of a request end with CR LF"})", false},
      {"bare LF after a CR LF line", "GET / HTTP/1.1\r\nHost: h\n\r\n", false, "HTTP/1.1 400 Bad Request", "",
       false},
      {"non-numeric length", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", true, "HTTP/1.1 400 Bad Request",
       R"({"error":"badContentLength","detail":"Content-Length is decimal digits alone, given once or with one value"})",
       false},
      {"length with a plus sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"length as a list", "POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nabcde", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"empty length", "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", true, "HTTP/1.1 400 Bad Request", "",
       false},
      {"blanks around the length", "POST / HTTP/1.1\r\nContent-Length:  5 \t\r\n\r\nabcde", true,
       "HTTP/1.1 200 OK", "", true},
      {"folded header line", "GET / HTTP/1.1\r\nHost: h\r\nX-Tarv-Token: a\r\n b\r\n\r\n", true,
       "HTTP/1.1 400 Bad Request",
       R"({"error":"foldedHeader","detail":"a header line may not start with a blank; folded headers are not read"})",
       false},
      {"folded with a tab", "GET / HTTP/1.1\r\nHost: h\r\n\tx: y\r\n\r\n", true, "HTTP/1.1 400 Bad Request", "",
       false},
      {"blank before the first header", "GET / HTTP/1.1\r\n Host: h\r\n\r\n", true, "HTTP/1.1 400 Bad Request",
       "", false},
      {"two keys", "GET / HTTP/1.1\r\nX-Tarv-Token: a\r\nx-tarv-token: a\r\n\r\n", true,
       "HTTP/1.1 400 Bad Request",
       R"({"error":"repeatedKey","detail":"X-Tarv-Token, X-Tarv-Session and X-Tarv-Pair may each be given once"})",
       false},
      {"two session values", "GET / HTTP/1.1\r\nX-Tarv-Session: a\r\nX-Tarv-Session: b\r\n\r\n", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"two pairing codes", "POST / HTTP/1.1\r\nX-Tarv-Pair: a\r\nx-tarv-pair: b\r\nContent-Length: 0\r\n\r\n", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"one of each key header", "GET / HTTP/1.1\r\nX-Tarv-Token: a\r\nX-Tarv-Session: b\r\nX-Tarv-Pair: c\r\n\r\n",
       true, "HTTP/1.1 200 OK", "", true},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", true,
       "HTTP/1.1 400 Bad Request", "", false},
      {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", true,
       "HTTP/1.1 200 OK", "", true},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", true,
       "HTTP/1.1 411 Length Required", "", false},
      {"declared length past the limit", "POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", true,
       "HTTP/1.1 413 Payload Too Large", kTooLarge, false},
      {"body cut short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true, "", "", false},
      {"head cut short", "GET / HTTP/1.1\r\nHost: h\r\n", true, "", "", false},
      {"body without a length is kept", "POST /x HTTP/1.1\r\n\r\nextra", true, "HTTP/1.1 200 OK", "", true},
      {"HEAD gets no body", "HEAD / HTTP/1.1\r\n\r\n", true, "HTTP/1.1 200 OK", "", true},
      {"302 reads OK", "GET /status/302 HTTP/1.1\r\n\r\n", true, "HTTP/1.1 302 OK", "s", true},
      {"409 reads Conflict", "GET /status/409 HTTP/1.1\r\n\r\n", true, "HTTP/1.1 409 Conflict", "s", true},
      {"handler exception", "GET /throw HTTP/1.1\r\n\r\n", true, "HTTP/1.1 500 Internal Server Error",
       R"({"error":"internalError","detail":"bad \"quote\"here"})", true},
      {"other exception", "GET /throw-other HTTP/1.1\r\n\r\n", true, "HTTP/1.1 500 Internal Server Error",
       R"({"error":"internalError","detail":"unknown error"})", true},
      {"out of memory", "GET /out-of-memory HTTP/1.1\r\n\r\n", true, "HTTP/1.1 500 Internal Server Error",
       R"({"error":"outOfMemory","detail":"the server ran out of memory for this request"})", true},
  };
  for (const auto& c : cases) {
    int before = handled.load();
    test::RawAnswer answer = RawExchange(port(), c.request, c.endInput);
    EXPECT_TRUE(answer.closed) << c.name;
    // For these cases the server has to close without sending a single byte, not even an error
    // status.
    if (c.statusLine.empty()) {
      EXPECT_EQ(answer.bytes, "") << c.name;
    } else {
      EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find("\r\n")), c.statusLine) << c.name;
      // An empty body in the table means unchecked, not expected to be empty. That HEAD really
      // gets no body is checked in the next test.
      if (!c.body.empty()) {
        EXPECT_EQ(BodyOf(answer.bytes), c.body) << c.name;
      }
    }
    // A difference of 0 shows that the server refused the request before the handler saw it. The
    // throwing paths count as 1.
    EXPECT_EQ(handled.load() - before, c.handlerCalled ? 1 : 0) << c.name;
  }
}

TEST_F(HttpServerTest, HeadKeepsTheLengthOfTheBodyItLeavesOut) {
  std::string head = RawExchange(port(), "HEAD /h HTTP/1.1\r\n\r\n").bytes;
  // Methods are compared with their case, so "head" is no HEAD request and its answer keeps the
  // body. That body gives the length the HEAD answer has to declare.
  std::string lower = RawExchange(port(), "head /h HTTP/1.1\r\n\r\n").bytes;
  EXPECT_EQ(BodyOf(head), "");
  EXPECT_NE(BodyOf(lower), "");
  // Both echo a four-letter method, so their bodies are equally long.
  std::string length = "Content-Length: " + std::to_string(BodyOf(lower).size()) + "\r\n";
  EXPECT_NE(head.find(length), std::string::npos) << head;
  // A POST without Content-Length still passes on the bytes that came after its head.
  EXPECT_NE(BodyOf(RawExchange(port(), "POST /x HTTP/1.1\r\n\r\nextra").bytes).find(R"("body":"extra")"),
            std::string::npos);
}

// A body kept elsewhere goes out as it is, joined to a short head or after a
// long one, and HEAD leaves it out with its length.
TEST_F(HttpServerTest, ASharedBodyIsSentWhole) {
  // The raw client reads at most 16384 bytes at a time, so the larger body takes at least 19
  // reads, and comparing it as a whole shows lost or repeated bytes.
  for (const size_t size : {size_t{10}, size_t{300000}}) {
    const std::string length = "Content-Length: " + std::to_string(size) + "\r\n";
    const std::string path = "/shared/" + std::to_string(size);
    const std::string got = RawExchange(port(), "GET " + path + " HTTP/1.1\r\n\r\n").bytes;
    EXPECT_NE(got.find(length), std::string::npos) << size;
    EXPECT_EQ(BodyOf(got), std::string(size, 's')) << size;
    const std::string head = RawExchange(port(), "HEAD " + path + " HTTP/1.1\r\n\r\n").bytes;
    EXPECT_NE(head.find(length), std::string::npos) << size;
    EXPECT_EQ(BodyOf(head), "") << size;
  }
}

TEST_F(HttpServerTest, SlowPeersAreCutOffByTheHeadsDeadline) {
  // The limits of this suite: 400 ms idle, 3 s for the whole head. A peer
  // that trickles a byte now and then is still cut off by the head's overall
  // deadline.
  platform::Socket socket;
  ASSERT_EQ(platform::ConnectTcp("127.0.0.1", port(), 1000, socket), 0);
  double start = platform::MonotonicSeconds();
  bool closed = false;
  // The loop is bounded at 100 waits of 200 ms, about 20 s, so the test fails instead of hanging
  // if the server never closes.
  for (int i = 0; i < 100 && !closed; ++i) {
    // The result is not looked at: the server may close at any moment, and the wait below notices
    // that.
    socket.SendAll("X");
    // The test sends no complete head, so the socket becomes readable only when the server gives
    // up on it. The wait is half the idle limit of 400 ms, which the next byte therefore meets in
    // time.
    if (platform::WaitReadable(socket, 200)) closed = true;
  }
  EXPECT_TRUE(closed);
  double took = platform::MonotonicSeconds() - start;
  // More than 2.5 s shows that the idle limit did not end the connection, and less than 6 s that
  // the 3 s deadline did, with room for a busy machine.
  EXPECT_GT(took, 2.5);
  EXPECT_LT(took, 6.0);
}

// A large body is taken only with a key and only by a path that keeps its
// bodies in files: it goes to a file of the folder the path's check names as
// it arrives, and the handler is given the file, which is gone once it has
// answered. Every other path refuses it from the head, with the key too.
TEST_F(HttpServerTest, OnlyAKeyedBodyToAFilePathMayBeLarge) {
  test::TempDir folder;
  SetTokenChecker([](const std::string& key) { return key == "good"; });
  std::string seenFile;
  uint64_t seenBytes = 0;
  // This check decides from the declared length alone: it either names the folder for the file or
  // fills in the refusal to send. It captures the local folder by reference, so it has to be taken
  // out again before the test returns.
  SetPathBodyFile("/file", [&](const std::string&, uint64_t declared, std::string& into, HttpResponse& refusal) {
    // The limit lies between the 4194305 bytes that are accepted below and the 6000001 that are
    // refused with 507.
    if (declared > 6000000) {
      refusal = JsonErrorResponse(507, "storeFull", "no room");
      return false;
    }
    into = folder.path();
    return true;
  });
  std::string error;
  ASSERT_TRUE(ListenHttp(
      0, false,
      [&](const HttpRequest& request) {
        platform::FileInfo info;
        // The size has to be read here, inside the handler, because the file is removed once the
        // request is answered.
        if (!request.bodyFile.empty() && platform::GetFileInfo(request.bodyFile, info)) {
          seenFile = request.bodyFile;
          seenBytes = info.size;
        }
        return TestHandler(request);
      },
      error))
      << error;
  // One byte more than the 4194304 a body kept in memory may have, so it passes only as a keyed
  // body to the file path.
  const std::string body(4194305, 'b');
  const struct {
    const char* path;
    std::string key;
    std::string status;
  } cases[] = {
      {"/file", "good", "HTTP/1.1 200 OK"},
      {"/file", "bad", "HTTP/1.1 413 Payload Too Large"},
      {"/file", "", "HTTP/1.1 413 Payload Too Large"},
      {"/big", "good", "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    // The whole body is sent even where the head is refused, so the 413 also has to reach a client
    // that is still sending.
    test::RawAnswer answer = RawExchange(port(), std::string("POST ") + c.path + " HTTP/1.1\r\nX-Tarv-Token: " +
                                                     c.key + "\r\nContent-Length: 4194305\r\n\r\n" + body);
    EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find("\r\n")), c.status) << c.path << " " << c.key;
  }
  // The keyed body to the file path arrived whole in a file of the folder,
  // and nothing of it stays behind.
  EXPECT_EQ(seenFile.rfind(folder.path() + "/", 0), 0u) << seenFile;
  // These are checked after the last exchange. Only the first case may hand over a file, so the
  // values seen are those of that case.
  EXPECT_EQ(seenBytes, 4194305u);
  std::vector<platform::DirEntry> left;
  platform::ListDirectory(folder.path(), left);
  EXPECT_TRUE(left.empty());
  // Refused from the head, before a byte of the body: past the path's check,
  // past the keyed limit, and by a path that keeps bodies in memory.
  const struct {
    // The length 1073741825 is 1 GiB plus one byte. With the good key the answer names the general
    // limit and not "no room", although the path's check would refuse that size too, so the limit
    // is what the client hears of first.
    const char* path;
    std::string key;
    const char* length;
    std::string answer;
  } refused[] = {
      {"/file", "good", "6000001", R"({"error":"storeFull","detail":"no room"})"},
      {"/file", "good", "1073741825",
       R"({"error":"bodyTooLarge","detail":"a body may take at most 1073741824 bytes, with the key too"})"},
      {"/file", "bad", "1073741825", kTooLarge},
      {"/big", "good", "800000000",
       R"({"error":"bodyTooLarge","detail":"a body to this path may take at most 4194304 bytes"})"},
  };
  for (const auto& r : refused) {
    // Only the head is sent, so each of these answers has to be made from the declared length.
    test::RawAnswer answer = RawExchange(port(), std::string("POST ") + r.path + " HTTP/1.1\r\nX-Tarv-Token: " +
                                                     r.key + "\r\nContent-Length: " + r.length + "\r\n\r\n");
    EXPECT_EQ(BodyOf(answer.bytes), r.answer) << r.path << " " << r.length;
  }
  // The path's check and the handler above refer to locals of this test, so both are replaced
  // before those go out of scope.
  SetPathBodyFile("/file", {});
  SetTokenChecker({});
  // Gives the tests that follow the plain TestHandler again, possibly on another port.
  ASSERT_TRUE(ListenHttp(0, false, TestHandler, error)) << error;
}

// A head past its limit is answered before the connection closes, never
// handed to the handler: 414 while the request line has not ended, else 431.
TEST_F(HttpServerTest, OversizedHeadIsRefusedWithItsStatus) {
  // In the first case the request line ends at once and a header is too long, hence 431. In the
  // second, 10 MiB pass without the line ending, hence 414.
  const struct {
    std::string request;
    std::string statusLine;
  } cases[] = {
      {"GET / HTTP/1.1\r\nX-Fill: " + std::string(4194304, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /" + std::string(10 * 1024 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long"},
  };
  for (const auto& c : cases) {
    int before = handled.load();
    // The server may stop reading long before the request is sent in full, and its answer must
    // still arrive whole.
    test::RawAnswer answer = RawExchange(port(), c.request);
    EXPECT_EQ(answer.bytes.substr(0, answer.bytes.find("\r\n")), c.statusLine);
    EXPECT_EQ(handled.load(), before);
  }
}

TEST_F(HttpServerTest, CurlGetsTheAnswerUnchanged) {
  test::TempDir dir;
  std::string out = dir.File("out");
  std::string command =
      "curl -s -i --max-time 10 -H 'X-Custom: c1' --data-binary 'hello' 'http://127.0.0.1:" +
      std::to_string(port()) + "/echo?q=%C3%BC' > " + out;
  // With -i the head goes to the file as well, before the body, and --data-binary makes the
  // request a POST. The ten-second limit keeps a server that does not answer from blocking the
  // test.
  ASSERT_EQ(test::RunCommand(command), 0);
  std::string answer = test::ReadFile(out);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(answer.find(R"("method":"POST","path":"/echo")"), std::string::npos) << answer;
  // The query's %C3%BC has to come back as the two raw UTF-8 bytes of the letter ü, not as a JSON
  // escape.
  EXPECT_NE(answer.find("\"body\":\"hello\",\"q\":\"\xC3\xBC\""), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("custom":"c1")"), std::string::npos) << answer;
}

TEST(ListenHttp, ErrorsSayWhatIsWrongWithThePortOrAddress) {
  std::string error;
  ASSERT_TRUE(ListenHttp(0, false, TestHandler, error)) << error;
  int port = ListeningPort();
  EXPECT_GT(port, 0);
  EXPECT_TRUE(ServerRunning());

  // The first case asks again for the port the running server holds, so it finds it taken. The
  // second shows that a host name is not accepted as a bind address, the third a well-formed
  // address that this machine is expected not to have.
  const struct {
    int port;
    const char* bind;
    std::string error;
  } cases[] = {
      {port, "", "port " + std::to_string(port) + " is in use by another program"},
      {0, "localhost",
       "--bind wants an address of this machine, such as 10.0.0.5 or 127.0.0.1, not localhost"},
      {0, "10.255.255.254", "10.255.255.254 is not an address of this machine; ip address shows which are"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_FALSE(ListenHttp(c.port, false, TestHandler, message, c.bind));
    EXPECT_EQ(message, c.error);
  }
  EXPECT_EQ(ListeningPort(), port) << "a failed start leaves the running server alone";

  StopHttp();
  // Port 0 stands for not listening, and the connection attempt below confirms from outside that
  // the socket is really closed.
  EXPECT_EQ(ListeningPort(), 0);
  EXPECT_FALSE(ServerRunning());
  platform::Socket refused;
  EXPECT_NE(platform::ConnectTcp("127.0.0.1", port, 1000, refused), 0);
  // The port is free again at once.
  ASSERT_TRUE(ListenHttp(port, false, TestHandler, error, "127.0.0.1")) << error;
  EXPECT_EQ(ListeningPort(), port);
  StopHttp();
}

}  // namespace
}  // namespace tarv::net
