/*
 * Checks the routes that list, store, forget and try SSH targets, again by calling the handlers
 * directly. Stored passwords go through the key store of the base fixture, and the tests read them
 * back from there as well as from the answers. Connection checks run a shell script named ssh,
 * placed first on PATH, which records how it was called and prints a prepared listing. That makes
 * both directions visible: the command line built from a request, and the answer built from the
 * output.
 */
#include "api/ssh_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/config_allowed.h"
#include "config/key_store.h"
#include "config/ssh_passwords.h"
#include "platform/env.h"
#include "tests/config/key_store_fixture.h"

namespace tarv::net {
namespace {

class SshRoutesTest : public test::KeyStoreTest {
 protected:
  SshRoutesTest() { SetConfigAllowed(true); }
  ~SshRoutesTest() override { SetConfigAllowed(false); }

  static HttpResponse Put(const std::string& body) {
    HttpRequest request;
    request.method = "PUT";
    request.body = body;
    return SshPasswordRoute(request);
  }

  static HttpResponse Check(const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.body = body;
    return SshCheckRoute(request);
  }

  // An ssh on PATH that notes its arguments and answers with `listing`.
  void FakeSsh(const std::string& listing) {
    // The listing goes into a file of its own so that the script can print it with cat, and its
    // tabs and line breaks need no shell quoting.
    test::WriteFile(tools_.File("listing"), listing);
    // Arguments are written one per line, so a test can match neighbours such as "-p\n2222\n". The
    // first redirection truncates the file and the second appends, so after each run it describes
    // that run alone, with the password from the environment on the last line.
    test::WriteFile(tools_.File("ssh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + tools_.File("args") +
                                            "\nprintf 'pw=%s\\n' \"$TARV_ASKPASS\" >> " + tools_.File("args") +
                                            "\ncat " + tools_.File("listing") + "\n");
    // The file has to be executable, or the search along PATH would not run it.
    std::filesystem::permissions(tools_.File("ssh"), std::filesystem::perms::owner_all);
    // The folder goes in front so that it wins over an installed ssh; the old PATH stays behind it
    // because the script itself needs cat.
    env_.Set("PATH", tools_.path() + ":" + platform::GetEnv("PATH").value_or("/bin"));
  }

  test::TempDir tools_;
};

// The expected body is pasted together without escaping, so code and detail must be passed in the
// form they have inside JSON, with quotes already written as \".
void ExpectError(const HttpResponse& response, int status, const std::string& code, const std::string& detail) {
  EXPECT_EQ(response.status, status) << response.body;
  EXPECT_EQ(response.body, R"({"error":")" + code + R"(","detail":")" + detail + "\"}") << response.body;
}

TEST_F(SshRoutesTest, TheListShowsWhetherAPasswordIsSetNeverItsValue) {
  std::string error;
  ASSERT_TRUE(SaveSshPassword("deploy@web03:22", "hunter2", error));
  ASSERT_TRUE(SaveSshPassword("ops@web07:2200", "", error));
  EXPECT_EQ(SshTargetsRoute(),
            "{\n  \"writable\": true,\n  \"targets\": [\n"
            "    {\"target\":\"deploy@web03:22\",\"password\":\"set\"},\n"
            "    {\"target\":\"ops@web07:2200\",\"password\":\"\"}\n  ]\n}");
  SetConfigAllowed(false);
  // The 24 characters reach just past the line break after the writable member, so the comparison
  // covers the flag and ignores the targets.
  EXPECT_EQ(SshTargetsRoute().substr(0, 24), "{\n  \"writable\": false,\n ");
}

TEST_F(SshRoutesTest, RememberStoresTheCanonicalTargetAndReplacesIgnoringCase) {
  // No port is given, so the target is stored and listed with the default, 22.
  HttpResponse response = Put(R"({"target": "deploy@web03", "password": "one"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find(R"({"target":"deploy@web03:22","password":"set"})"), std::string::npos);
  // The upper-case spelling finds the existing entry: the password changes, but the list keeps one
  // target in its first spelling. A remove member that is the string "yes" instead of the boolean
  // true does not count as a removal.
  EXPECT_EQ(Put(R"({"target": "DEPLOY@WEB03:22", "password": "two", "remove": "yes"})").status, 200);
  EXPECT_EQ(ListSshTargets(), std::vector<std::string>{"deploy@web03:22"});
  EXPECT_EQ(LookupSshPassword("deploy", "web03", 22), "two");
  // The first answer, given right after "one" was stored, must not contain that password.
  EXPECT_EQ(response.body.find("one"), std::string::npos);
}

TEST_F(SshRoutesTest, ForgetRemovesOrSaysNotFound) {
  std::string error;
  ASSERT_TRUE(SaveSshPassword("deploy@web03:22", "pw", error));
  // A byte copy of the key file shows that a forget that finds nothing leaves the file exactly as
  // it was.
  const std::string before = Bytes(KeysPath());
  ExpectError(Put(R"({"target": "deploy@web04:22", "remove": true})"), 404, "notFound", "deploy@web04:22");
  EXPECT_EQ(Bytes(KeysPath()), before);
  HttpResponse response = Put(R"({"target": "deploy@web03:22", "remove": true})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\n  \"writable\": true,\n  \"targets\": []\n}");
}

TEST_F(SshRoutesTest, BadRequestsAreRefused) {
  const char* shape = "a target looks like user@host or user@host:port";
  // A raw string: the backslashes are part of the text, as ExpectError compares against escaped
  // JSON.
  const char* badBody = R"(send {\"target\": \"user@host\", \"password\": \"...\"})";
  // The first three bodies are not JSON objects. The others fail on the target's form, except for
  // the one with a good target and no password. A user or host starting with a dash is refused
  // because ssh could read it as an option.
  const struct {
    const char* body;
    const char* code;
    const char* detail;
  } cases[] = {
      {"", "badBody", badBody},
      {"[1]", "badBody", badBody},
      {"{", "badBody", badBody},
      {R"({"target": "web03", "password": "pw"})", "bad.sshTarget", shape},
      {R"({"target": "", "password": "pw"})", "bad.sshTarget", shape},
      {R"({"target": "deploy@web03"})", "bad.empty", "a password is needed to remember one"},
      {R"({"target": "deploy@web 03", "password": "pw"})", "bad.sshTarget", shape},
      {R"({"target": "-oProxyCommand=x@web03", "password": "pw"})", "bad.sshTarget", shape},
      {R"({"target": "deploy@-oProxyCommand=x", "password": "pw"})", "bad.sshTarget", shape},
  };
  for (const auto& c : cases) ExpectError(Put(c.body), 400, c.code, c.detail);
  EXPECT_TRUE(ListSshTargets().empty());
}

TEST_F(SshRoutesTest, ACheckListsTheFolderWithExactlyWhatTheRequestCarries) {
  std::string listing;
  // Each line holds three tab-separated fields, the last being the full path. 25 files are more
  // than the answer names, which lets the test tell the count from the list.
  for (int i = 0; i < 25; ++i) listing += "10\t1700000000\t/var/log/nginx/a" + std::to_string(i) + ".log\n";
  FakeSsh(listing);
  std::string error;
  // A password is stored for this very target, yet the first check must reach ssh with an empty
  // one: only what the request carries is used.
  ASSERT_TRUE(SaveSshPassword("deploy@web03:22", "stored", error));
  HttpResponse response = Check(R"({"target": "deploy@web03", "path": "var/log/nginx"})");
  EXPECT_EQ(response.status, 200);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(response.body.rfind("{\n  \"target\": \"deploy@web03\",\n  \"ok\": true,\n  \"files\": 25,\n  \"names\": [", 0),
            0u)
      << response.body;
  // The bracket right after a9.log shows that the list ends there: a0 to a9 are ten names, while
  // the files member still says 25.
  EXPECT_NE(response.body.find("a9.log\"]"), std::string::npos) << response.body;
  EXPECT_EQ(response.body.find("a10.log"), std::string::npos);
  std::string args = test::ReadFile(tools_.File("args"));
  // Without a password ssh runs in batch mode, so it cannot stop to ask for one. The "--" ends the
  // options before the target, and the path, sent without its leading slash, has gained one.
  EXPECT_NE(args.find("BatchMode=yes\n--\ndeploy@web03\nLC_ALL=C find '/var/log/nginx' "), std::string::npos) << args;
  EXPECT_NE(args.find("pw=\n"), std::string::npos) << args;

  // Now the port leaves the target and becomes a -p option, the missing path falls back to
  // /var/log, and the typed password arrives through the environment with a single prompt allowed.
  Check(R"({"target": "deploy@web03:2222", "password": "typed"})");
  args = test::ReadFile(tools_.File("args"));
  EXPECT_NE(args.find("-p\n2222\n"), std::string::npos) << args;
  EXPECT_NE(args.find("NumberOfPasswordPrompts=1\n--\ndeploy@web03\nLC_ALL=C find '/var/log' "), std::string::npos);
  EXPECT_NE(args.find("pw=typed\n"), std::string::npos) << args;
}

// The script succeeds but prints no lines. The request itself was fine, so the status stays 200
// and the failure is told inside the document; status 400 is for requests that give no usable
// target.
TEST_F(SshRoutesTest, AFailedCheckIsAnAnswerNotAnError) {
  FakeSsh("");
  HttpResponse response = Check(R"({"target": "deploy@web03", "path": "/srv/empty"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body,
            "{\n  \"target\": \"deploy@web03\",\n  \"ok\": false,\n  \"code\": \"ssh.failed\",\n"
            "  \"detail\": \"no files in /srv/empty on web03\"\n}");
  const char* shape = "a target looks like user@host or user@host:port";
  const char* needed = "target says which machine to try";
  // A missing target, whether from an empty body, text that is not JSON or an absent member, gets
  // this sentence. A target that is present but malformed, port 0 included, gets the shape
  // sentence instead.
  ExpectError(Check(""), 400, "bad.sshTarget", needed);
  ExpectError(Check("not json"), 400, "bad.sshTarget", needed);
  ExpectError(Check(R"({"path": "/var/log"})"), 400, "bad.sshTarget", needed);
  ExpectError(Check(R"({"target": "-oProxyCommand=touch /tmp/x"})"), 400, "bad.sshTarget", shape);
  ExpectError(Check(R"({"target": "deploy@web03:0"})"), 400, "bad.sshTarget", shape);
}

}  // namespace
}  // namespace tarv::net
