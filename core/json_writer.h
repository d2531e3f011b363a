#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// How the next string value is masked; chosen by the key it belongs to.
enum class MaskKind : uint8_t { None = 0, Client = 1, User = 2, Secret = 3, CardNumber = 4 };

// The offset basis of the keyed FNV-1a hash behind user pseudonyms. It is a
// setting of the installation, so that pseudonyms cannot be matched across
// installations; masking only reads it.
inline constexpr uint64_t kDefaultUserPseudonymBasis = 0x5e2ac7d1b94f6a28ULL;
uint64_t UserPseudonymBasis();
void SetUserPseudonymBasis(uint64_t basis);

// The masked form of a text (bytes in, bytes out; nothing is validated).
std::string MaskValue(MaskKind kind, std::string_view text);

// One open container of a writer.
struct JsonWriterLevel {
  uint8_t compact = 0;
  uint32_t count = 0;
};

// The program's JSON serializer: streams containers, keys and values into one
// string. Value-initialise it, set `mask`, write one top-level container and
// take the text.
struct JsonWriter {
  std::string out;
  std::vector<JsonWriterLevel> levels;
  bool afterKey = false;
  // Masks client addresses and user names; secret values and card numbers
  // are masked whatever it says.
  bool mask = false;
  MaskKind pendingMask = MaskKind::None;

  JsonWriter& BeginObject(bool compact) { return BeginContainer('{', compact); }
  JsonWriter& BeginArray(bool compact) { return BeginContainer('[', compact); }
  JsonWriter& EndObject() { return EndContainer('}'); }
  JsonWriter& EndArray() { return EndContainer(']'); }
  JsonWriter& BeginContainer(char open, bool compact);
  JsonWriter& EndContainer(char close);

  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& UInt64(uint64_t value);
  JsonWriter& Int64(int64_t value);
  // Fixed-point with at most `decimals` decimals; NaN and infinities as null.
  JsonWriter& Double(double value, int decimals);

  JsonWriter& KeyString(std::string_view key, const std::string& value) { return Key(key).String(value); }
  JsonWriter& KeyCString(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonWriter& KeyBool(std::string_view key, bool value) { return Key(key).Bool(value); }
  JsonWriter& KeyDouble(std::string_view key, double value, int decimals) {
    return Key(key).Double(value, decimals);
  }

  // Moves the text out; the writer's `out` is left empty.
  std::string TakeText();

  // The separator (and, in a pretty container, the line break and indent)
  // before an item of the innermost open container.
  JsonWriter& BeforeValue();
  // What every value does first: nothing right after a key, else the
  // separator step.
  JsonWriter& ValueStart();

  // Appends the text quoted and escaped: safe inside an HTML script element,
  // invalid UTF-8 repaired byte by byte with U+FFFD.
  JsonWriter& EscapeString(std::string_view text);
};

}  // namespace tarv
