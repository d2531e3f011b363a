#include "net/http_client.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/json_writer.h"
#include "net/http_server.h"
#include "net/tls_state.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/network/socket.h"
#include "tests/net/net_test_support.h"
#include "tests/support/test_support.h"

namespace tarv::net {
namespace {

HttpResponse Echo(const HttpRequest& request) {
  if (request.path == "/missing") {
    HttpResponse r = JsonErrorResponse(404, "notFound", "");
    return r;
  }
  if (request.path == "/moved") {
    HttpResponse r = TextResponse("");
    r.status = 302;
    r.AddHeader("Location", "http://127.0.0.1:1/elsewhere");
    return r;
  }
  JsonWriter w;
  w.BeginObject(true);
  w.KeyString("method", request.method).KeyString("target", request.path + "?" + request.Query("q"));
  w.KeyString("body", request.body).KeyBool("hasType", request.headers.count("content-type") > 0);
  w.KeyString("type", request.Header("content-type")).KeyString("length", request.Header("content-length"));
  w.KeyString("agent", request.Header("user-agent")).KeyString("custom", request.Header("x-custom"));
  w.KeyString("host", request.Header("host"));
  w.EndObject();
  return JsonResponse(w.TakeText());
}

std::string Member(const HttpResult& result, std::string_view name) {
  JsonValue value;
  std::string error;
  if (!ParseJson(result.body, value, error, false)) return "(not json: " + result.body + ")";
  const JsonValue* member = value.Find(name);
  if (member == nullptr) return "(none)";
  return member->kind == JsonKind::Bool ? (member->boolean ? "true" : "false") : member->text;
}

// Answers one connection with fixed bytes and keeps the request it got.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    std::string step;
    platform::ListenTcp4("127.0.0.1", 0, 4, listener_, step);
    port_ = platform::LocalPort(listener_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() { thread_.join(); }
  int port() const { return port_; }

 private:
  void Serve() {
    if (!platform::WaitReadable(listener_, 5000)) return;
    platform::Socket socket;
    std::string peer;
    if (platform::AcceptTcp(listener_, socket, peer) != 0) return;
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos && platform::WaitReadable(socket, 2000)) {
      size_t received = 0;
      if (socket.Receive(chunk, sizeof chunk, received) != platform::IoStatus::Done) break;
      request.append(chunk, received);
    }
    socket.SendAll(answer_);
  }

  std::string answer_;
  platform::Socket listener_;
  int port_ = 0;
  std::thread thread_;
};

// Runs a script on the first connection it accepts: a peer that misbehaves
// in one exact way.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(platform::Socket&)> script) : script_(std::move(script)) {
    std::string step;
    platform::ListenTcp4("127.0.0.1", 0, 4, listener_, step);
    port_ = platform::LocalPort(listener_);
    thread_ = std::thread([this] {
      if (!platform::WaitReadable(listener_, 5000)) return;
      platform::Socket socket;
      std::string peer;
      if (platform::AcceptTcp(listener_, socket, peer) == 0) script_(socket);
    });
  }
  ~ScriptedServer() { thread_.join(); }
  std::string Url(bool secure) const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
  }

 private:
  std::function<void(platform::Socket&)> script_;
  platform::Socket listener_;
  int port_ = 0;
  std::thread thread_;
};

// Reads until the head of a request has arrived (or two seconds pass).
void ReadHead(platform::Socket& socket, platform::TlsSession* tls) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos && platform::WaitReadable(socket, 2000)) {
    size_t received = 0;
    platform::IoStatus status = tls != nullptr ? tls->Read(chunk, sizeof chunk, received)
                                               : socket.Receive(chunk, sizeof chunk, received);
    if (status == platform::IoStatus::WantRead) continue;
    if (status != platform::IoStatus::Done) return;
    request.append(chunk, received);
  }
}

// Sends `bytes` one at a time, one every 100 ms, for at most five seconds or
// until the client has gone.
void Trickle(platform::Socket& socket, platform::TlsSession* tls, std::string_view bytes) {
  for (size_t i = 0; i < 50; ++i) {
    std::string_view one = bytes.substr(i % bytes.size(), 1);
    bool sent = tls != nullptr ? test::TlsWriteAll(socket, *tls, one) : socket.SendAll(one);
    if (!sent) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The server side of a TLS handshake with this machine's certificate.
bool AcceptTls(platform::Socket& socket, platform::TlsSession& tls) {
  std::string error;
  if (!StartTls(error) || !tls.StartServer(*ServerCredentials(), socket)) return false;
  return test::DriveHandshake(socket, tls, 3000) == platform::IoStatus::Done;
}

// A trickling peer holds the caller no longer than its time-out, whatever it
// trickles: the TLS handshake, or the answer over plain HTTP or TLS.
TEST(HttpClient, OneDeadlineBoundsTheWholeCall) {
  std::string error;
  ASSERT_TRUE(StartTls(error)) << error;  // the certificate is made before any clock runs
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  const struct {
    const char* name;
    bool secure;
    std::function<void(platform::Socket&)> script;
  } cases[] = {
      {"handshake", true,
       [](platform::Socket& s) {
         // A handshake record header announcing 64 bytes, then one byte at a time.
         s.SendAll(std::string_view("\x16\x03\x03\x00\x40", 5));
         Trickle(s, nullptr, std::string(64, '\x02'));
       }},
      {"plain answer", false,
       [&](platform::Socket& s) {
         ReadHead(s, nullptr);
         s.SendAll(head);
         Trickle(s, nullptr, "x");
       }},
      {"TLS answer", true,
       [&](platform::Socket& s) {
         platform::TlsSession tls;
         if (!AcceptTls(s, tls)) return;
         ReadHead(s, &tls);
         test::TlsWriteAll(s, tls, head);
         Trickle(s, &tls, "x");
       }},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    double start = platform::MonotonicSeconds();
    HttpResult r = HttpGet(server.Url(c.secure), {}, 1500, {});
    double took = platform::MonotonicSeconds() - start;
    EXPECT_EQ(r.error, "timeout") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_LT(took, 2.4) << c.name;
  }
}

bool stopAsked = false;

// Bounded by silence, a call takes as long as the answer keeps coming, and
// ends at the first silence as long as the time-out, or once the caller's
// stop says so.
TEST(HttpClient, ASilenceBoundCallTakesAsLongAsBytesKeepComing) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\n";
  const auto answer = [&](int pauseMillis) {
    return [&head, pauseMillis](platform::Socket& s) {
      ReadHead(s, nullptr);
      s.SendAll(head);
      for (int i = 0; i < 25; ++i) {
        if (i == 12) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
        if (!s.SendAll("x")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
  };
  const struct {
    const char* name;
    int pauseMillis;
    bool stop;
    const char* error;
  } cases[] = {
      {"a steady trickle of 2.5 s", 0, false, ""},
      {"a silence of 4 s", 4000, false, "timeout"},
      {"a stop", 0, true, "timeout"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(answer(c.pauseMillis));
    stopAsked = c.stop;
    const double start = platform::MonotonicSeconds();
    const HttpResult r = SendHttpRequest("GET", server.Url(false), nullptr, "", {}, 1500, {}, kDefaultAnswerLimit,
                                         HttpWait{true, [] { return stopAsked; }});
    const double took = platform::MonotonicSeconds() - start;
    EXPECT_EQ(r.error, c.error) << c.name;
    if (*c.error == '\0') {
      EXPECT_EQ(r.body, std::string(25, 'x')) << c.name;
      EXPECT_GT(took, 2.0) << c.name;
    } else {
      EXPECT_LT(took, c.stop ? 0.5 : 3.8) << c.name;
    }
  }
}

// A TLS peer that resets the connection: an answer framed by the end of the
// connection is cut, not complete; an answer that was whole stands. Neither
// ends the process (a write to the reset connection raises SIGPIPE).
TEST(HttpClient, AResetOverTlsIsAConnectionError) {
  std::string error;
  ASSERT_TRUE(StartTls(error)) << error;  // the certificate is made before any clock runs
  const struct {
    const char* name;
    std::string answer;
    int status;
    std::string error;
  } cases[] = {
      {"answer until the end of the connection", "HTTP/1.1 200 OK\r\n\r\npartial", 0, "connectionError"},
      {"answer of known length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole", 200, ""},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](platform::Socket& s) {
      platform::TlsSession tls;
      if (!AcceptTls(s, tls)) return;
      // The request stays unread, so closing the socket resets the connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      test::TlsWriteAll(s, tls, c.answer);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    HttpResult r = HttpGet(server.Url(true), {}, 10000, {});
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// A caller names the largest body it keeps; a longer one, however it is
// framed, fails with its own word, and the body never takes much more memory
// than the limit.
TEST(HttpClient, BodiesPastTheCallersLimitFailWithTheirOwnWord) {
  const std::string chunk(600, 'c');
  const struct {
    const char* name;
    std::string answer;
    int status;
    std::string error;
  } cases[] = {
      {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'), 200,
       ""},
      {"length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'), 0,
       "bodyTooLarge"},
      {"chunks past the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + chunk + "\r\n258\r\n" + chunk +
           "\r\n0\r\n\r\n",
       0, "bodyTooLarge"},
      {"until close past the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'u'), 0, "bodyTooLarge"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.answer);
    HttpResult r = HttpGet("http://127.0.0.1:" + std::to_string(server.port()) + "/", {}, 3000, {}, 1000);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_LE(r.body.size(), 1000u) << c.name;
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(ListenHttp(0, false, Echo, error)) << error;
  }
  static void TearDownTestSuite() { StopHttp(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ListeningPort()) + path;
  }
};

TEST_F(HttpClientTest, RequestsCarryTheirBodyTypeHeadersAndUserAgent) {
  std::string empty;
  std::string json = R"({"a":1})";
  const struct {
    const char* verb;
    const std::string* body;
    const char* hasType;
    const char* type;
    const char* length;
  } cases[] = {
      {"GET", nullptr, "false", "", ""},  // no body: no Content-Type whatever is given
      {"POST", &empty, "true", "application/json", "0"},
      {"PUT", &json, "true", "application/json", "7"},
      {"PATCH", &json, "true", "application/json", "7"},
  };
  for (const auto& c : cases) {
    HttpResult r = SendHttpRequest(c.verb, Url("/x?q=a%20b"), c.body, "application/json", {{"X-Custom", "v"}}, 5000,
                                   CertificatePin{std::string(40, 'F'), false});
    ASSERT_EQ(r.error, "") << c.verb;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.thumbprint, "") << "http has no certificate and ignores the pin";
    EXPECT_EQ(Member(r, "method"), c.verb);
    EXPECT_EQ(Member(r, "target"), "/x?a b");
    EXPECT_EQ(Member(r, "body"), c.body ? *c.body : "");
    EXPECT_EQ(Member(r, "hasType"), c.hasType) << c.verb;
    EXPECT_EQ(Member(r, "type"), c.type);
    EXPECT_EQ(Member(r, "length"), c.length) << c.verb;
    EXPECT_EQ(Member(r, "agent"), "Tarv/1.7.3");
    EXPECT_EQ(Member(r, "custom"), "v");
    EXPECT_EQ(Member(r, "host"), "127.0.0.1:" + std::to_string(ListeningPort()));
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"content-type", "application/json; charset=utf-8"}));
  }
}

TEST_F(HttpClientTest, AnyAnswerIsAnAnswerAndRedirectsGoBackToTheCaller) {
  HttpResult missing = HttpGet(Url("/missing"), {}, 5000, {});
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"notFound"})");

  HttpResult moved = HttpGet(Url("/moved"), {}, 5000, {});
  EXPECT_EQ(moved.status, 302);
  bool location = false;
  for (const auto& [name, value] : moved.headers) location |= name == "location" && value == "http://127.0.0.1:1/elsewhere";
  EXPECT_TRUE(location);
}

TEST(HttpClient, FailuresGiveOneWordAndNoStatus) {
  int closedPort = test::FreePort();
  platform::Socket silent;  // accepts into its backlog and never answers
  std::string step;
  ASSERT_EQ(platform::ListenTcp4("127.0.0.1", 0, 4, silent, step), 0);
  std::string silentUrl = "http://127.0.0.1:" + std::to_string(platform::LocalPort(silent)) + "/";
  const struct {
    std::string url;
    int timeout;
    CertificatePin pin;
    std::string error;
  } cases[] = {
      {"ftp://127.0.0.1/", 1000, {}, "badUrl"},
      {"http://" + std::string(256, 'h') + "/", 1000, {}, "badUrl"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 1000, {}, "cannotConnect"},
      {"https://127.0.0.1:" + std::to_string(closedPort) + "/", 1000, {std::string(40, 'A'), false}, "cannotConnect"},
      {"http://nonexistent.invalid/", 3000, {}, "nameNotResolved"},
      {silentUrl, 300, {}, "timeout"},
  };
  for (const auto& c : cases) {
    HttpResult r = HttpGet(c.url, {}, c.timeout, c.pin);
    EXPECT_EQ(r.error, c.error) << c.url.substr(0, 50);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(HttpErrorWord(12044), "winhttp12044");
}

// A name server that does not answer holds the caller no longer than its
// time-out: the lookup is cut at the deadline like any other wait.
TEST(HttpClient, ANameLookupThatDoesNotAnswerEndsAtTheTimeout) {
  platform::DelayNameLookups(60000);
  HttpResult r = HttpGet("http://localhost:1/", {}, 300, {});
  platform::ClearFaults();
  EXPECT_EQ(r.error, "timeout");
  EXPECT_EQ(r.status, 0);
}

TEST(HttpClient, LookupsThatDoNotAnswerPileUpNoFurtherThanTheCap) {
  platform::DelayNameLookups(60000);
  std::vector<std::string> errors;
  for (int i = 0; i < platform::kMaxNameLookups + 4; ++i) {
    errors.push_back(HttpGet("http://localhost:1/", {}, 20, {}).error);
  }
  const int running = platform::RunningNameLookups();
  platform::ClearFaults();
  EXPECT_EQ(errors, std::vector<std::string>(errors.size(), "timeout"));
  EXPECT_EQ(running, platform::kMaxNameLookups);
}

TEST(HttpClient, AnswersFromRawServersAreFramedOrRefused) {
  const struct {
    const char* name;
    std::string answer;
    bool secure;
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false, 200,
       "abcde", ""},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", false, 200, "all of it", ""},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, 0, "abc", "connectionError"},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, 0, "", "connectionError"},
      {"plain answer to a TLS hello", "HTTP/1.1 400 Bad Request\r\n\r\n", true, 0, "", "tlsFailure"},
  };
  for (const auto& c : cases) {
    CannedServer server(c.answer);
    std::string url = std::string(c.secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpResult r = HttpGet(url, {}, 3000, {});
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

// An outside TLS peer with a self-signed certificate of its own.
class OpensslPeer {
 public:
  // `web`: answers every request with a page; else prints what it receives.
  OpensslPeer(const test::TempDir& dir, bool web) : dir_(dir) {
    port_ = test::FreePort();
    // The sleep holds the server's input open; with its own standard error it
    // holds none of the test's, so the test ends without waiting for it.
    std::string command = (web ? std::string() : "sleep 30 2>/dev/null | ") + "openssl s_server -quiet -accept " +
                          std::to_string(port_) + " -cert " + dir.File("peer.pem") + " -key " + dir.File("peer.key") +
                          (web ? " -www" : "") + " > " + Log() + " 2>&1 & echo $! > " + Pid();
    test::RunCommand(command);
    // Until it listens, however long a busy machine takes to start it.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      platform::Socket probe;
      if (platform::ConnectTcp("127.0.0.1", port_, 200, probe) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~OpensslPeer() { Stop(); }
  void Stop() const { test::RunCommand("kill $(cat " + Pid() + ") 2>/dev/null"); }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/x"; }
  std::string Seen() const { return test::ReadFile(Log()); }

 private:
  std::string Log() const { return dir_.File("log" + std::to_string(port_)); }
  std::string Pid() const { return dir_.File("pid" + std::to_string(port_)); }
  const test::TempDir& dir_;
  int port_ = 0;
};

TEST(HttpClient, PinsAreCheckedInTheHandshakeBeforeAnyRequestByte) {
  test::TempDir dir;
  ASSERT_EQ(test::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=peer -days 2 -keyout " +
                             dir.File("peer.key") + " -out " + dir.File("peer.pem") + " 2>/dev/null"),
            0);
  ASSERT_EQ(test::RunCommand("openssl x509 -in " + dir.File("peer.pem") + " -noout -fingerprint -sha1 | "
                             "sed 's/.*=//; s/://g' > " + dir.File("thumb")),
            0);
  std::string thumbprint = test::ReadFile(dir.File("thumb"));
  while (!thumbprint.empty() && thumbprint.back() == '\n') thumbprint.pop_back();
  ASSERT_EQ(thumbprint.size(), 40u);
  std::string lower = thumbprint;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  {
    OpensslPeer web(dir, true);
    const struct {
      const char* name;
      CertificatePin pin;
      int status;
      std::string error;
    } cases[] = {
        {"no pin: trust on first use", {"", false}, 200, ""},
        {"right pin", {thumbprint, false}, 200, ""},
        {"pin in lower case", {lower, false}, 0, "thumbprintMismatch"},
        {"wrong pin", {std::string(40, '0'), false}, 0, "thumbprintMismatch"},
        {"normal checks refuse a self-signed peer", {thumbprint, true}, 0, "certificateUntrusted"},
    };
    // Long time-outs: each case ends with its answer or its refusal, and a
    // busy machine may be slow to give either.
    for (const auto& c : cases) {
      HttpResult r = HttpGet(web.Url(), {}, 60000, c.pin);
      EXPECT_EQ(r.error, c.error) << c.name;
      EXPECT_EQ(r.status, c.status) << c.name;
      EXPECT_EQ(r.thumbprint, thumbprint) << c.name << ": the presented certificate is always reported";
      if (c.status == 0) {
        EXPECT_TRUE(r.body.empty() && r.headers.empty()) << c.name;
      }
    }
    // Trusted, but made out to another name than the address called.
    test::ScopedEnv env;
    env.Set("SSL_CERT_FILE", dir.File("peer.pem"));
    EXPECT_EQ(HttpGet(web.Url(), {}, 60000, CertificatePin{"", true}).error, "certificateWrongName");
  }

  // A peer that prints what it receives: the right pin lets the request
  // through (it never answers; the call ends when the peer goes), a wrong
  // one does not.
  std::string body = "{\"secret\":\"s3cr3t-body\"}";
  {
    OpensslPeer wrong(dir, false);
    HttpResult r = SendHttpRequest("POST", wrong.Url(), &body, "application/json", {{"X-Tarv-Token", "k3y-marker"}},
                                   60000, CertificatePin{std::string(40, 'B'), false});
    EXPECT_EQ(r.error, "thumbprintMismatch");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string seen = wrong.Seen();
    EXPECT_EQ(seen.find("k3y-marker"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("s3cr3t-body"), std::string::npos) << seen;
  }
  {
    OpensslPeer right(dir, false);
    HttpResult r;
    std::thread call([&] {
      r = SendHttpRequest("POST", right.Url(), &body, "application/json", {{"X-Tarv-Token", "k3y-marker"}}, 60000,
                          CertificatePin{thumbprint, false});
    });
    // The request is through once the peer printed it, however long the
    // handshake took; the peer then goes, which ends the call.
    std::string seen;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end && seen.find("s3cr3t-body") == std::string::npos;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = right.Seen();
    }
    right.Stop();
    call.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error, "thumbprintMismatch");
    EXPECT_NE(seen.find("k3y-marker"), std::string::npos) << seen;
    EXPECT_NE(seen.find("s3cr3t-body"), std::string::npos) << seen;
  }
}

}  // namespace
}  // namespace tarv::net
