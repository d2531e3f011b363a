#include "context/json_fields.h"

#include <cmath>

namespace tarv::net {
namespace {

// The number truncated toward zero and held to [low, high]; NaN gives 0.
double Clamped(const JsonValue* value, double low, double high) {
  if (value == nullptr || value->kind != JsonKind::Number) return 0;
  const double number = std::trunc(JsonNumberValue(*value, 0));
  if (std::isnan(number)) return 0;
  return number < low ? low : (number > high ? high : number);
}

}  // namespace

int64_t Int64Field(const JsonValue* value) {
  // The largest double below 2^63, so the conversion stays defined.
  const double number = Clamped(value, -9223372036854775808.0, 9223372036854774784.0);
  return static_cast<int64_t>(number);
}

uint64_t UInt64Field(const JsonValue* value) {
  // The largest double below 2^64; a negative number gives 0.
  return static_cast<uint64_t>(Clamped(value, 0, 18446744073709549568.0));
}

uint32_t UInt32Field(const JsonValue* value) {
  return static_cast<uint32_t>(Clamped(value, 0, 4294967295.0));
}

int32_t Int32Field(const JsonValue* value) {
  return static_cast<int32_t>(Clamped(value, -2147483648.0, 2147483647.0));
}

}  // namespace tarv::net
