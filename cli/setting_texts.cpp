/*
 * Turns the short codes that setting checks, live tests and the network client give into sentences
 * for the console. Three tables pair a code with its text, and three lookups read them; they
 * differ in what an unmatched code becomes. A refused value always gets some sentence, while a
 * live test's code or a network word that matches nothing comes back unchanged. A live test may
 * also give a few of the refusal codes, and those borrow their sentence from the table of refused
 * values.
 */
#include <algorithm>
#include <string_view>

#include "cli/sentence_table.h"
#include "cli/settings_modes.h"

namespace tarv {
namespace {

// A refusal without a row here still prints something, the general sentence of
// SettingErrorSentence, but the user learns the reason only from a row.
constexpr CodeSentence kValueErrors[] = {
    {"noRights", "no rights to write it; run this as root"},
    {"settingsUnreadable", "the settings file cannot be read, so nothing is changed; mend or remove it"},
    {"settingsLocked", "another process holds the settings file's lock, so nothing is changed; try again"},
    {"keysUnreadable", "keys.json cannot be read, so nothing is changed; mend or remove it"},
    {"bad.port", "not a port (1-65535)"},
    {"bad.number", "not a number"},
    {"bad.range", "outside the range this setting allows"},
    {"bad.switch", "use on or off"},
    {"bad.keyShort", "a key needs at least twelve characters"},
    {"bad.keySpace", "a key has no spaces in it"},
    {"bad.url", "not a url (http:// or https://)"},
    {"bad.urlUser", "a url here holds no user name or password (user:password@): every user of the machine may "
                    "read the settings"},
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
    {"bad.query", "not a query the search can read"},
    {"bad.control", "control characters cannot be part of it"},
    {"bad.fileMissing", "that file does not exist"},
    {"bad.notAFile", "that is a folder, not a file"},
    {"bad.sshPath", "not an SSH address; write ssh://[user@]host[:port]/folder"},
};

// Good and bad outcomes stand side by side; the ok or FAIL that --try prints comes from the
// result's own flag, not from this table. Several rows state that the key was not sent, so they
// have to stay true when the live tests change.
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
    {"try.fingerprintForm",
     "the fingerprint after # is neither a SHA-1 thumbprint (40 hexadecimal digits) nor a SHA-256 fingerprint (64), "
     "so the key was not sent"},
    {"try.sentTcp", "sent over a TCP connection the receiver accepted"},
    {"try.httpOnly",
     "answers only over plain http, so the key was not sent; write http:// before the address to send it "
     "there"},
    {"try.certificate", "it answers, but its certificate is refused"},
    {"try.httpsOnly", "it speaks https, not plain http, so the key was not sent; write https:// before its address"},
};

// The words of the network client and of the sockets beneath it, as a live
// test's detail gives them.
constexpr CodeSentence kNetWords[] = {
    {"cannotConnect", "nothing accepts a connection there (refused or unreachable)"},
    {"nameNotResolved", "that name does not resolve"},
    {"timeout", "no answer in time"},
    {"connectionError", "the connection broke off"},
    {"tlsFailure", "the TLS handshake failed"},
    {"thumbprintMismatch", "it shows another certificate than the one pinned"},
    {"certificateUntrusted", "its certificate is not trusted by this machine"},
    {"certificateWrongName", "its certificate is made out to another name"},
    {"certificateExpired", "its certificate has expired or is not valid yet"},
    {"bodyTooLarge", "the answer is larger than this program takes"},
    {"badUrl", "not a url (http:// or https://)"},
    {"plainHttpAgent", "it answers over plain http, not https: write http:// before its address (an agent started "
                       "with --no-tls)"},
};

// The refusals a live test can give read as they do for --set.
constexpr std::string_view kTryValueCodes[] = {"bad.url", "bad.agentAddress", "bad.forward", "bad.hostPort"};

}  // namespace

// Never null: a code with no row gets the general sentence, so callers can pass the result
// straight to printf.
const char* SettingErrorSentence(const std::string& code) {
  const char* sentence = FindSentence(kValueErrors, code);
  return sentence != nullptr ? sentence : "the value cannot be used";
}

// Looks in the live test table first, then among the refusals a live test can give. "bad.url" has
// no row in the first and gets the sentence --set prints; a code in neither comes back as itself.
std::string TryCodeSentence(const std::string& code) {
  if (const char* sentence = FindSentence(kTryCodes, code)) return sentence;
  // The list has to be asked before SettingErrorSentence, which answers an unknown code with its
  // general sentence and would hide the code itself.
  bool valueCode =
      std::find(std::begin(kTryValueCodes), std::end(kTryValueCodes), code) != std::end(kTryValueCodes);
  return valueCode ? SettingErrorSentence(code) : code;
}

std::string NetWordSentence(const std::string& word) {
  if (const char* sentence = FindSentence(kNetWords, word)) return sentence;
  // An answer's status travels as "http" and its three digits.
  if (word.size() == 7 && word.starts_with("http") &&
      std::all_of(word.begin() + 4, word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Past the test the word is "http" and exactly three digits. "http503" gives "it answered with
    // HTTP status 503", since the digits start at index 4, while "http99" has six characters and
    // is returned as it came.
    if (word == "http401") return "it did not take the key (HTTP 401)";
    if (word == "http507") return "its store is full (HTTP 507)";
    return "it answered with HTTP status " + word.substr(4);
  }
  return word;
}

}  // namespace tarv
