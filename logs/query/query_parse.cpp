/*
 * Turns the text of a search into the list of terms that MatchQuery tests, or into a message
 * saying why it cannot be read. ParseQuery draws tokens one at a time from NextToken and passes
 * each to CompileTerm, which picks a compile function by the token's shape: a comparison,
 * key:value or a plain word. That function sets the term's kind and fills the fields that
 * TermMatches reads for that kind. The first token that fails ends the parse. Text values are
 * lower-cased here because the matcher folds only the bytes of the log field, not those of the
 * pattern.
 */
#include <limits>

#include "logs/query/query.h"
#include "logs/query/query_readers.h"

namespace tarv {
namespace {

// One blank-separated piece of the query, quotes removed.
struct Token {
  std::string raw;
  // Must keep every byte at its place in raw: a colon found in raw is used as an index into this
  // one.
  std::string lower;
  bool negated = false;
  bool quoted = false;  // its first byte was a double quote
};

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value list of a key: split at every ",", lower-cased, empty pieces dropped.
std::vector<std::string> Pieces(std::string_view value) {
  std::vector<std::string> pieces;
  while (true) {
    size_t comma = value.find(',');
    std::string_view piece = value.substr(0, comma);
    // "500,,50x" gives "500" and "50x"; a value of commas alone gives an empty list.
    if (!piece.empty()) pieces.push_back(ToLowerAscii(piece));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return pieces;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// All digits, read without overflow: anything above cap reads as cap + 1.
int64_t CappedNumber(std::string_view digits, int64_t cap) {
  int64_t value = 0;
  for (char c : digits) {
    // Value is at most cap before this step, so cap * 10 + 9 has to fit in an int64_t.
    value = value * 10 + (c - '0');
    if (value > cap) return cap + 1;
  }
  return value;
}

// The matcher reads three bytes of a code without checking its length, so no other length may
// pass. An "x" stands for any digit; "5XX" works too, as Pieces has lower-cased it.
bool IsStatusCode(std::string_view piece) {
  if (piece.size() != 3) return false;
  for (char c : piece) {
    if (!IsDigit(c) && c != 'x') return false;
  }
  return true;
}

// time>D, time>=D, time<D, time<=D.
bool CompileTimeComparison(const Token& token, QueryTerm& term, std::string& error) {
  // CompileTerm has checked that the token starts with "time>" or "time<", so byte 4 is the
  // operator.
  term.kind = token.lower[4] == '>' ? kQueryTimeAbove : kQueryTimeBelow;
  size_t at = 5;
  if (at < token.lower.size() && token.lower[at] == '=') {
    term.inclusive = 1;
    ++at;
  }
  if (!ReadMilliseconds(std::string_view(token.lower).substr(at), term.timeTaken)) {
    error = "time needs a duration such as time>2s or time<500ms, not: " + token.raw;
    return false;
  }
  return true;
}

// status>N, status>=N, status<N, status<=N.
bool CompileStatusComparison(const Token& token, QueryTerm& term, std::string& error) {
  term.kind = token.lower[6] == '>' ? kQueryStatusAbove : kQueryStatusBelow;
  size_t at = 7;
  if (at < token.lower.size() && token.lower[at] == '=') {
    term.inclusive = 1;
    ++at;
  }
  std::string_view bound = std::string_view(token.lower).substr(at);
  // What is not a number and what is too large both end up as 1000, so the one test below refuses
  // either. For "status>=500" the bound starts at index 8 and reads as 500.
  int64_t value = AllDigits(bound) ? CappedNumber(bound, 999) : 1000;
  if (value > 999) {
    error = "status needs a code such as status>=500 or status<400, not: " + token.raw;
    return false;
  }
  term.numbers.push_back(value);
  return true;
}

// Each code becomes one value, and the term matches when one of them fits: status:404,5xx takes
// 404 and everything from 500 to 599.
bool CompileStatusCodes(std::string_view value, QueryTerm& term, std::string& error) {
  term.kind = kQueryStatus;
  for (std::string& piece : Pieces(value)) {
    if (!IsStatusCode(piece)) {
      error = "status takes codes such as 500, 50x or 5xx, not: " + piece;
      return false;
    }
    term.values.push_back(std::move(piece));
  }
  return true;
}

// Serves both the substatus and the Win32 keys; the caller has set the kind, and key is used only
// in the message.
bool CompileNumbers(std::string_view key, std::string_view value, QueryTerm& term, std::string& error) {
  for (const std::string& piece : Pieces(value)) {
    if (!AllDigits(piece)) {
      error = std::string(key) + " takes numbers, not: " + piece;
      return false;
    }
    // No substatus or Win32 code comes near the cap, so a capped one simply never matches.
    term.numbers.push_back(CappedNumber(piece, std::numeric_limits<int64_t>::max() / 10 - 1));
  }
  return true;
}

bool CompileClient(std::string_view value, QueryTerm& term, std::string& error) {
  term.kind = kQueryClient;
  for (std::string& piece : Pieces(value)) {
    size_t slash = piece.find('/');
    uint32_t address = 0;
    // An IPv6 network would otherwise be a pattern that no address matches.
    if (slash != std::string::npos && piece.find(':') < slash) {
      error = "an IPv6 network is not matched by its prefix length; write the start of its addresses instead, "
              "such as ip:2001:db8:, not: " +
              piece;
      return false;
    }
    // A slash after something other than an IPv4 address does not make a network; such a piece
    // stays a pattern.
    if (slash == std::string::npos || !ReadIpv4(std::string_view(piece).substr(0, slash), address)) {
      term.values.push_back(std::move(piece));
      continue;
    }
    std::string_view prefix = std::string_view(piece).substr(slash + 1);
    // As with status bounds, 33 stands for a missing, malformed or too large prefix length.
    int64_t bits = AllDigits(prefix) ? CappedNumber(prefix, 32) : 33;
    if (bits > 32) {
      error = "a network needs a prefix length from 0 to 32, such as 10.1.0.0/16, not: " + piece;
      return false;
    }
    // Zero bits need their own case, because shifting a 32-bit value by 32 is undefined. For /16
    // the shift by 16 gives 0xFFFF0000.
    uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    term.networks.push_back({address & mask, mask});
  }
  return true;
}

// Both ends of a time range go through here. A date of 0 means that only a time of day was given,
// and seconds of -1 that only a date was; the matcher then takes the day from its start for "from"
// and through its end for "to".
bool CompileWhen(std::string_view key, std::string_view value, QueryTerm& term, std::string& error) {
  bool isEnd = key == "to";
  term.kind = isEnd ? kQueryTo : kQueryFrom;
  int32_t date = 0, seconds = -1;
  if (!ReadDateTime(value, isEnd, date, seconds)) {
    error = std::string(key) +
            " takes a time such as 07:00, a date such as 2026-09-12, or both: 2026-09-12T07:00, not: " +
            std::string(value);
    return false;
  }
  term.date = date;
  (isEnd ? term.toTime : term.fromTime) = seconds;
  return true;
}

// Letters, with "-" or "_" inside, as the names of fields are written.
bool IsFieldName(std::string_view key) {
  if (key.empty() || key.front() < 'a' || key.front() > 'z') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
  }
  return true;
}

// key:value with a non-empty key.
bool CompileKeyed(const Token& token, size_t colon, QueryTerm& term, std::string& error) {
  // The key is compared in lower case, but the value is taken from raw so that messages can show
  // it as typed; the branches below lower-case it where they need to.
  std::string_view key = std::string_view(token.lower).substr(0, colon);
  std::string_view value = std::string_view(token.raw).substr(colon + 1);
  if (value.empty()) {
    error = "no value after " + std::string(key) + ":";
    return false;
  }
  struct PatternKey {
    std::string_view key;
    QueryKind kind;
  };
  static constexpr PatternKey kPatternKeys[] = {
      {"url", kQueryUrl},           {"uri", kQueryUrl},         {"path", kQueryUrl},
      {"query", kQueryQueryString}, {"user", kQueryUser},       {"method", kQueryMethod},
      {"host", kQueryHost},         {"ua", kQueryUserAgent},    {"agent", kQueryUserAgent},
      {"ref", kQueryReferer},       {"referer", kQueryReferer}, {"referrer", kQueryReferer},
  };
  if (key == "status") return CompileStatusCodes(value, term, error);
  if (key == "sub" || key == "substatus") {
    term.kind = kQuerySubstatus;
    return CompileNumbers(key, value, term, error);
  }
  if (key == "win32") {
    term.kind = kQueryWin32;
    return CompileNumbers(key, value, term, error);
  }
  for (const PatternKey& known : kPatternKeys) {
    if (key == known.key) {
      term.kind = known.kind;
      // A "*" is kept as it is, since the matcher looks for it in each pattern.
      term.values = Pieces(value);
      return true;
    }
  }
  if (key == "client" || key == "ip" || key == "c-ip") return CompileClient(value, term, error);
  if (key == "from" || key == "to") return CompileWhen(key, value, term, error);
  // A word before the colon is a field the user meant, unless it starts an
  // address such as http://.
  if (key != "text" && IsFieldName(key) && !value.starts_with("//")) {
    error = "there is no field " + std::string(key) +
            "; the fields are status, sub, win32, url, path, query, user, method, host, ua, ref, client, from, to, "
            "time and text (text:\"" +
            token.raw + "\" searches for the words as written)";
    return false;
  }
  term.kind = kQueryText;
  term.values.push_back(key == "text" ? ToLowerAscii(value) : token.lower);
  return true;
}

// A word that looks like a key compared with >, < or =, which only time and
// status do; anything else is free text.
bool CompileWord(const Token& token, QueryTerm& term, std::string& error) {
  static constexpr std::string_view kKeys[] = {"sub",    "substatus", "win32",   "url",      "uri",   "path",
                                               "client", "ip",        "user",    "method",   "host",  "ua",
                                               "agent",  "ref",       "referer", "referrer", "query", "text"};
  for (std::string_view key : kKeys) {
    if (token.lower.size() > key.size() && token.lower.starts_with(key)) {
      // "substatus=3" passes "sub", whose next byte is "s", and is caught at "substatus";
      // "username" is caught by neither and stays free text.
      char next = token.lower[key.size()];
      if (next == '>' || next == '<' || next == '=') {
        error = std::string(key) + " takes a value after a colon, such as " + std::string(key) +
                ":value; only time and status compare with > or <";
        return false;
      }
    }
  }
  term.kind = kQueryText;
  term.values.push_back(token.lower);
  return true;
}

// A token that opens with a quote skips keys and comparisons, so "status:500" in quotes is
// searched for as text. With text:"a b" the quote comes later, and the key still counts.
bool CompileTerm(const Token& token, QueryTerm& term, std::string& error) {
  term.negated = token.negated ? 1 : 0;
  if (!token.quoted) {
    const std::string& lower = token.lower;
    // Comparisons are tested before the colon: "time>1:30" is then refused as a bad duration,
    // where the keyed path would take it for free text.
    if (lower.starts_with("time>") || lower.starts_with("time<"))
      return CompileTimeComparison(token, term, error);
    if (lower.starts_with("status>") || lower.starts_with("status<")) {
      return CompileStatusComparison(token, term, error);
    }
    size_t colon = token.raw.find(':');
    // A token that starts with a colon, such as ":8080", has no key and is free text.
    if (colon != std::string::npos && colon >= 1) return CompileKeyed(token, colon, term, error);
  }
  return CompileWord(token, term, error);
}

// Reads the next token from text at position at; false at the end of the text.
bool NextToken(std::string_view text, size_t& at, Token& token) {
  while (at < text.size() && text[at] == ' ') ++at;
  // Past this check at least one byte is left, and a minus is skipped only when another byte
  // follows it, so text[at] below stays in range.
  if (at == text.size()) return false;
  token.negated = false;
  // A minus negates only when something is attached to it; a lone "-" is a word to search for.
  if (text[at] == '-' && at + 1 < text.size() && text[at + 1] != ' ') {
    token.negated = true;
    ++at;
  }
  token.quoted = text[at] == '"';
  token.raw.clear();
  // Quotes only switch the meaning of blanks and may stand anywhere: url:"/a b" is one token with
  // the value "/a b". A quote left open runs to the end of the text.
  bool inQuotes = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ' ' && !inQuotes) {
      break;
    } else {
      token.raw += c;
    }
  }
  token.lower = ToLowerAscii(token.raw);
  return true;
}

}  // namespace

// On failure error holds the message, and out keeps the new text with the terms compiled so far,
// so it must not be used as a query. Only text and terms are written; the masking flag that
// MatchQuery reads is left as the caller set it.
bool ParseQuery(std::string_view text, Query& out, std::string& error) {
  out.text = std::string(text);
  out.terms.clear();
  size_t at = 0;
  Token token;
  while (NextToken(text, at, token)) {
    // An empty pair of quotes gives a token without text, which is dropped; a query of nothing
    // else ends as empty below.
    if (token.raw.empty()) continue;
    // Each token needs a new term: the compile functions append to its lists and set inclusive
    // only when there is an "=".
    QueryTerm term;
    if (!CompileTerm(token, term, error)) return false;
    out.terms.push_back(std::move(term));
  }
  if (out.terms.empty()) {
    error = "the query is empty";
    return false;
  }
  return true;
}

}  // namespace tarv
