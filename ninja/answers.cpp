/*
 * Turns the token answer and the device list of NinjaOne into plain values. A wrong outer shape
 * fails the whole answer with an error text, while a single unusable device is just skipped.
 */
#include "core/json.h"
#include "core/json_fields.h"
#include "ninja/ninja_client.h"

namespace tarv {
namespace {

constexpr int64_t kDefaultLifetime = 3600;

std::string TextOf(const JsonValue* value) { return JsonValue::StringOr(value); }

void AddShortName(std::vector<std::string>& names, const std::string& name) {
  // "web01.example.local" becomes "web01"; a name without a dot is kept whole, and one starting
  // with a dot gives nothing.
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
  // Only a missing lifetime gets the default of 3600 seconds. A tiny or negative one is passed on,
  // and NinjaToken bounds it.
  expiresIn = lifetime == nullptr ? kDefaultLifetime : Int64Field(lifetime);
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
    device.id = Int64Field(item.Find("id"));
    if (device.id == 0) continue;
    for (const char* member : {"systemName", "dnsName", "hostname", "displayName"}) {
      AddShortName(device.names, TextOf(item.Find(member)));
    }
    // A device without a name could never be matched to a machine.
    if (!device.names.empty()) devices.push_back(std::move(device));
  }
  return true;
}

}  // namespace tarv
