#include <string_view>
#include <utility>

#include "cli/settings_modes.h"

namespace tarv {
namespace {

using Text = std::pair<std::string_view, const char*>;

constexpr Text kValueErrors[] = {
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
    {"bad.fileMissing", "that file does not exist"},
    {"bad.notAFile", "that is a folder, not a file"},
};

constexpr Text kTryCodes[] = {
    {"try.agentOk", "answers, and the key is right"},
    {"try.reached", "answers (no key given, so the key is untested)"},
    {"try.alertOk", "the test alert was accepted"},
    {"try.sent", "sent (UDP gives no answer, so this says sent, not arrived)"},
    {"try.noAnswer", "no answer from that address"},
    {"try.badKey", "it answers, but refuses this key"},
    {"try.status", "it answers with an unexpected status"},
    {"try.empty", "nothing is set here yet"},
    {"try.noEventLog", "the event log could not be written"},
    {"bad.url", "not a url (http:// or https://)"},
    {"bad.agentAddress", "the address is not host:port"},
    {"bad.forward", "not udp://host:port or tcp://host:port"},
};

template <size_t N>
const char* Find(const Text (&table)[N], const std::string& code) {
  for (const auto& [key, sentence] : table) {
    if (key == code) return sentence;
  }
  return nullptr;
}

}  // namespace

const char* SettingErrorSentence(const std::string& code) {
  const char* sentence = Find(kValueErrors, code);
  return sentence != nullptr ? sentence : "the value cannot be used";
}

std::string TryCodeSentence(const std::string& code) {
  const char* sentence = Find(kTryCodes, code);
  return sentence != nullptr ? sentence : code;
}

}  // namespace tarv
