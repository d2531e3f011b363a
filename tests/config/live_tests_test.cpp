/*
 * Runs the tests a user can start on a setting against a small HTTP server in the same process,
 * which plays the agent. Serve starts that server with or without TLS, and TryAgent or TrySetting
 * then connects to it over loopback. The handler notes the key of each request it gets, and
 * SeenKeys hands that list over and empties it, so a test can prove which keys left the client as
 * well as which result code came back. Forwarding and alert outputs are replaced by hooks. The
 * server, the TLS flag and the hooks belong to the whole process, so the fixture resets them after
 * each test.
 */
#include "config/live_tests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "config/key_store.h"
#include "config/keys.h"
#include "config/registry.h"
#include "core/text.h"
#include "net/http_server.h"
#include "net/tls_state.h"
#include "platform/machine_name.h"
#include "tests/config/key_store_fixture.h"
#include "tests/net/net_test_support.h"

namespace tarv {
namespace {

// Longer than the twelve characters that server.agents asks of a key, so SetSetting can store it
// too.
constexpr const char* kAgentKey = "RIGHT-AGENT-KEY-1";

// The handler runs on the server's side while the test waits for its result, so the list is shared
// between threads and is touched only under this lock.
std::mutex seenLock;
std::vector<std::string> seenKeys;  // the X-Tarv-Token of every request

// An agent: /api/hello for anyone, /api/agent/status for its key, a 404 for
// the key "NOT-FOUND-KEY-1".
net::HttpResponse Agent(const net::HttpRequest& request) {
  std::string key = request.Header("x-tarv-token");
  {
    // Noted before any answer is chosen, so keys sent with refused requests are in the list as
    // well. A request without the header adds an empty string.
    std::lock_guard<std::mutex> lock(seenLock);
    seenKeys.push_back(key);
  }
  // Answered before the key is looked at, which is why a wrong key first shows at
  // /api/agent/status.
  if (request.path == "/api/hello") return net::JsonResponse("{}");
  if (request.path != "/api/agent/status" || key == "NOT-FOUND-KEY-1")
    return net::JsonErrorResponse(404, "noSuchRoute", "");
  if (key != kAgentKey) return net::JsonErrorResponse(401, "badKey", "");
  return net::JsonResponse("{}");
}

// Reading also resets: a call whose result is dropped marks the point from which the next check
// counts.
std::vector<std::string> SeenKeys() {
  std::lock_guard<std::mutex> lock(seenLock);
  std::vector<std::string> keys = seenKeys;
  seenKeys.clear();
  return keys;
}

class LiveTest : public test::KeyStoreTest {
 protected:
  // Port 0 lets the system pick a free port, so the address is known only after ListenHttp. A
  // failed ASSERT leaves this method but not the test that called it.
  void Serve(bool tls) {
    std::string error;
    if (tls) {
      ASSERT_TRUE(net::StartTls(error)) << error;
    }
    net::SetTlsActive(tls);
    ASSERT_TRUE(net::ListenHttp(0, false, Agent, error)) << error;
    address_ = "127.0.0.1:" + std::to_string(net::ListeningPort());
    // The list is global, so requests noted by an earlier test are dropped here.
    SeenKeys();
  }
  // The fixture is destroyed even when an ASSERT ended the test early, so no server, TLS flag or
  // hook reaches the next test.
  ~LiveTest() override {
    net::StopHttp();
    net::SetTlsActive(false);
    SetTryForward(nullptr);
    SetTryAlertOutput(nullptr);
  }
  std::string address_;
};

TEST_F(LiveTest, AnAgentOverTlsIsTriedWithItsKeyPinnedToTheCertificateItShowed) {
  Serve(true);
  std::string thumbprint = net::ServerThumbprint();
  // Detail depends on the outcome: the thumbprint of the certificate shown where the agent was
  // reached or refused the key, but the HTTP status where the answer was neither, as in the 404
  // row. An empty key ends in "try.reached", since there is nothing to check further.
  const struct {
    std::string key;
    bool ok;
    const char* code;
    std::string detail;
  } cases[] = {
      {"", true, "try.reached", thumbprint},
      {kAgentKey, true, "try.agentOk", thumbprint},
      {"WRONG-AGENT-KEY-1", false, "try.badKey", thumbprint},
      {"NOT-FOUND-KEY-1", false, "try.status", "404"},
  };
  for (const auto& c : cases) {
    TryResult result = TryAgent(address_, c.key);
    EXPECT_EQ(result.target, address_);
    EXPECT_EQ(result.ok, c.ok) << c.key;
    EXPECT_EQ(result.code, c.code) << c.key;
    EXPECT_EQ(result.detail, c.detail) << c.key;
  }
  SeenKeys();

  // Asked over plain http, the agent says it speaks https, and that is what
  // the user reads; the key stays here.
  TryResult plain = TryAgent("http://" + address_, kAgentKey);
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.code, "try.httpsOnly");
  // The list is empty, not just free of the key: the handler did not get a single request.
  EXPECT_EQ(SeenKeys(), std::vector<std::string>{});

  // A thumbprint kept for the agent that the agent does not present: the key
  // never leaves.
  std::string error;
  // Forty hexadecimal characters make a well-formed thumbprint that does not match the served
  // certificate. The try then ends with status "0", as no HTTP answer came.
  ASSERT_TRUE(UpsertAgentKey(AgentKey{address_, kAgentKey, std::string(40, 'B'), ""}, error)) << error;
  TryResult pinned = TryAgent(address_, kAgentKey);
  EXPECT_EQ(pinned.code, "try.status");
  EXPECT_EQ(pinned.detail, "0");
  // Requests without a key may have arrived; the check allows any number of them as long as none
  // carries one.
  for (const std::string& key : SeenKeys()) EXPECT_EQ(key, "");
}

TEST_F(LiveTest, APlainAgentIsReachedOnTheSecondTryAndGetsNoKeyUnlessHttpWasWritten) {
  Serve(false);
  TryResult noKey = TryAgent(address_, "");
  EXPECT_TRUE(noKey.ok);
  EXPECT_EQ(noKey.code, "try.reached");
  // The address has no scheme, so the detail tells which one answered.
  EXPECT_EQ(noKey.detail, "http");

  TryResult withKey = TryAgent(address_, kAgentKey);
  EXPECT_TRUE(withKey.ok);
  // Still ok, since the agent was reached, but the code differs from "try.agentOk" because the key
  // was held back and so not checked.
  EXPECT_EQ(withKey.code, "try.httpOnly");
  EXPECT_EQ(withKey.detail, "http");
  for (const std::string& key : SeenKeys()) EXPECT_EQ(key, "");

  TryResult written = TryAgent("http://" + address_, kAgentKey);
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.code, "try.agentOk");
  EXPECT_EQ(written.detail, "");
  EXPECT_EQ(SeenKeys(), (std::vector<std::string>{"", kAgentKey}));
}

TEST_F(LiveTest, AgentLinesGiveOneResultEachInOrder) {
  Serve(true);
  // Nothing listens on this port, so the second line fails at connecting.
  int closed = test::FreePort();
  const SettingDef& agents = *FindSetting("server.agents");
  // The lines use both separators, "=" and a blank, and the first adds a pin after "#". The dead
  // agent in the middle must not stop the third line, and the address given twice gets two
  // results.
  std::vector<TryResult> results =
      TrySetting(agents, address_ + "=" + kAgentKey + "#" + net::ServerThumbprint() + "\n127.0.0.1:" +
                             std::to_string(closed) + " SOME-KEY-123456\n" + address_ + " WRONG-AGENT-KEY-1");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].code, "try.agentOk");
  EXPECT_EQ(results[0].target, address_);
  EXPECT_EQ(results[1].code, "try.noAnswer");
  EXPECT_EQ(results[1].detail, "cannotConnect");
  EXPECT_EQ(results[2].code, "try.badKey");

  // Nothing given and nothing stored; then the stored line with its kept key.
  std::vector<TryResult> empty = TrySetting(agents, "");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].code, "try.empty");
  EXPECT_EQ(empty[0].target, "");
  std::string error;
  // SetSetting stores the key apart from the address, so the try that follows has to bring the two
  // together again.
  ASSERT_TRUE(SetSetting(agents, address_ + " " + kAgentKey, error)) << error;
  std::vector<TryResult> stored = TrySetting(agents, "");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].code, "try.agentOk");
}

// The SHA-256 fingerprint of the certificate served at address, as openssl
// prints it ("AB:CD:...").
std::string ServedSha256(const std::string& address) {
  // Input from /dev/null ends s_client once it is connected, and the second openssl prints one
  // line with the fingerprint after "=". This needs openssl on the PATH; without it the result is
  // empty and the caller's length check fails.
  const std::string command = "openssl s_client -connect " + address +
                              " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  const std::string text = read ? TrimSpaces(line) : "";
  const size_t equals = text.find('=');
  return equals == std::string::npos ? "" : text.substr(equals + 1);
}

TEST_F(LiveTest, AFingerprintWrittenInTheLinePinsTheTryAndAnotherCertificateGetsNoKey) {
  Serve(true);
  const std::string thumbprint = net::ServerThumbprint();
  const std::string sha256 = ServedSha256(address_);
  // SHA-256 has 32 bytes: 64 hexadecimal digits and 31 colons make 95 characters.
  ASSERT_EQ(sha256.size(), 95u) << sha256;
  std::string written;  // as an administrator may write it: lower case, ":" between the bytes
  // Takes two digits at a time and puts the colon before each pair but the first, so "ABCD"
  // becomes "ab:cd".
  for (size_t i = 0; i < thumbprint.size(); i += 2) {
    written += (i == 0 ? "" : ":") + ToLowerAscii(thumbprint.substr(i, 2));
  }
  // A thumbprint kept for the address does not stand in for the one written.
  std::string error;
  // The kept thumbprint is the right one, so the rows with a wrong pin could pass only if it were
  // used in place of the written one.
  ASSERT_TRUE(UpsertAgentKey(AgentKey{address_, kAgentKey, thumbprint, ""}, error)) << error;
  const SettingDef& agents = *FindSetting("server.agents");
  // The certificate shown is in the form the fingerprint was written in.
  const std::string shown256 = NormalizeFingerprint(sha256);
  // The keysSent column shows how far each try got. A match sends hello without a key and then the
  // key; a mismatch stops after hello; a malformed pin sends nothing. The last two rows are
  // malformed in different ways: one character short, and the right length with "G", which is no
  // hexadecimal digit.
  const struct {
    std::string fingerprint;
    const char* code;
    std::vector<std::string> keysSent;
    std::string shown;
  } cases[] = {
      {written, "try.agentOk", {"", kAgentKey}, thumbprint},
      {sha256, "try.agentOk", {"", kAgentKey}, shown256},
      {ToLowerAscii(sha256), "try.agentOk", {"", kAgentKey}, shown256},
      {std::string(40, 'B'), "try.thumbprint", {""}, thumbprint},
      {std::string(64, 'B'), "try.thumbprint", {""}, shown256},
      // Neither form: said so, and nothing is asked at all.
      {thumbprint.substr(1), "try.fingerprintForm", {}, ""},
      {std::string(40, 'G'), "try.fingerprintForm", {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<TryResult> results = TrySetting(agents, address_ + " " + kAgentKey + "#" + c.fingerprint);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, c.code) << c.fingerprint;
    EXPECT_EQ(results[0].ok, std::string(c.code) == "try.agentOk") << c.fingerprint;
    EXPECT_EQ(results[0].detail, c.shown) << c.fingerprint;
    EXPECT_EQ(SeenKeys(), c.keysSent) << c.fingerprint;
  }
}

TEST_F(LiveTest, OtherSettingsAndTheirOutputs) {
  const SettingDef& url = *FindSetting("agent.server-url");
  EXPECT_EQ(TrySetting(url, "")[0].code, "try.empty");
  // The value fails the address check, so the result carries that check's code, with the finer
  // reason in the detail.
  TryResult bad = TrySetting(url, "not a url")[0];
  EXPECT_EQ(bad.code, "bad.agentAddress");
  EXPECT_EQ(bad.detail, "badUrl");
  // A setting with nothing to contact still yields one result, so indexing it is valid.
  EXPECT_EQ(TrySetting(*FindSetting("mask"), "on")[0].code, "try.cannot");
  EXPECT_FALSE(IsTryable(*FindSetting("mask")));
  EXPECT_TRUE(IsTryable(*FindSetting("alerts.event-log")));

  // Without the forwarder or the alert outputs in the build, the test says so.
  EXPECT_EQ(TrySetting(*FindSetting("alerts.syslog"), "siem:514")[0].detail, "not enabled");
  // A hook returns an empty string for success or the code to report. Both hooks copy their
  // arguments into detail, which lets the table below check what they were called with.
  SetTryForward([](const std::string& target, const std::string& format, std::string& detail) {
    detail = target + " " + format;
    return std::string(target == "udp://down:514" ? "try.noAnswer" : "");
  });
  SetTryAlertOutput([](const std::string& output, const std::string& value, std::string& detail) {
    detail = output + "|" + value;
    return std::string(value == "unresolvable.invalid" ? "try.noAnswer" : "");
  });
  std::string error;
  // The format is not part of the value being tried, so it has to come from the stored settings:
  // "cef" turns up behind each forward target.
  ASSERT_TRUE(SetSetting(*FindSetting("agent.forward-format"), "cef", error));
  ASSERT_TRUE(SetSetting(*FindSetting("alerts.syslog"), "siem:514", error));
  // Success over TCP has a code of its own, "try.sentTcp". The empty syslog value falls back to
  // the stored "siem:514", while the empty forward has nothing stored and its empty detail shows
  // the hook was not called. For the webhook the hook gets the full URL, but the target shown to
  // the user hides the path. The event log has no address, so its target is this machine's name.
  const struct {
    const char* name;
    const char* value;
    std::string target;
    bool ok;
    const char* code;
    std::string detail;
  } cases[] = {
      {"agent.forward", "udp://siem:514", "udp://siem:514", true, "try.sent", "udp://siem:514 cef"},
      {"agent.forward", "udp://down:514", "udp://down:514", false, "try.noAnswer", "udp://down:514 cef"},
      {"agent.forward", "tcp://siem:514", "tcp://siem:514", true, "try.sentTcp", "tcp://siem:514 cef"},
      {"agent.forward", "", "", false, "try.empty", ""},
      {"alerts.syslog", "", "siem:514", true, "try.sent", "syslog|siem:514"},
      {"alerts.syslog", "unresolvable.invalid", "unresolvable.invalid", false, "try.noAnswer",
       "syslog|unresolvable.invalid"},
      {"alerts.webhook", "https://hooks.example/x", "https://hooks.example/...", true, "try.alertOk",
       "webhook|https://hooks.example/x"},
      {"alerts.event-log", "", platform::MachineName(), true, "try.alertOk", "event-log|on"},
  };
  for (const auto& c : cases) {
    std::vector<TryResult> results = TrySetting(*FindSetting(c.name), c.value);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].target, c.target) << c.name << " " << c.value;
    EXPECT_EQ(results[0].ok, c.ok) << c.name << " " << c.value;
    EXPECT_EQ(results[0].code, c.code) << c.name << " " << c.value;
    EXPECT_EQ(results[0].detail, c.detail) << c.name << " " << c.value;
  }
}

}  // namespace
}  // namespace tarv
