#include <cmath>
#include <limits>

#include "core/json.h"
#include "ninja/ninja_client.h"

namespace tarv {
namespace {

constexpr int64_t kDefaultLifetime = 3600;

// A Number's value truncated toward zero, held within int64; 0 for a text
// that is not a finite number.
int64_t TruncatedInteger(const JsonValue& value) {
  const double number = std::trunc(JsonNumberValue(value, 0));
  if (!std::isfinite(number)) return 0;
  if (number <= -9.2e18) return std::numeric_limits<int64_t>::min();
  if (number >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(number);
}

std::string TextOf(const JsonValue* value) { return JsonValue::StringOr(value); }

void AddShortName(std::vector<std::string>& names, const std::string& name) {
  const std::string shortName = name.substr(0, name.find('.'));
  if (shortName.empty()) return;
  for (const std::string& known : names) {
    if (known == shortName) return;
  }
  names.push_back(shortName);
}

}  // namespace

bool ReadNinjaTokenAnswer(std::string_view body, std::string& token, int64_t& expiresIn, std::string& error) {
  JsonValue answer;
  std::string parseError;
  if (!ParseJson(body, answer, parseError, false) || !answer.IsObject()) {
    error = "NinjaOne sent something that is not JSON";
    return false;
  }
  token = TextOf(answer.Find("access_token"));
  if (token.empty()) {
    error = "NinjaOne sent no access_token";
    return false;
  }
  const JsonValue* lifetime = answer.Find("expires_in");
  if (lifetime == nullptr) {
    expiresIn = kDefaultLifetime;
  } else {
    expiresIn = lifetime->kind == JsonKind::Number ? TruncatedInteger(*lifetime) : 0;
  }
  return true;
}

bool ReadNinjaDeviceList(std::string_view body, std::vector<NinjaDevice>& devices, std::string& error) {
  JsonValue list;
  std::string parseError;
  if (!ParseJson(body, list, parseError, false) || list.kind != JsonKind::Array) {
    error = "the device list of NinjaOne is not a JSON array";
    return false;
  }
  for (const JsonValue& item : list.items) {
    if (!item.IsObject()) continue;
    NinjaDevice device;
    const JsonValue* id = item.Find("id");
    if (id != nullptr && id->kind == JsonKind::Number) device.id = TruncatedInteger(*id);
    if (device.id == 0) continue;
    for (const char* member : {"systemName", "dnsName", "hostname", "displayName"}) {
      AddShortName(device.names, TextOf(item.Find(member)));
    }
    if (!device.names.empty()) devices.push_back(std::move(device));
  }
  return true;
}

}  // namespace tarv
