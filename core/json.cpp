/*
 * Turns JSON text into a tree of values, looks up and changes members, and writes the tree back as
 * text. ParseJson clears the result and runs one recursive-descent parser, whose methods share a
 * cursor and the first error; each successful step leaves the cursor just past what it read.
 * Numbers are checked against the grammar but stay text until JsonNumberValue converts them.
 * WriteJsonValue walks a tree and feeds a JsonWriter, which adds the separators, escapes and
 * masks.
 */
#include "core/json.h"

#include <array>
#include <charconv>
#include <limits>

namespace tarv {
namespace {

// Values may sit inside at most this many containers.
constexpr int kMaxDepth = 128;

// Bytes that end a run of plain string content.
constexpr std::array<bool, 256> kStringStop = [] {
  // Bytes of 0x80 and above stay false, so UTF-8 in a string is copied as it stands; a malformed
  // sequence is replaced only when JsonWriter writes it.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\n'] = table['\r'] = true;
  return table;
}();

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate, which ParseUnicodeEscape ensures. The lead byte
// holds the length and the top bits, each later byte six more: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 2);
  } else if (code < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)),
                          static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {
        static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 4);
  }
}

// One parser reads one text, since neither the cursor nor the error is ever reset.
class JsonParser {
 public:
  JsonParser(std::string_view text, bool lenient) : text_(text), lenient_(lenient) {}

  bool ParseText(JsonValue& out) {
    if (!ParseValue(out, 0)) return false;
    // Only blanks, or comments in lenient mode, may follow the value: "1 2" fails at byte 2.
    SkipSpace();
    if (pos_ < text_.size()) {
      error_ = "unexpected text after the JSON value at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* message) {
    // The first message wins, and the offset is where the cursor stands, which may be just past
    // the offending byte.
    if (error_.empty()) {
      error_ = message;
      error_ += " at byte ";
      error_ += std::to_string(pos_);
    }
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  bool Next(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool NextIsDigit() const { return pos_ < text_.size() && IsDigit(text_[pos_]); }

  void SkipSpace() {
    for (;;) {
      while (pos_ < text_.size() && kBlank[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      // The cursor never passes the end, so the subtraction cannot wrap. A comment needs two
      // characters to open; a lone "/" is left for the caller to refuse.
      if (!lenient_ || text_.size() - pos_ < 2 || text_[pos_] != '/') return;
      if (text_[pos_ + 1] == '/') {
        const size_t lineEnd = text_.find('\n', pos_ + 2);
        pos_ = lineEnd == std::string_view::npos ? text_.size() : lineEnd;
      } else if (text_[pos_ + 1] == '*') {
        const size_t close = text_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? text_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  bool ParseValue(JsonValue& out, int depth) {
    // Each level of nesting recurses, so the limit bounds the stack used. A value inside 128
    // containers has depth 128 and passes; one level more fails. An empty container at depth 128
    // still passes, as it parses no value inside.
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipSpace();
    if (AtEnd()) return Fail("unexpected end");
    const char c = text_[pos_];
    switch (c) {
      case '{':
        return ParseObject(out, depth);
      case '[':
        return ParseArray(out, depth);
      case '"':
        out.kind = JsonKind::String;
        ++pos_;
        return ParseString(out.text);
      case 't':
        return ParseLiteral(out, "true", JsonKind::Bool, true);
      case 'f':
        return ParseLiteral(out, "false", JsonKind::Bool, false);
      case 'n':
        return ParseLiteral(out, "null", JsonKind::Null, false);
      default:
        if (c == '-' || IsDigit(c)) return ParseNumber(out);
        return Fail("unexpected character");
    }
  }

  bool ParseLiteral(JsonValue& out, std::string_view literal, JsonKind kind, bool boolean) {
    // Only the literal's own length is compared, so "truex" passes here and the caller then
    // refuses the "x".
    if (text_.substr(pos_, literal.size()) != literal) return Fail("unexpected character");
    pos_ += literal.size();
    out.kind = kind;
    out.boolean = boolean;
    return true;
  }

  bool ParseNumber(JsonValue& out) {
    const size_t start = pos_;
    if (Next('-')) ++pos_;
    if (!NextIsDigit()) return Fail("bad number");
    // A leading zero stands alone: for "012" the number is "0", and the caller refuses the "1"
    // that follows.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (NextIsDigit()) ++pos_;
    }
    if (Next('.')) {
      ++pos_;
      if (!NextIsDigit()) return Fail("bad number");
      while (NextIsDigit()) ++pos_;
    }
    if (Next('e') || Next('E')) {
      ++pos_;
      if (Next('+') || Next('-')) ++pos_;
      if (!NextIsDigit()) return Fail("bad number");
      while (NextIsDigit()) ++pos_;
    }
    out.kind = JsonKind::Number;
    out.text.assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool ParseObject(JsonValue& out, int depth) {
    out.kind = JsonKind::Object;
    ++pos_;
    SkipSpace();
    if (Next('}')) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // Reached with a closing brace only after a comma, because the empty object was handled
      // above. "{,}" therefore fails even in lenient mode.
      if (lenient_ && Next('}')) {
        ++pos_;
        return true;
      }
      if (!Next('"')) return Fail("expected a key");
      ++pos_;
      JsonMember member;
      if (!ParseString(member.key)) return false;
      SkipSpace();
      if (!Next(':')) return Fail("expected ':'");
      ++pos_;
      if (!ParseValue(member.value, depth + 1)) return false;
      // Added only once its value is complete and without a look for an equal key, which keeps
      // duplicates in source order.
      out.members.push_back(std::move(member));
      SkipSpace();
      if (Next(',')) {
        ++pos_;
      } else if (Next('}')) {
        ++pos_;
        return true;
      } else {
        return Fail("expected ',' or '}'");
      }
    }
  }

  bool ParseArray(JsonValue& out, int depth) {
    out.kind = JsonKind::Array;
    ++pos_;
    SkipSpace();
    if (Next(']')) {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (lenient_ && Next(']')) {
        ++pos_;
        return true;
      }
      JsonValue item;
      if (!ParseValue(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      SkipSpace();
      if (Next(',')) {
        ++pos_;
      } else if (Next(']')) {
        ++pos_;
        return true;
      } else {
        return Fail("expected ',' or ']'");
      }
    }
  }

  // Called after the opening quote; appends the decoded text to `out`.
  bool ParseString(std::string& out) {
    for (;;) {
      // Plain bytes are appended as one run up to the next stop byte, not one at a time.
      const size_t run = pos_;
      while (pos_ < text_.size() && !kStringStop[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      out.append(text_.data() + run, pos_ - run);
      if (AtEnd()) return Fail("unterminated string");
      // Steps over the stop byte at once, so the offset reported for a control character is the
      // one after it.
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return Fail("control character in string");
      if (AtEnd()) return Fail("unterminated string");
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '/':
          out += '/';
          break;
        case '\\':
          out += '\\';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!ParseUnicodeEscape(out)) return false;
          break;
        default:
          return Fail("bad escape");
      }
    }
  }

  bool ReadHex4(uint32_t& unit) {
    // On failure neither the cursor nor the result changes.
    if (text_.size() - pos_ < 4) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[pos_ + i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    pos_ += 4;
    unit = value;
    return true;
  }

  // Called after "\u". A surrogate that is not part of a pair becomes U+FFFD.
  bool ParseUnicodeEscape(std::string& out) {
    uint32_t unit = 0;
    if (!ReadHex4(unit)) return Fail("bad \\u escape");
    // Loops because the escape after an unpaired high surrogate may be a high surrogate too. D800
    // followed by 0041 gives U+FFFD, then "A".
    while (unit >= 0xD800 && unit <= 0xDBFF) {
      if (!(Next('\\') && pos_ + 1 < text_.size() && text_[pos_ + 1] == 'u')) {
        unit = 0xFFFD;
        break;
      }
      pos_ += 2;
      uint32_t low = 0;
      if (!ReadHex4(low)) return Fail("bad \\u escape");
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return true;
      }
      // The second escape stands on its own and may open a pair itself.
      AppendUtf8(out, 0xFFFD);
      unit = low;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) unit = 0xFFFD;
    AppendUtf8(out, unit);
    return true;
  }

  std::string_view text_;
  bool lenient_;
  size_t pos_ = 0;
  std::string error_;
};

// A number too large or too small for a double: strtod gives an infinity or
// a zero with the sign of the text. Decides which from the decimal exponent
// of the first significant digit.
double OutOfRange(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  size_t i = negative ? 1 : 0;
  int64_t magnitude = 0;
  bool significant = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Leading zeros do not count, so "1" has magnitude 1 and "100" has 3.
    significant = significant || text[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      if (significant) continue;
      if (text[i] != '0') {
        significant = true;
      } else {
        // Each zero between the point and the first significant digit lowers the magnitude:
        // "0.001" gives -2.
        --magnitude;
      }
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Growth stops at ten digits, at most 9999999999, so a long exponent cannot overflow.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    magnitude += negativeExponent ? -exponent : exponent;
  }
  // The value is already known to be out of range, so the sign of the magnitude is enough: "1e400"
  // gives 401 and infinity, "1e-400" gives -399 and zero.
  const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

JsonValue::JsonValue(std::string string) : kind(JsonKind::String), text(std::move(string)) {}

JsonValue::JsonValue(uint64_t number) : kind(JsonKind::Number) {
  // The largest uint64_t has 20 digits, so the conversion cannot fail and its error code needs no
  // check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  text.assign(buffer, result.ptr);
}

JsonValue JsonValue::Object() {
  JsonValue value;
  value.kind = JsonKind::Object;
  return value;
}

JsonValue JsonValue::Array() {
  JsonValue value;
  value.kind = JsonKind::Array;
  return value;
}

const JsonValue* JsonValue::Find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  // A linear search. The pointer it gives leads into the members vector, so appending a member may
  // leave it dangling.
  for (const JsonMember& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

// The view points into this value or into the fallback, and is good only as long as that text
// lives unchanged.
std::string_view JsonValue::TextOr(std::string_view fallback) const {
  return kind == JsonKind::String ? std::string_view(text) : fallback;
}

// Takes nullptr, so the result of Find can be passed straight in; the string returned is a copy.
std::string JsonValue::StringOr(const JsonValue* value) {
  return value != nullptr && value->kind == JsonKind::String ? value->text : std::string();
}

double JsonNumberValue(const JsonValue& value, double fallback) {
  if (value.kind != JsonKind::Number) return fallback;
  const std::string& text = value.text;
  double result = 0.0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
  // from_chars reports too large and too small alike and leaves the result unset, so the text has
  // to tell which it was.
  if (parsed.ec == std::errc::result_out_of_range) return OutOfRange(text);
  // Text that does not start with a number reads as 0, as with strtod.
  if (parsed.ec != std::errc()) return 0.0;
  return result;
}

// The kind is neither checked nor set, so the caller passes an Object; on any other kind Find and
// WriteJsonValue ignore the members. Later duplicates of the key stay as they are.
void JsonObjectSet(JsonValue& object, std::string key, JsonValue value) {
  for (JsonMember& member : object.members) {
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  }
  object.members.push_back(JsonMember{std::move(key), std::move(value)});
}

// The text must not point into the result, which is cleared before parsing starts. After a failure
// the result may hold part of a tree.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error, bool lenient) {
  out = JsonValue();
  JsonParser parser(text, lenient);
  if (parser.ParseText(out)) return true;
  error = parser.error();
  return false;
}

void WriteJsonValue(JsonWriter& writer, const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null:
      writer.Null();
      return;
    case JsonKind::Bool:
      writer.Bool(value.boolean);
      return;
    case JsonKind::Number:
      // The source text goes out unchanged, so the steps of the writer's own number methods are
      // done here. Without clearing the mask, [{"secretValue":1},"x"] would have its "x" masked.
      writer.ValueStart();
      writer.pendingMask = MaskKind::None;
      writer.out += value.text;
      return;
    case JsonKind::String:
      writer.String(value.text);
      return;
    case JsonKind::Array:
      writer.BeginArray(true);
      for (const JsonValue& item : value.items) WriteJsonValue(writer, item);
      writer.EndArray();
      return;
    case JsonKind::Object:
      writer.BeginObject(true);
      for (const JsonMember& member : value.members) {
        writer.Key(member.key);
        WriteJsonValue(writer, member.value);
      }
      writer.EndObject();
      return;
  }
}

// Strings directly under the keys "secretValue" and "cardNumber" are masked whatever the writer's
// mask flag says, so parsing this text does not give those back.
std::string JsonToText(const JsonValue& value) {
  JsonWriter writer;
  WriteJsonValue(writer, value);
  return writer.TakeText();
}

}  // namespace tarv
