#include <gtest/gtest.h>

#include <string>

#include "cli/settings_modes.h"

namespace tarv {
namespace {

TEST(SettingTexts, RefusedValuesReadAsTheirSentences) {
  const struct {
    const char* code;
    const char* sentence;
  } cases[] = {
      {"noRights", "no rights to write it; run this as an administrator"},
      {"bad.port", "not a port (1-65535)"},
      {"bad.range", "outside the range this setting allows"},
      {"bad.url", "not a url (http:// or https://)"},
      {"bad.agentAddress", "the address is not host:port"},
      {"bad.forward", "not udp://host:port or tcp://host:port"},
      {"bad.notAFile", "that is a folder, not a file"},
      {"bad.other", "the value cannot be used"},
      {"", "the value cannot be used"},
  };
  for (const auto& c : cases) EXPECT_STREQ(SettingErrorSentence(c.code), c.sentence) << c.code;
}

TEST(SettingTexts, LiveTestCodesReadAsTheirSentencesOrThemselves) {
  const struct {
    const char* code;
    const char* sentence;
  } cases[] = {
      {"try.agentOk", "answers, and the key is right"},
      {"try.sent", "sent (UDP gives no answer, so this says sent, not arrived)"},
      {"try.noEventLog", "the event log could not be written"},
      // The three refusals a live test gives read as they do for --set.
      {"bad.url", "not a url (http:// or https://)"},
      {"bad.agentAddress", "the address is not host:port"},
      {"bad.forward", "not udp://host:port or tcp://host:port"},
      // Any other code, a refusal of --set included, stands as itself.
      {"bad.hostPort", "bad.hostPort"},
      {"try.cannot", "try.cannot"},
      {"noRights", "noRights"},
  };
  for (const auto& c : cases) EXPECT_EQ(TryCodeSentence(c.code), c.sentence) << c.code;
}

}  // namespace
}  // namespace tarv
