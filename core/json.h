#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace tarv {

enum class JsonKind : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// A JSON tree. Numbers keep their source text, so a value read and written
// again keeps its exact text; object members keep their order and
// duplicates.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  // A Number's source text or a String's decoded UTF-8 text.
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  JsonValue() = default;
  explicit JsonValue(std::string string);
  explicit JsonValue(uint64_t number);

  static JsonValue Object();
  static JsonValue Array();

  bool IsObject() const { return kind == JsonKind::Object; }
  // The value of the first member with this key; nullptr when there is none
  // or this is not an Object.
  const JsonValue* Find(std::string_view key) const;
  std::string_view TextOr(std::string_view fallback) const;
  static std::string StringOr(const JsonValue* value);
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// A Number's text read as a double; the fallback for every other kind.
double JsonNumberValue(const JsonValue& value, double fallback);

// Replaces the value of the first member with this key, or appends a member.
void JsonObjectSet(JsonValue& object, std::string key, JsonValue value);

// Parses one whole JSON text. On failure `error` holds the reason and
// " at byte <offset>". Lenient mode also takes comments and one trailing comma.
bool ParseJson(std::string_view text, JsonValue& out, std::string& error, bool lenient);

// Writes a tree as one value; its containers are always compact.
void WriteJsonValue(JsonWriter& writer, const JsonValue& value);

// The compact text of a tree, written with masking off.
std::string JsonToText(const JsonValue& value);

}  // namespace tarv
