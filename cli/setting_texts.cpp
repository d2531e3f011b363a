#include <algorithm>
#include <string_view>

#include "cli/sentence_table.h"
#include "cli/settings_modes.h"

namespace tarv {
namespace {

constexpr CodeSentence kValueErrors[] = {
    {"noRights", "no rights to write it; run this as an administrator"},
    {"settingsUnreadable", "the settings file cannot be read, so nothing is changed; mend or remove it"},
    {"keysUnreadable", "keys.json cannot be read, so nothing is changed; mend or remove it"},
    {"bad.port", "not a port (1-65535)"},
    {"bad.number", "not a number"},
    {"bad.range", "outside the range this setting allows"},
    {"bad.switch", "use on or off"},
    {"bad.keyShort", "a key needs at least twelve characters"},
    {"bad.keySpace", "a key has no spaces in it"},
    {"bad.url", "not a url (http:// or https://)"},
    {"bad.hostPort", "not a host, or host:port"},
    {"bad.path", "no path given"},
    {"bad.pathName", "nothing before the = sign"},
    {"bad.pathMissing", "that folder does not exist here"},
    {"bad.agent", "each line is: host:port KEY"},
    {"bad.agentAddress", "the address is not host:port"},
    {"bad.agentKey", "the key of that agent is too short"},
    {"bad.forward", "not udp://host:port or tcp://host:port"},
    {"bad.choice", "not one of the values this setting takes"},
    {"bad.long", "too long"},
    {"bad.control", "control characters cannot be part of it"},
    {"bad.fileMissing", "that file does not exist"},
    {"bad.notAFile", "that is a folder, not a file"},
};

constexpr CodeSentence kTryCodes[] = {
    {"try.agentOk", "answers, and the key is right"},
    {"try.reached", "answers (no key given, so the key is untested)"},
    {"try.alertOk", "the test alert was accepted"},
    {"try.sent", "sent (UDP gives no answer, so this says sent, not arrived)"},
    {"try.noAnswer", "no answer from that address"},
    {"try.badKey", "it answers, but refuses this key"},
    {"try.status", "it answers with an unexpected status"},
    {"try.empty", "nothing is set here yet"},
    {"try.noEventLog", "the event log could not be written"},
    {"try.thumbprint",
     "it answers with another certificate than the fingerprint written, so the key was not sent"},
};

// The refusals a live test can give read as they do for --set.
constexpr std::string_view kTryValueCodes[] = {"bad.url", "bad.agentAddress", "bad.forward"};

}  // namespace

const char* SettingErrorSentence(const std::string& code) {
  const char* sentence = FindSentence(kValueErrors, code);
  return sentence != nullptr ? sentence : "the value cannot be used";
}

std::string TryCodeSentence(const std::string& code) {
  if (const char* sentence = FindSentence(kTryCodes, code)) return sentence;
  bool valueCode =
      std::find(std::begin(kTryValueCodes), std::end(kTryValueCodes), code) != std::end(kTryValueCodes);
  return valueCode ? SettingErrorSentence(code) : code;
}

}  // namespace tarv
