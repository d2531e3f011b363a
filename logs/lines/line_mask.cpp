#include "logs/lines/line_mask.h"

#include <algorithm>

#include "core/json_writer.h"
#include "core/text.h"
#include "logs/requests/endpoint_keys.h"
#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"

namespace tarv {
namespace {

// What a field holds, as far as masking goes.
enum class FieldKind {
  Other,
  Address,  // personal
  User,     // personal
  Query,
  Path,
  Target,   // path and query
  Request,  // method, target and protocol
  Cookies,  // a Cookie header: name=value pairs
};

constexpr std::string_view kStars = "********";

using recognition::EqualsIgnoringCase;

// Names whose values a shown line hides beyond the secret query parameters:
// an OAuth authorization code, and the login, session and antiforgery
// cookies of ASP.NET, wherever such a pair stands (a referrer, free text).
bool IsMaskedName(std::string_view name) {
  return IsEncodedSecretKey(name) || EqualsIgnoringCase(name, "code") || EqualsIgnoringCase(name, ".aspxauth") ||
         StartsWithIgnoringAsciiCase(name, ".aspnetcore.") ||
         StartsWithIgnoringAsciiCase(name, "__requestverificationtoken");
}

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  for (size_t i = 0; i + lowerWord.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, lowerWord.size()), lowerWord)) return true;
  }
  return false;
}

// W3C field names, any case.
FieldKind W3cFieldKind(std::string_view name) {
  if (EqualsIgnoringCase(name, "c-ip") || EqualsIgnoringCase(name, "originalip") ||
      EqualsIgnoringCase(name, "original-ip") || ContainsIgnoringCase(name, "forwarded-for")) {
    return FieldKind::Address;
  }
  if (EqualsIgnoringCase(name, "cs-username")) return FieldKind::User;
  if (EqualsIgnoringCase(name, "cs-uri-query")) return FieldKind::Query;
  if (EqualsIgnoringCase(name, "cs-uri-stem")) return FieldKind::Path;
  if (ContainsIgnoringCase(name, "cookie")) return FieldKind::Cookies;
  return FieldKind::Other;
}

// nginx variable names (also the columns of Apache formats and the keys of
// JSON lines), exact.
FieldKind NginxFieldKind(std::string_view name) {
  if (name == "remote_addr" || name == "http_x_forwarded_for" || name == "x-forwarded-for") {
    return FieldKind::Address;
  }
  if (name == "remote_user") return FieldKind::User;
  if (name == "request") return FieldKind::Request;
  if (name == "request_uri" || name == "uri") return FieldKind::Target;
  if (name == "args" || name == "query_string") return FieldKind::Query;
  // nginx's $http_cookie; Apache's %{Cookie}i.
  if (name == "http_cookie" || name == "cookie") return FieldKind::Cookies;
  return FieldKind::Other;
}

bool Masks(FieldKind kind, bool maskPersonal) {
  if (kind == FieldKind::Other) return false;
  return maskPersonal || (kind != FieldKind::Address && kind != FieldKind::User);
}

bool IsAbsent(std::string_view value) { return value.empty() || value == "-"; }

// "GET /path?query HTTP/1.1" without its quotes.
std::string MaskRequestLine(std::string_view inner) {
  size_t blank = inner.find(' ');
  if (blank == std::string_view::npos) return std::string(inner);
  std::string_view method = inner.substr(0, blank);
  std::string_view rest = inner.substr(blank + 1);
  std::string_view target = rest;
  std::string_view protocol;
  size_t last = rest.rfind(' ');
  if (last != std::string_view::npos && rest.substr(last + 1).starts_with("HTTP/") &&
      rest.size() - last - 1 >= 5) {
    target = rest.substr(0, last);
    protocol = rest.substr(last);
  }
  std::string out(method);
  out += ' ';
  out += MaskUrl(target);
  out += protocol;
  return out;
}

// Every cookie's value becomes the stars, whatever its name; the names, the
// ';' between cookies and the blanks after them (W3C writes "+") stay. A
// cookie without '=' is a value alone.
std::string MaskCookies(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  while (true) {
    const size_t semicolon = text.find(';');
    std::string_view cookie = text.substr(0, semicolon);
    size_t lead = 0;
    while (lead < cookie.size() && (cookie[lead] == '+' || cookie[lead] == ' ')) ++lead;
    const size_t equals = cookie.find('=', lead);
    const size_t value = equals == std::string_view::npos ? lead : equals + 1;
    out.append(cookie.substr(0, value));
    if (value < cookie.size()) out.append(kStars);
    if (semicolon == std::string_view::npos) break;
    out += ';';
    text.remove_prefix(semicolon + 1);
  }
  return out;
}

// A value that is not absent, in its bare form (no quotes or brackets).
std::string MaskAs(FieldKind kind, std::string_view value) {
  switch (kind) {
    case FieldKind::Address:
      return MaskAddressList(value);
    case FieldKind::User:
      return MaskValue(MaskKind::User, value);
    case FieldKind::Query:
      return MaskQueryString(value);
    case FieldKind::Path:
      return MaskCardNumbers(value);
    case FieldKind::Target:
      return MaskUrl(value);
    case FieldKind::Request:
      return MaskRequestLine(value);
    case FieldKind::Cookies:
      return MaskCookies(value);
    case FieldKind::Other:
      break;
  }
  return std::string(value);
}

// An access-log token: the request keeps its quotes around the masked request
// line; any other value is masked inside its quotes or brackets.
std::string MaskNcsaToken(FieldKind kind, std::string_view token) {
  const bool closedQuote = token.size() >= 2 && token.front() == '"' && token.back() == '"';
  if (kind == FieldKind::Request) {
    if (token.size() < 2 || token.front() != '"') return std::string(token);
    // A quote left open at the end of the line stays open.
    std::string_view inner = closedQuote ? token.substr(1, token.size() - 2) : token.substr(1);
    std::string out = "\"";
    out += MaskRequestLine(inner);
    if (closedQuote) out += '"';
    return out;
  }
  if (closedQuote || (token.size() >= 2 && token.front() == '[' && token.back() == ']')) {
    std::string_view inner = token.substr(1, token.size() - 2);
    if (IsAbsent(inner)) return std::string(token);
    std::string out(1, token.front());
    out += MaskAs(kind, inner);
    out += token.back();
    return out;
  }
  return MaskAs(kind, token);
}

// Copies a line with some of its spans replaced, spans in ascending order.
class Rewriter {
 public:
  explicit Rewriter(std::string_view line) : line_(line) { out_.reserve(line.size() + 16); }

  void Replace(std::string_view span, std::string_view text) {
    size_t begin = static_cast<size_t>(span.data() - line_.data());
    out_.append(line_.substr(copied_, begin - copied_));
    out_.append(text);
    copied_ = begin + span.size();
  }

  std::string Finish() {
    out_.append(line_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view line_;
  std::string out_;
  size_t copied_ = 0;
};

bool IsJsonObjectLine(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && line[i] == '{';
}

bool IsAccessLogColumns(const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    if (column == "time_local" || column == "time_iso8601") return true;
  }
  return false;
}

// The zone that follows an unbracketed time_local: "+0200", "-0700".
bool IsZoneToken(std::string_view token) {
  if (token.size() != 5 || (token[0] != '+' && token[0] != '-')) return false;
  for (size_t i = 1; i < 5; ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

// From just after an opening quote, the index of the closing quote (a
// backslash skips the byte after it); `text.size()` when it is missing.
size_t ClosingQuote(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i < text.size() ? i : text.size();
}

size_t NcsaTokenEnd(std::string_view line, size_t i) {
  if (i >= line.size()) return line.size();
  if (line[i] == '"') {
    size_t close = ClosingQuote(line, i + 1);
    return close < line.size() ? close + 1 : line.size();
  }
  if (line[i] == '[') {
    size_t close = line.find(']', i + 1);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  size_t blank = line.find(' ', i);
  return blank == std::string_view::npos ? line.size() : blank;
}

// W3C and other blank-separated lines: field i is named by columns[i].
std::string MaskBlankSeparated(std::string_view line, const std::vector<std::string>& columns,
                               bool maskPersonal) {
  Rewriter rewriter(line);
  size_t start = 0;
  for (size_t i = 0; start <= line.size(); ++i) {
    size_t blank = line.find(' ', start);
    size_t end = blank == std::string_view::npos ? line.size() : blank;
    std::string_view field = line.substr(start, end - start);
    if (i < columns.size() && !IsAbsent(field)) {
      FieldKind kind = W3cFieldKind(columns[i]);
      if (Masks(kind, maskPersonal)) rewriter.Replace(field, MaskAs(kind, field));
    }
    if (blank == std::string_view::npos) break;
    start = end + 1;
  }
  return rewriter.Finish();
}

// Bytes a parameter name cannot hold: what stands before it in a query, a
// quoted or bracketed text ("(token=...)" in an agent) and what follows it.
bool IsParameterStop(char c) {
  return c == ' ' || c == '\t' || c == '?' || c == '&' || c == '"' || c == '\'' || c == ';' || c == ',' ||
         c == '+' || c == '=' || c == '(' || c == '[';
}

// Where a secret value that starts at i ends: at an unescaped double quote, a
// blank, a tab, '&' or a ';' before a blank or a '+' (the "; " between
// cookies, and as W3C writes it). A backslash takes the byte after it along ("\"",
// "\xC3", "\u00e4" stay inside the value). A ']' or a single quote ends the
// value only where it closes a token (a blank, a double quote or the end of
// the line follows), so that a bracketed or quoted token keeps its layout.
size_t SecretValueEnd(std::string_view line, size_t i) {
  const size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (c == '"' || c == ' ' || c == '\t' || c == '&') break;
    if (c == ';' && i + 1 < n && (line[i + 1] == ' ' || line[i + 1] == '+')) break;
    // A blank after a backslash is no escape and still ends the value.
    if (c == '\\' && i + 1 < n && line[i + 1] != ' ' && line[i + 1] != '\t') {
      i += 2;
      continue;
    }
    if ((c == ']' || c == '\'') && (i + 1 == n || line[i + 1] == ' ' || line[i + 1] == '"')) break;
    ++i;
  }
  return i;
}

// JSON writers escape the '&' and '?' of a URL ("\u0026").
bool AfterEscapedSeparator(std::string_view line, size_t i) {
  if (i < 6 || line[i - 6] != '\\') return false;
  const std::string_view escape = line.substr(i - 5, 5);
  return EqualsIgnoringCase(escape, "u0026") || EqualsIgnoringCase(escape, "u003f");
}

// Every name=value pair whose name is a secret parameter (also percent-encoded,
// "api%5Fkey"), wherever it stands (referrers, request lines, path parameters,
// free text), and every card number.
std::string MaskSecretsAnywhere(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 16);
  size_t i = 0;
  while (i < line.size()) {
    if (i == 0 || IsParameterStop(line[i - 1]) || AfterEscapedSeparator(line, i)) {
      size_t nameEnd = i;
      while (nameEnd < line.size() && !IsParameterStop(line[nameEnd])) ++nameEnd;
      if (nameEnd > i && nameEnd < line.size() && line[nameEnd] == '=') {
        const size_t valueEnd = SecretValueEnd(line, nameEnd + 1);
        if (valueEnd > nameEnd + 1 && IsMaskedName(line.substr(i, nameEnd - i))) {
          out.append(line.substr(i, nameEnd + 1 - i));
          out.append(kStars);
          i = valueEnd;
          continue;
        }
      }
    }
    out += line[i];
    ++i;
  }
  return MaskCardNumbers(out);
}

}  // namespace

std::string MaskUrl(std::string_view url) {
  const size_t question = url.find('?');
  const std::string_view path = url.substr(0, question);
  // Each masked value (one byte at least) becomes eight stars.
  const size_t values = static_cast<size_t>(std::count(path.begin(), path.end(), '='));
  std::string parameters(path.size() + 7 * values, '\0');
  std::string out = MaskCardNumbers(MaskPathParameters(path, parameters));
  if (question == std::string_view::npos) return out;
  out += '?';
  out += MaskQueryString(url.substr(question + 1));
  return out;
}

std::string MaskCardNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    std::string_view card = FindCardNumber(text);
    if (card.empty()) break;
    size_t at = static_cast<size_t>(card.data() - text.data());
    out.append(text.substr(0, at));
    const size_t start = out.size();
    out.append(card);
    StarCardMiddle(card, std::span<char>(out.data() + start, card.size()));
    text.remove_prefix(at + card.size());
  }
  out.append(text);
  StarRemainingCards(out, out.data());
  return out;
}

std::string MaskQueryString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (text.starts_with('?')) {
    out += '?';
    text.remove_prefix(1);
  }
  while (true) {
    size_t amp = text.find('&');
    std::string_view parameter = text.substr(0, amp);
    size_t eq = parameter.find('=');
    if (eq != std::string_view::npos && eq + 1 < parameter.size() &&
        IsMaskedName(parameter.substr(0, eq))) {
      out.append(parameter.substr(0, eq + 1));
      out.append(kStars);
    } else {
      out.append(parameter);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    text.remove_prefix(amp + 1);
  }
  // Parameters behind ';' and values that hold '&' after an escape too.
  return MaskSecretsAnywhere(out);
}

std::string MaskAddressList(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    size_t lead = 0;
    while (lead < part.size() && (part[lead] == '+' || part[lead] == ' ')) ++lead;
    out.append(part.substr(0, lead));
    out.append(MaskValue(MaskKind::Client, part.substr(lead)));
    if (comma == std::string_view::npos) break;
    out += ',';
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::string_view> SplitNcsaTokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (true) {
    size_t end = NcsaTokenEnd(line, i);
    tokens.push_back(line.substr(i, end - i));
    if (end >= line.size()) break;
    i = line[end] == ' ' ? end + 1 : end;
  }
  return tokens;
}

std::string MaskNcsaLine(std::string_view line, const std::vector<std::string>& columns, bool maskPersonal) {
  std::vector<std::string_view> tokens = SplitNcsaTokens(line);
  Rewriter rewriter(line);
  size_t column = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (column >= columns.size()) break;
    const std::string& name = columns[column++];
    if (name == "time_local" && !token.starts_with('[') && i + 1 < tokens.size() &&
        IsZoneToken(tokens[i + 1])) {
      ++i;  // the zone belongs to this time
      continue;
    }
    if (IsAbsent(token)) continue;
    FieldKind kind = NginxFieldKind(name);
    if (Masks(kind, maskPersonal)) rewriter.Replace(token, MaskNcsaToken(kind, token));
  }
  return rewriter.Finish();
}

std::string MaskJsonLine(std::string_view line, bool maskPersonal) {
  Rewriter rewriter(line);
  const size_t n = line.size();
  size_t i = line.find('{');
  if (i == std::string_view::npos) return std::string(line);
  ++i;
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    if (i + 1 >= n || line[i] != '"') break;
    size_t keyEnd = ClosingQuote(line, i + 1);
    if (keyEnd + 1 >= n) break;
    std::string_view key = line.substr(i + 1, keyEnd - i - 1);
    i = keyEnd + 1;
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ':')) ++i;
    if (i >= n) break;
    std::string_view value;
    bool bare = line[i] != '"';
    if (!bare) {
      size_t valueEnd = ClosingQuote(line, i + 1);
      value = line.substr(i + 1, valueEnd - i - 1);
      i = valueEnd + 1;
    } else {
      size_t valueEnd = line.find_first_of(",}", i);
      if (valueEnd == std::string_view::npos) valueEnd = n;
      value = line.substr(i, valueEnd - i);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      i = valueEnd;
    }
    if (IsAbsent(value) || value == "null") continue;
    FieldKind kind = NginxFieldKind(key);
    if (Masks(kind, maskPersonal)) rewriter.Replace(value, MaskAs(kind, value));
  }
  return rewriter.Finish();
}

std::string MaskLineFields(std::string_view line, const std::vector<std::string>& columns,
                           bool maskPersonal) {
  std::string masked;
  if (IsJsonObjectLine(line)) {
    masked = MaskJsonLine(line, maskPersonal);
  } else if (columns.empty()) {
    masked = std::string(line);
  } else if (IsAccessLogColumns(columns)) {
    masked = MaskNcsaLine(line, columns, maskPersonal);
  } else {
    masked = MaskBlankSeparated(line, columns, maskPersonal);
  }
  // Fields the rules above do not know can carry a URL or a card number too.
  return MaskSecretsAnywhere(masked);
}

}  // namespace tarv
