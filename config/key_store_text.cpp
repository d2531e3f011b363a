/*
 * Turns a KeyStore into the text of keys.json and back. KeyStoreText writes the members in a fixed
 * order and leaves out the optional ones that are empty; ParseKeyStoreText starts from an empty
 * store, so a member left out comes back as its default. ReadList and MemberText do the lookups,
 * and TruncatedNumber brings JSON numbers into the range of the integer field that takes them.
 */
#include "config/key_store_text.h"

#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/json_writer.h"

namespace tarv {
namespace {

// A JSON number truncated toward zero and held inside [low, high]; numbers
// beyond the range take its nearer end.
int64_t TruncatedNumber(const JsonValue& value, int64_t low, int64_t high) {
  // Truncation drops the fraction toward zero: 3.9 becomes 3 and -3.9 becomes -3.
  double number = std::trunc(JsonNumberValue(value, 0));
  // NaN would fail both range checks below and reach the cast, whose result is then undefined.
  if (std::isnan(number)) return 0;
  if (number <= static_cast<double>(low)) return low;
  // The largest int64_t has no exact double and rounds up to 2^63, one past the range. With >=
  // that value is caught here; with > it would reach the cast and overflow.
  if (number >= static_cast<double>(high)) return high;
  return static_cast<int64_t>(number);
}

std::string MemberText(const JsonValue& object, std::string_view name) {
  return JsonValue::StringOr(object.Find(name));
}

template <typename Entry, typename Read>
void ReadList(const JsonValue& root, std::string_view name, std::vector<Entry>& out, Read read) {
  const JsonValue* list = root.Find(name);
  // A missing list, or a member that is no array, leaves `out` as it is, which is empty after the
  // reset in ParseKeyStoreText.
  if (list == nullptr || list->kind != JsonKind::Array) return;
  // One entry per element, in file order; duplicates are not merged.
  for (const JsonValue& item : list->items) out.push_back(read(item));
}

}  // namespace

std::string KeyStoreText(const KeyStore& store) {
  JsonWriter writer{};
  writer.BeginObject(false);
  writer.KeyString("token", store.token);
  writer.KeyString("serverKey", store.serverKey);
  writer.Key("agents").BeginArray(false);
  for (const AgentKey& agent : store.agents) {
    writer.BeginObject(true)
        .KeyString("address", agent.address)
        .KeyString("key", agent.key)
        .KeyString("thumbprint", agent.thumbprint)
        .KeyString("machine", agent.machine)
        .EndObject();
  }
  writer.EndArray();
  writer.Key("pairing").BeginArray(false);
  for (const PairingCode& code : store.pairing) {
    writer.BeginObject(true).KeyString("code", code.code);
    writer.Key("expires").Int64(code.expires);
    writer.KeyString("note", code.note).EndObject();
  }
  writer.EndArray();
  // Without a baseUrl the client ID and secret are not written either, which is how saving an
  // empty baseUrl removes the credentials from the file.
  if (!store.ninja.baseUrl.empty()) {
    writer.Key("ninja").BeginObject(false);
    writer.KeyString("baseUrl", store.ninja.baseUrl)
        .KeyString("clientId", store.ninja.clientId)
        .KeyString("clientSecret", store.ninja.clientSecret);
    writer.Key("intervalMinutes").Int64(store.ninja.intervalMinutes);
    writer.KeyBool("documents", store.ninja.documents).EndObject();
  }
  if (!store.webhook.empty()) writer.KeyString("webhook", store.webhook);
  if (!store.ssh.empty()) {
    writer.Key("ssh").BeginArray(false);
    for (const SshPassword& entry : store.ssh) {
      writer.BeginObject(true).KeyString("target", entry.target).KeyString("password", entry.password).EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
  return writer.TakeText();
}

bool ParseKeyStoreText(std::string_view text, KeyStore& store) {
  store = KeyStore{};
  JsonValue root;
  std::string error;
  // `store` has been reset by now, so a false result leaves it empty, not with its former content.
  if (!ParseJson(text, root, error, false) || !root.IsObject()) return false;
  store.token = MemberText(root, "token");
  store.serverKey = MemberText(root, "serverKey");
  ReadList(root, "agents", store.agents, [](const JsonValue& item) {
    return AgentKey{MemberText(item, "address"), MemberText(item, "key"), MemberText(item, "thumbprint"),
                    MemberText(item, "machine")};
  });
  ReadList(root, "pairing", store.pairing, [](const JsonValue& item) {
    // The 0 stays when "expires" is missing or no number. Since `expires` is the second from which
    // a code no longer counts, such a code has already run out.
    PairingCode code{MemberText(item, "code"), 0, MemberText(item, "note")};
    if (const JsonValue* expires = item.Find("expires"); expires != nullptr && expires->kind == JsonKind::Number) {
      code.expires = TruncatedNumber(*expires, std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max());
    }
    return code;
  });
  if (const JsonValue* ninja = root.Find("ninja"); ninja != nullptr && ninja->IsObject()) {
    store.ninja.baseUrl = MemberText(*ninja, "baseUrl");
    store.ninja.clientId = MemberText(*ninja, "clientId");
    store.ninja.clientSecret = MemberText(*ninja, "clientSecret");
    // A missing interval keeps the default of 60, a number is truncated, so 90.7 gives 90, and a
    // member of another kind gives 0.
    if (const JsonValue* interval = ninja->Find("intervalMinutes"); interval != nullptr) {
      store.ninja.intervalMinutes =
          interval->kind == JsonKind::Number
              ? static_cast<int32_t>(TruncatedNumber(*interval, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()))
              : 0;
    }
    const JsonValue* documents = ninja->Find("documents");
    // Only the JSON value true turns this on; a number or the text "true" leaves it off.
    store.ninja.documents = documents != nullptr && documents->kind == JsonKind::Bool && documents->boolean;
  }
  store.webhook = MemberText(root, "webhook");
  ReadList(root, "ssh", store.ssh, [](const JsonValue& item) {
    return SshPassword{MemberText(item, "target"), MemberText(item, "password")};
  });
  return true;
}

}  // namespace tarv
