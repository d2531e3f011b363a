/*
 * Sends the protocol's messages to a real HTTP server on the loopback address and checks both ends
 * of the exchange. The server's handler keeps the latest request in a shared variable before it
 * answers, so a test sends one message, waits for the result and then reads what arrived. The
 * server is started once for the suite, and the tests share it along with that variable. Further
 * checks cover the size limit on answers and the words given to failures.
 */
#include "agent/protocol.h"

#include <gtest/gtest.h>

#include <mutex>

#include "net/http_server.h"

namespace tarv::net {
namespace {

// Guards seen, which the handler writes and the tests read.
std::mutex seenLock;
HttpRequest seen;

HttpResponse Record(const HttpRequest& request) {
  std::lock_guard<std::mutex> hold(seenLock);
  seen = request;
  // ?big: an answer one byte past what a JSON document of the protocol may be.
  HttpResponse response =
      JsonResponse(request.Query("big").empty() ? "{}" : std::string(kDefaultAnswerLimit + 1, ' '));
  // A GET of the ingest path is refused with 405, which lets the first test meet a message whose
  // wanted status is not 200.
  response.status = request.path == "/api/ingest" && request.method == "GET" ? 405 : 200;
  return response;
}

class ProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Port 0 has the system choose a free port, so Base() must ask for the number after this call.
    std::string error;
    ASSERT_TRUE(ListenHttp(0, false, Record, error)) << error;
  }
  static void TearDownTestSuite() { StopHttp(); }
  static std::string Base() { return "http://127.0.0.1:" + std::to_string(ListeningPort()); }
  static HttpRequest Seen() {
    std::lock_guard<std::mutex> hold(seenLock);
    return seen;
  }
};

TEST_F(ProtocolTest, EachMessageGoesWhereAndHowTheOtherEndExpectsIt) {
  const std::string body = "the body";
  // One row per message: the query to send, the header that must carry the key, the expected
  // content type and whether the body should arrive.
  const struct {
    const WireMessage& message;
    const char* query;
    const char* header;
    const char* type;
    bool sendsBody;
  } cases[] = {
      {kPairing, "", "x-tarv-pair", "application/json", true},
      {kProbe, "", "x-tarv-token", "", false},
      {kHeartbeat, "", "x-tarv-token", "application/json", true},
      {kSummaryUpload, "modified=1800000000", "x-tarv-token", "application/octet-stream", true},
      {kContextUpload, "", "x-tarv-token", "application/json", true},
      {kStatusPull, "", "x-tarv-token", "", false},
      {kManifestPull, "", "x-tarv-token", "", false},
      {kSummaryPull, "site=web&file=a%20b.log", "x-tarv-token", "", false},
      {kContextListPull, "", "x-tarv-token", "", false},
      {kContextDayPull, "day=2027-01-15", "x-tarv-token", "", false},
  };
  for (const auto& c : cases) {
    // The same body is passed for all rows; where sendsBody is false, the server must receive
    // none.
    const HttpResult result = SendWireMessage(c.message, Base(), c.query, "SECRET", body, {});
    // A wantedStatus of 0 stands for 200.
    EXPECT_EQ(result.status, c.message.wantedStatus == 0 ? 200 : c.message.wantedStatus) << c.message.path;
    const HttpRequest request = Seen();
    EXPECT_EQ(request.method, c.message.method);
    EXPECT_EQ(request.path, c.message.path);
    EXPECT_EQ(request.Header(c.header), "SECRET") << c.message.path;
    EXPECT_EQ(request.Header("content-type"), c.type) << c.message.path;
    EXPECT_EQ(request.body, c.sendsBody ? body : "") << c.message.path;
    if (c.message.path == kSummaryPull.path) {
      // The value was sent as a%20b.log, so this checks that it arrives decoded.
      EXPECT_EQ(request.Query("file"), "a b.log");
    }
  }
}

TEST_F(ProtocolTest, APeerCannotAnswerMoreThanTheMessageTakes) {
  for (const WireMessage* message :
       {&kPairing, &kProbe, &kHeartbeat, &kStatusPull, &kManifestPull, &kContextListPull}) {
    const HttpResult result = SendWireMessage(*message, Base(), "big=1", "K", "{}", {});
    // An answer one byte over the limit counts as no answer: status 0 and an error word instead of
    // the server's 200.
    EXPECT_EQ(result.status, 0) << message->path;
    EXPECT_EQ(result.error, "bodyTooLarge") << message->path;
  }
  // Summaries and context days are larger documents.
  for (const WireMessage* message : {&kSummaryPull, &kContextDayPull}) {
    const HttpResult result = SendWireMessage(*message, Base(), "big=1", "K", "", {});
    EXPECT_EQ(result.status, 200) << message->path;
    EXPECT_EQ(result.body.size(), kDefaultAnswerLimit + 1) << message->path;
  }
}

TEST_F(ProtocolTest, AnUnwantedAnswerHasItsWord) {
  HttpResult result;
  result.status = 0;
  result.error = "thumbprintMismatch";
  EXPECT_EQ(WireFailureWord(result), "thumbprintMismatch");
  // The error text from above is still set, so this also shows that a nonzero status decides the
  // word.
  result.status = 404;
  EXPECT_EQ(WireFailureWord(result), "http404");
  // Relies on nothing listening on port 1 of the local machine.
  EXPECT_EQ(WireFailureWord(SendWireMessage(kStatusPull, "http://127.0.0.1:1", "", "K", "", {})),
            "cannotConnect");
}

}  // namespace
}  // namespace tarv::net
