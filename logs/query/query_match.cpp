#include <algorithm>
#include <string>

#include "core/json_writer.h"
#include "logs/lines/line_mask.h"
#include "logs/query/query.h"
#include "logs/query/query_readers.h"
#include "logs/requests/recognition.h"

namespace tarv {
namespace {

// "*" matches any run of bytes; the whole field must be used up.
bool WildcardMatch(std::string_view field, std::string_view pattern) {
  size_t f = 0, p = 0;
  size_t starP = std::string_view::npos, starF = 0;
  while (f < field.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starF = f;
    } else if (p < pattern.size() && pattern[p] == LowerAscii(field[f])) {
      ++p;
      ++f;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      f = ++starF;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Candidates come from memchr on both cases of the first byte, which beats a
// byte loop on long lines.
bool ContainsFolded(std::string_view field, std::string_view pattern) {
  if (pattern.empty()) return true;
  if (pattern.size() > field.size()) return false;
  const char first = pattern[0];
  const bool letter = first >= 'a' && first <= 'z';
  const std::string_view rest = pattern.substr(1);
  const std::string_view heads = field.substr(0, field.size() - rest.size());
  size_t lower = heads.find(first);
  size_t upper = letter ? heads.find(static_cast<char>(first - 'a' + 'A')) : std::string_view::npos;
  while (lower != upper) {  // both npos: no candidate left
    size_t at = std::min(lower, upper);
    if (EqualsFolded(field.data() + at + 1, rest)) return true;
    if (at == lower) {
      lower = heads.find(first, at + 1);
    } else {
      upper = heads.find(static_cast<char>(first - 'a' + 'A'), at + 1);
    }
  }
  return false;
}

// Kinds 5, 7, 8 and 10: a wildcard pattern or the whole field, or its start
// for url: terms.
bool WholeOrPrefix(std::string_view field, std::string_view pattern, bool prefix) {
  if (pattern.find('*') != std::string_view::npos) return WildcardMatch(field, pattern);
  if (prefix ? field.size() < pattern.size() : field.size() != pattern.size()) return false;
  return EqualsFolded(field.data(), pattern);
}

// Kinds 6, 11 and 12: a wildcard pattern against the whole field, otherwise
// anywhere inside it.
bool Contains(std::string_view field, std::string_view pattern) {
  if (pattern.find('*') != std::string_view::npos) return WildcardMatch(field, pattern);
  return ContainsFolded(field, pattern);
}

bool AnyWholeOrPrefix(const QueryTerm& term, std::string_view field, bool prefix) {
  return std::any_of(term.values.begin(), term.values.end(), [&](const std::string& pattern) {
    return WholeOrPrefix(field, pattern, prefix);
  });
}

bool AnyContains(const QueryTerm& term, std::string_view field) {
  return std::any_of(term.values.begin(), term.values.end(),
                     [&](const std::string& pattern) { return Contains(field, pattern); });
}

// A hit is shown with its secret values and card numbers masked, and a term
// must match what is shown too, so that a search cannot confirm a guessed
// secret. Most fields hold no '=' and no card number and are shown as logged.
template <typename Mask, typename Test>
bool MatchesShown(std::string_view field, Mask mask, Test test) {
  if (!test(field)) return false;
  if (field.find('=') == std::string_view::npos && FindCardNumber(field).empty()) return true;
  const std::string shown = mask(field);
  return test(std::string_view(shown));
}

std::string MaskFreeText(std::string_view text) { return MaskLineFields(text, {}, false); }

// The text with the record's client addresses and user name replaced by the
// forms a masked hit shows.
std::string MaskPersonalValues(std::string text, const LogRecord& record) {
  auto replace = [&text](std::string_view value, const std::string& masked) {
    if (value.empty() || value == "-" || value == masked) return;
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + masked.size())) {
      text.replace(at, value.size(), masked);
    }
  };
  // A list first: its single addresses would otherwise hide it.
  for (const Slice& address : {record.forwardedFor, record.client, record.clientIp}) {
    replace(address.view(), MaskAddressList(address.view()));
  }
  replace(record.userName.view(), MaskValue(MaskKind::User, record.userName.view()));
  return text;
}

bool ContainsShown(const QueryTerm& term, const Slice& field, std::string (*mask)(std::string_view)) {
  return MatchesShown(field.view(), mask, [&](std::string_view text) { return AnyContains(term, text); });
}

bool AnyNumber(const QueryTerm& term, int32_t value) {
  return value >= 0 && std::find(term.numbers.begin(), term.numbers.end(), value) != term.numbers.end();
}

bool StatusCodeMatches(std::string_view code, int32_t status) {
  const char digits[3] = {static_cast<char>('0' + status / 100 % 10),
                          static_cast<char>('0' + status / 10 % 10), static_cast<char>('0' + status % 10)};
  for (int i = 0; i < 3; ++i) {
    if (code[i] != 'x' && code[i] != digits[i]) return false;
  }
  return true;
}

bool MethodMatches(const QueryTerm& term, int32_t method) {
  std::string_view name = kMethodNames[method >= 0 && method < kMethodCount ? method : kMethodOther];
  return std::any_of(term.values.begin(), term.values.end(), [&](const std::string& value) {
    return value.size() == name.size() && EqualsFolded(name.data(), value);
  });
}

// The address a masked hit shows ("203.0.113.x") read as its network; false
// for what shows no IPv4 network.
bool ReadShownNetwork(std::string_view shown, uint32_t& address) {
  if (!shown.ends_with(".x")) return false;
  std::string network(shown.substr(0, shown.size() - 1));
  network += '0';
  return ReadIpv4(network, address);
}

// Under masking: patterns against the shown addresses, and a network only
// when it holds the whole shown network, as nothing finer can be told.
bool ShownClientMatches(const QueryTerm& term, const LogRecord& record) {
  const std::string shown[] = {MaskAddressList(record.client.view()),
                               MaskAddressList(record.clientIp.view())};
  for (const std::string& pattern : term.values) {
    if (WholeOrPrefix(shown[0], pattern, false) || WholeOrPrefix(shown[1], pattern, false)) return true;
  }
  uint32_t address = 0;
  if (term.networks.empty() ||
      (!ReadShownNetwork(shown[0], address) && !ReadShownNetwork(shown[1], address))) {
    return false;
  }
  return std::any_of(term.networks.begin(), term.networks.end(), [&](const QueryNetwork& network) {
    return (network.mask & 0xFF) == 0 && (address & network.mask) == network.address;
  });
}

bool ClientMatches(const QueryTerm& term, const LogRecord& record) {
  for (const std::string& pattern : term.values) {
    if (WholeOrPrefix(record.client.view(), pattern, false) ||
        WholeOrPrefix(record.clientIp.view(), pattern, false)) {
      return true;
    }
  }
  if (term.networks.empty()) return false;
  uint32_t address = 0;
  if (!ReadIpv4(record.client.view(), address) && !ReadIpv4(record.clientIp.view(), address)) return false;
  return std::any_of(term.networks.begin(), term.networks.end(), [&](const QueryNetwork& network) {
    return (address & network.mask) == network.address;
  });
}

bool TermMatches(const QueryTerm& term, const LogRecord& record, bool maskPersonal) {
  switch (term.kind) {
    case kQueryStatus:
      return std::any_of(term.values.begin(), term.values.end(),
                         [&](const std::string& code) { return StatusCodeMatches(code, record.status); });
    case kQueryStatusAbove:
      return term.inclusive ? record.status >= term.numbers[0] : record.status > term.numbers[0];
    case kQueryStatusBelow:
      return term.inclusive ? record.status <= term.numbers[0] : record.status < term.numbers[0];
    case kQuerySubstatus:
      return AnyNumber(term, record.substatus);
    case kQueryWin32:
      return AnyNumber(term, record.win32Status);
    case kQueryUrl:
      return MatchesShown(record.uriStem.view(), MaskUrl,
                          [&](std::string_view text) { return AnyWholeOrPrefix(term, text, true); });
    case kQueryQueryString:
      return ContainsShown(term, record.uriQuery, MaskQueryString);
    case kQueryClient:
      return maskPersonal ? ShownClientMatches(term, record) : ClientMatches(term, record);
    case kQueryUser:
      if (maskPersonal && !record.userName.view().empty() && record.userName.view() != "-") {
        return AnyWholeOrPrefix(term, MaskValue(MaskKind::User, record.userName.view()), false);
      }
      return AnyWholeOrPrefix(term, record.userName.view(), false);
    case kQueryMethod:
      return MethodMatches(term, record.method);
    case kQueryHost:
      return AnyWholeOrPrefix(term, record.host.view(), false);
    case kQueryUserAgent:
      return ContainsShown(term, record.userAgent, MaskFreeText);
    case kQueryReferer:
      return ContainsShown(term, record.referer, MaskFreeText);
    case kQueryTimeAbove:
      return record.hasTimeTaken &&
             (term.inclusive ? record.timeTaken >= term.timeTaken : record.timeTaken > term.timeTaken);
    case kQueryTimeBelow:
      return record.hasTimeTaken &&
             (term.inclusive ? record.timeTaken <= term.timeTaken : record.timeTaken < term.timeTaken);
    case kQueryFrom:
      if (term.date != 0) {
        return record.date > term.date ||
               (record.date == term.date && record.time >= std::max(term.fromTime, 0));
      }
      return record.time >= term.fromTime;
    case kQueryTo:
      if (term.date != 0) {
        return record.date < term.date ||
               (record.date == term.date && (term.toTime < 0 || record.time <= term.toTime));
      }
      return record.time <= term.toTime;
    default: {
      auto anyWord = [&](std::string_view text) {
        return std::any_of(term.values.begin(), term.values.end(),
                           [&](const std::string& word) { return ContainsFolded(text, word); });
      };
      if (!maskPersonal) return MatchesShown(record.line.view(), MaskFreeText, anyWord);
      // As written (what the prefilter reads) and as shown.
      return anyWord(record.line.view()) &&
             anyWord(MaskPersonalValues(MaskFreeText(record.line.view()), record));
    }
  }
}

}  // namespace

bool MatchQuery(const Query& query, const LogRecord& record) {
  for (const QueryTerm& term : query.terms) {
    if (TermMatches(term, record, query.maskPersonal) == (term.negated != 0)) return false;
  }
  return true;
}

}  // namespace tarv
