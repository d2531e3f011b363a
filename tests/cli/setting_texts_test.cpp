/*
 * Pins the sentences shown for setting errors, live test results and network errors. The three
 * lookups differ in what they do with a code they have no sentence for: SettingErrorSentence gives
 * a general sentence, while the other two hand the word back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/settings_modes.h"

namespace tarv {
namespace {

TEST(SettingTexts, RefusedValuesReadAsTheirSentences) {
  // The last two rows are the fallback: an unlisted code and an empty one both read as "the value
  // cannot be used".
  const struct {
    const char* code;
    const char* sentence;
  } cases[] = {
      {"noRights", "no rights to write it; run this as root"},
      {"bad.port", "not a port (1-65535)"},
      {"bad.range", "outside the range this setting allows"},
      {"bad.url", "not a url (http:// or https://)"},
      {"bad.agentAddress", "the address is not host:port"},
      {"bad.forward", "not udp://host:port or tcp://host:port"},
      {"bad.notAFile", "that is a folder, not a file"},
      {"bad.sshPath", "not an SSH address; write ssh://[user@]host[:port]/folder"},
      {"bad.other", "the value cannot be used"},
      {"", "the value cannot be used"},
  };
  // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  for (const auto& c : cases) EXPECT_STREQ(SettingErrorSentence(c.code), c.sentence) << c.code;
}

TEST(SettingTexts, LiveTestCodesReadAsTheirSentencesOrThemselves) {
  // The same code can read differently here: "bad.port" is a full sentence in the test above but
  // comes back as "bad.port" from TryCodeSentence, so the two lookups cannot be merged without
  // changing output.
  const struct {
    const char* code;
    const char* sentence;
  } cases[] = {
      {"try.agentOk", "answers, and the key is right"},
      {"try.sent", "sent (UDP gives no answer, so this says sent, not arrived)"},
      {"try.noEventLog", "the event log could not be written"},
      {"try.sentTcp", "sent over a TCP connection the receiver accepted"},
      {"try.httpOnly",
       "answers only over plain http, so the key was not sent; write http:// before the address to send it there"},
      // The refusals a live test gives read as they do for --set.
      {"bad.url", "not a url (http:// or https://)"},
      {"bad.agentAddress", "the address is not host:port"},
      {"bad.forward", "not udp://host:port or tcp://host:port"},
      {"bad.hostPort", "not a host, or host:port"},
      // Any other code, a refusal of --set included, stands as itself.
      {"bad.port", "bad.port"},
      {"try.cannot", "try.cannot"},
      {"noRights", "noRights"},
  };
  for (const auto& c : cases) EXPECT_EQ(TryCodeSentence(c.code), c.sentence) << c.code;
}

TEST(SettingTexts, NetworkWordsReadAsSentences) {
  // The last row is a detail, not an error word, and has to pass through untouched.
  const struct {
    const char* word;
    const char* sentence;
  } cases[] = {
      {"cannotConnect", "nothing accepts a connection there (refused or unreachable)"},
      {"bodyTooLarge", "the answer is larger than this program takes"},
      {"certificateUntrusted", "its certificate is not trusted by this machine"},
      {"certificateWrongName", "its certificate is made out to another name"},
      {"127.0.0.1:514 (tcp)", "127.0.0.1:514 (tcp)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NetWordSentence(c.word), c.sentence) << c.word;
}

}  // namespace
}  // namespace tarv
