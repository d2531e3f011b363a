/*
 * Looks up a log code in the text table and returns its explanation as JSON, which
 * WriteExplainText lays out as console lines. ExplainCode trims the input, takes the kind from a
 * prefix if there is one, and hands both to Explain, which picks the status, Win32 or HTTP.sys
 * lookup. The lookups append their finds to the matches of a shared ExplainContext, and
 * BuildExplanation moves these into the result as its last step. Finding nothing is a normal
 * outcome that yields a hint, while an empty code or a contradictory kind is an error.
 */
#include "report/texts/explain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "report/texts/english_texts.h"

namespace tarv {
namespace {

// State of one ExplainCode call. It refers to the caller's texts without owning them, so it must
// not outlive that call.
struct ExplainContext {
  const JsonValue& texts;
  JsonValue matches = JsonValue::Array();
  // Set when a substatus was given but has no text; -1 means there is nothing to report, because 0
  // is a real substatus.
  int32_t unknownSubStatus = -1;
};

struct PrefixKind {
  std::string_view prefix;
  std::string_view kind;
};

// Compared without regard to case, and the first matching row wins. The blank in "http " keeps
// that row from taking "httperr:" codes. Each kind here must be one that ExplainCode accepts
// further on.
constexpr PrefixKind kPrefixes[] = {{"status:", "status"}, {"sub:", "status"},      {"win32:", "win32"},
                                    {"hresult:", "win32"}, {"httperr:", "httperr"}, {"reason:", "httperr"},
                                    {"http ", "status"}};

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Returns a narrower view of the same characters, so the result lives only as long as the caller's
// text. The casts are needed because isspace is undefined for negative char values.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// JSON numbers are kept as their text, so the integer is stored in decimal digits.
JsonValue MakeIntegerValue(int64_t number) {
  JsonValue value;
  value.kind = JsonKind::Number;
  value.text = std::to_string(number);
  return value;
}

// Pads to eight digits, so 5 gives "0x00000005"; those ten characters and the terminator fit the
// buffer.
std::string HexText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "404" or "404.13": the three digits and the substatus (-1 for none).
bool StatusForm(std::string_view code, int32_t& status, int32_t& substatus) {
  // Four characters are refused because "404." has no substatus digits. The upper limit of nine
  // leaves at most five of them, so the sum below cannot overflow an int32_t.
  if (code.size() != 3 && (code.size() < 5 || code.size() > 9 || code[3] != '.')) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i != 3 && !IsDigit(code[i])) return false;
  }
  status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  substatus = -1;
  if (code.size() > 3) {
    // Starts at 0 rather than -1, so "404.0" yields substatus 0 and stays distinct from a plain
    // "404".
    substatus = 0;
    for (const char c : code.substr(4)) substatus = substatus * 10 + (c - '0');
  }
  return true;
}

std::string Text(const ExplainContext& context, const std::string& key) {
  return FillTemplate(context.texts, key, nullptr);
}

// Builds the members that all kinds of match share; callers add their own afterwards. The advice
// comes from the key with ".do" appended, and the member is absent when the table has no such
// text.
JsonValue ExplainEntry(const ExplainContext& context, std::string_view kind, std::string code, std::string meaning,
                       const std::string& key) {
  JsonValue match = JsonValue::Object();
  JsonObjectSet(match, "kind", JsonValue(std::string(kind)));
  JsonObjectSet(match, "code", JsonValue(std::move(code)));
  JsonObjectSet(match, "meaning", JsonValue(std::move(meaning)));
  if (std::string action = Text(context, key + ".do"); !action.empty()) {
    JsonObjectSet(match, "do", JsonValue(std::move(action)));
  }
  return match;
}

// Adds up to two matches, the more specific first: 404.13 gives the substatus entry and then the
// entry for 404. An unknown substatus is noted in the context, and the status is still explained.
bool ExplainStatus(ExplainContext& context, int32_t status, int32_t substatus) {
  bool found = false;
  bool subFound = false;
  const std::string statusText = std::to_string(status);
  if (substatus >= 0) {
    const std::string code = statusText + "." + std::to_string(substatus);
    const std::string key = "x.sub." + code;
    if (std::string text = Text(context, key); !text.empty()) {
      JsonValue match = ExplainEntry(context, "substatus", code, std::move(text), key);
      JsonObjectSet(match, "status", MakeIntegerValue(status));
      JsonObjectSet(match, "subStatus", MakeIntegerValue(substatus));
      context.matches.items.push_back(std::move(match));
      found = subFound = true;
    } else {
      context.unknownSubStatus = substatus;
    }
  }
  std::string key = "x.status." + statusText;
  std::string kind = "status";
  std::string text = Text(context, key);
  // The general text of the class, such as "x.class.4" for 499, stands in only when neither the
  // status nor its substatus has a text. The entry keeps the full status as its code.
  if (text.empty() && (substatus == -1 || !subFound)) {
    key = "x.class." + std::to_string(status / 100);
    kind = "statusClass";
    text = Text(context, key);
  }
  // Without a status text the answer still counts as found if the substatus matched above.
  if (text.empty()) return found;
  JsonValue match = ExplainEntry(context, kind, statusText, std::move(text), key);
  JsonObjectSet(match, "status", MakeIntegerValue(status));
  context.matches.items.push_back(std::move(match));
  return true;
}

// Tries the table first, then the code wrapped in an HRESULT, then the system's message. With
// onlyIfKnown a code without a table text is dropped at once, so an ambiguous number does not
// bring in a system message.
bool ExplainWin32(ExplainContext& context, uint32_t code, bool onlyIfKnown, const std::string* hresult) {
  const std::string key = "x.win32." + std::to_string(code);
  const std::string known = Text(context, key);
  if (known.empty() && onlyIfKnown) return false;
  // An HRESULT with 0x8007 in its upper half carries a Win32 code in its lower 16 bits: 0x80070005
  // becomes 5, with the original passed on for "fromHresult". The masked code has an empty upper
  // half, so this recurses only once. A table text for the whole HRESULT takes precedence, since
  // known is checked first.
  if (known.empty() && (code >> 16) == 0x8007) {
    const std::string wrapper = HexText(code);
    return ExplainWin32(context, code & 0xFFFF, false, &wrapper);
  }
  const std::string windows = WindowsErrorText(code);
  if (known.empty() && windows.empty()) return false;
  JsonValue match = ExplainEntry(context, "win32", std::to_string(code), known.empty() ? windows : known, key);
  JsonObjectSet(match, "win32", MakeIntegerValue(code));
  JsonObjectSet(match, "hex", JsonValue(HexText(code)));
  if (!windows.empty()) JsonObjectSet(match, "windowsMessage", JsonValue(windows));
  // WriteExplainText relies on this to avoid printing the system's message twice.
  JsonObjectSet(match, "source", JsonValue(std::string(known.empty() ? "windows" : "tarv")));
  if (hresult != nullptr) JsonObjectSet(match, "fromHresult", JsonValue(*hresult));
  context.matches.items.push_back(std::move(match));
  return true;
}

// Walks the whole table because the reason may come in any case. The match shows the table's
// spelling of the reason, not the one typed.
bool ExplainHttpErr(ExplainContext& context, std::string_view reason) {
  constexpr std::string_view kPrefix = "httperr.";
  for (const JsonMember& member : context.texts.members) {
    if (!StartsNoCase(member.key, kPrefix) || member.value.kind != JsonKind::String) continue;
    const std::string_view rest = std::string_view(member.key).substr(kPrefix.size());
    // Equal length plus a matching prefix means equality without case. It also keeps a key like
    // "httperr.QueueFull.do" from answering for "QueueFull".
    if (rest.size() != reason.size() || !StartsNoCase(rest, reason)) continue;
    const std::string category(HttpErrCategory(rest));
    JsonValue match = ExplainEntry(context, "httperr", std::string(rest), member.value.text, member.key);
    JsonObjectSet(match, "category", JsonValue(category));
    if (std::string text = Text(context, "e.category." + category); !text.empty()) {
      JsonObjectSet(match, "categoryText", JsonValue(std::move(text)));
    }
    context.matches.items.push_back(std::move(match));
    return true;
  }
  return false;
}

JsonValue BuildExplanation(ExplainContext& context, std::string_view query) {
  JsonValue explanation = JsonValue::Object();
  JsonObjectSet(explanation, "query", JsonValue(std::string(query)));
  if (context.unknownSubStatus >= 0) {
    JsonObjectSet(explanation, "unknownSubStatus", MakeIntegerValue(context.unknownSubStatus));
  }
  // Read before the move below, after which context.matches can no longer be relied on.
  const bool empty = context.matches.items.empty();
  JsonObjectSet(explanation, "matches", std::move(context.matches));
  if (empty) {
    JsonObjectSet(explanation, "hint",
                  JsonValue("No explanation for " + std::string(query) +
                            ". Tarv explains HTTP status codes with an IIS substatus (404.13), Win32 codes and "
                            "HRESULTs from sc-win32-status (64, 0x80070005), and reasons from HTTP.sys error logs "
                            "(Timer_MinBytesPerSecond)."));
  }
  return explanation;
}

// Adds matches to the context for a trimmed, non-empty code. A given kind allows only its own
// lookup, and a code that does not fit it leaves the matches empty. Without a kind the shape of
// the code decides: "404" is tried as a status, "64" and "995" as Win32 codes, and text that is no
// number as an HTTP.sys reason.
void Explain(ExplainContext& context, std::string_view code, std::string_view kind) {
  int32_t status = 0;
  int32_t substatus = -1;
  uint32_t number = 0;
  if (kind == "status") {
    if (StatusForm(code, status, substatus)) ExplainStatus(context, status, substatus);
  } else if (kind == "win32") {
    if (ParseCodeNumber(code, number)) ExplainWin32(context, number, false, nullptr);
  } else if (kind == "httperr") {
    ExplainHttpErr(context, code);
  } else if (StatusForm(code, status, substatus) && status >= 100 && status <= 599) {
    if (substatus >= 0) {
      ExplainStatus(context, status, substatus);
      return;
    }
    const std::string statusText = std::to_string(status);
    // A bare number from 100 to 599 can be a status or a Win32 code. The status is skipped only if
    // it has no text of its own while the Win32 code has one; otherwise a vague class text would
    // stand before the exact answer.
    if (!Text(context, "x.status." + statusText).empty() || Text(context, "x.win32." + statusText).empty()) {
      ExplainStatus(context, status, -1);
    }
    // Only with a table text, so that a common status does not also bring up an unrelated system
    // message.
    ExplainWin32(context, static_cast<uint32_t>(status), true, nullptr);
  } else if (ParseCodeNumber(code, number)) {
    ExplainWin32(context, number, false, nullptr);
  } else {
    ExplainHttpErr(context, code);
  }
}

// Whether a word of 3 or more letters or digits of the category text occurs
// in the meaning, so that appending the category would only repeat it.
bool CategoryRepeats(std::string_view categoryText, std::string_view meaning) {
  std::string lowerMeaning(meaning);
  for (char& c : lowerMeaning) c = LowerAscii(c);
  std::string word;
  // Runs one step past the end, where a blank stands in, so the last word is tested too.
  for (size_t i = 0; i <= categoryText.size(); ++i) {
    const char c = i < categoryText.size() ? categoryText[i] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += LowerAscii(c);
      continue;
    }
    if (word.size() >= 3 && lowerMeaning.find(word) != std::string::npos) return true;
    word.clear();
  }
  return false;
}

std::string StringMember(const JsonValue& object, std::string_view key) {
  return JsonValue::StringOr(object.Find(key));
}

}  // namespace

// Leaves result untouched when it returns false. The text is copied because the C conversions need
// a terminated string.
bool ParseCodeNumber(std::string_view text, uint32_t& result) {
  if (text.empty() || text.size() > 12) return false;
  const std::string copy(text);
  char* end = nullptr;
  if (copy.size() >= 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X')) {
    // At most eight hexadecimal digits, so the value fits 32 bits. The digit check on the first
    // one is needed because strtoull would also accept a blank or a sign there.
    if (copy.size() < 3 || copy.size() > 10 || !std::isxdigit(static_cast<unsigned char>(copy[2]))) return false;
    const unsigned long long value = std::strtoull(copy.c_str() + 2, &end, 16);
    if (*end != '\0') return false;
    result = static_cast<uint32_t>(value);
    return true;
  }
  if (!IsDigit(copy[0]) && copy[0] != '-' && copy[0] != '+') return false;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (*end != '\0' || end == copy.c_str() || value < -2147483648LL || value > 4294967295LL) return false;
  // Logs may show an HRESULT as a negative number; its low 32 bits give the usual form, so
  // -2147024891 becomes 0x80070005.
  result = static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  return true;
}

bool ExplainCode(std::string_view code, std::string_view kind, const JsonValue& texts, JsonValue& explanation,
                 std::string& error) {
  code = TrimView(code);
  std::string givenKind(TrimView(kind));
  for (char& c : givenKind) c = LowerAscii(c);
  for (const PrefixKind& row : kPrefixes) {
    if (!StartsNoCase(code, row.prefix)) continue;
    // A prefix may repeat the given kind but not contradict it: "win32:5" with kind "status" is
    // refused.
    if (!givenKind.empty() && givenKind != row.kind) {
      error = "the code says " + std::string(row.kind) + " but kind is " + givenKind;
      return false;
    }
    givenKind = row.kind;
    // Trimmed again so that "win32: 64" works. Only one prefix is taken off, and the emptiness
    // test comes after this because "status:" alone leaves nothing.
    code = TrimView(code.substr(row.prefix.size()));
    break;
  }
  if (code.empty()) {
    error = "a code is required, such as 404.13, 64, 0x80070005 or Timer_MinBytesPerSecond";
    return false;
  }
  if (!givenKind.empty() && givenKind != "status" && givenKind != "win32" && givenKind != "httperr") {
    error = "kind must be status, win32 or httperr";
    return false;
  }
  ExplainContext context{texts};
  Explain(context, code, givenKind);
  // The only write to explanation, after every check has passed. The query it shows is the code
  // without prefix and outer blanks.
  explanation = BuildExplanation(context, code);
  return true;
}

std::string WriteExplainText(const JsonValue& explanation) {
  const JsonValue* matches = explanation.Find("matches");
  // Static because list is a reference that must stay valid for the whole function.
  static const JsonValue kNone = JsonValue::Array();
  const std::vector<JsonValue>& list = matches != nullptr ? matches->items : kNone.items;
  // The widest code sets the column: with 404.13 and 404 the width is 6, so "404" gets three
  // blanks of padding and the lines below a meaning are indented by 8.
  size_t width = 0;
  for (const JsonValue& match : list) {
    const JsonValue* code = match.Find("code");
    if (code != nullptr && code->kind == JsonKind::String) width = std::max(width, code->text.size());
  }
  const std::string indent(width + 2, ' ');
  std::string out;
  for (const JsonValue& match : list) {
    const std::string code = StringMember(match, "code");
    const std::string meaning = StringMember(match, "meaning");
    if (const JsonValue* hresult = match.Find("fromHresult")) {
      out += JsonValue::StringOr(hresult) + " is an HRESULT around Win32 code " + code + ":\n";
    }
    std::string padded = code;
    if (padded.size() < width) padded.resize(width, ' ');
    out += padded + "  " + meaning;
    if (const JsonValue* category = match.Find("categoryText")) {
      const std::string text = JsonValue::StringOr(category);
      if (!CategoryRepeats(text, meaning)) out += " (" + text + ")";
    }
    out += '\n';
    if (const JsonValue* action = match.Find("do")) out += indent + "What to do: " + JsonValue::StringOr(action) + "\n";
    const JsonValue* windows = match.Find("windowsMessage");
    // With source "windows" the meaning already is this message.
    if (windows != nullptr && StringMember(match, "source") == "tarv") {
      out += indent + "Windows: " + JsonValue::StringOr(windows) + "\n";
    }
  }
  if (const JsonValue* unknown = explanation.Find("unknownSubStatus")) {
    out += "Substatus " + unknown->text + " is not one Tarv knows; the status itself is explained above.\n";
  }
  if (const JsonValue* hint = explanation.Find("hint")) out += JsonValue::StringOr(hint) + "\n";
  return out;
}

}  // namespace tarv
