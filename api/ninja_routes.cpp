/*
 * Shows, changes and tries out the NinjaOne connection kept in the key store. The set and check
 * routes both start from the stored settings and lay the request's members over them, and both
 * drop the stored secret when the address or client id changes without a new one. Setting saves
 * after its checks have passed and answers with the document NinjaRoute reads back; checking saves
 * nothing and reports how the connection attempt went.
 */
#include "api/ninja_routes.h"

#include "api/body_object.h"
#include "api/config_allowed.h"
#include "config/key_store.h"
#include "config/settings.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/json_writer.h"
#include "ninja/ninja_client.h"
#include "ninja/ninja_fields.h"
#include "platform/console.h"

namespace tarv::net {
namespace {

constexpr char kBadUrl[] = "the address of NinjaOne starts with https://";
constexpr char kUrlUser[] = "the address of NinjaOne holds no user name or password; the client id and secret sign in";
constexpr int32_t kShortestInterval = 5;
constexpr int32_t kLongestInterval = 1440;
constexpr size_t kCheckNames = 20;
constexpr int32_t kCheckHours = 24;

// A missing member or one of another kind leaves the value as it was, but an empty string replaces
// it, which is how a request clears a stored address or client id.
void TakeStringMember(const JsonValue& object, const char* name, std::string& out) {
  const JsonValue* value = object.Find(name);
  if (value != nullptr && value->kind == JsonKind::String) out = value->text;
}

std::string NonEmptyString(const JsonValue& object, const char* name) {
  return JsonValue::StringOr(object.Find(name));
}

bool StartsWithHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

// The stored secret belongs to the address and client id it was stored
// with; a request that names another one must bring its own.
bool SameConnection(const NinjaSettings& a, const NinjaSettings& b) {
  return TrimTrailingSlashes(a.baseUrl) == TrimTrailingSlashes(b.baseUrl) && a.clientId == b.clientId;
}

// An empty error means the connection worked. The count covers all machines but the names stop at
// kCheckNames: 35 records give "machines" 35 and 20 names.
HttpResponse CheckAnswer(const std::string& error) {
  JsonWriter writer{};
  writer.BeginObject(false);
  if (error.empty()) {
    const std::vector<NinjaFields> records = BuildNinjaFields(kCheckHours);
    writer.KeyBool("ok", true).Key("machines").UInt64(records.size());
    writer.Key("names").BeginArray(true);
    for (size_t i = 0; i < records.size() && i < kCheckNames; ++i) writer.String(records[i].machine);
    writer.EndArray();
  } else {
    writer.KeyBool("ok", false).KeyCString("code", "ninja.failed").KeyString("detail", error);
  }
  return JsonResponse(writer.EndObject().TakeText());
}

}  // namespace

std::string NinjaRoute() {
  // A store that cannot be read says why, as a change would meet it.
  KeyStore store;
  std::string error;
  const bool readable = LoadKeyStoreForChange(store, error);
  // This is a reference into the store, not a copy, so the wipe at the end clears the secret the
  // store itself holds.
  NinjaSettings& settings = store.ninja;
  JsonWriter writer{};
  writer.BeginObject(false)
      .KeyBool("writable", CanWriteKeyStore() && ConfigAllowed())
      .KeyBool("connected", readable && NinjaConnectionSetUp(settings));
  if (!readable) writer.KeyString("error", error);
  writer.KeyString("url", settings.baseUrl)
      .KeyString("clientId", settings.clientId)
      .KeyCString("secret", settings.clientSecret.empty() ? "" : "set")
      .Key("intervalMinutes")
      .Int64(settings.intervalMinutes)
      .KeyBool("documents", settings.documents)
      .EndObject();
  platform::WipeBytes(settings.clientSecret);
  return writer.TakeText();
}

// The settings are changed in memory first and saved last, so a request refused by one of the
// checks leaves the store as it was.
HttpResponse NinjaSetRoute(const HttpRequest& request) {
  JsonValue body;
  if (!ParseBodyObject(request.body, body)) {
    return JsonErrorResponse(400, "badBody", "send an object with url, clientId and clientSecret");
  }
  NinjaSettings settings;
  LoadNinjaSettings(settings);
  // The copy must be taken before the members are laid over the settings, since SameConnection
  // compares the two.
  const NinjaSettings stored = settings;
  TakeStringMember(body, "url", settings.baseUrl);
  TakeStringMember(body, "clientId", settings.clientId);
  const std::string secret = NonEmptyString(body, "clientSecret");
  if (!secret.empty()) {
    settings.clientSecret = secret;
  } else if (!SameConnection(settings, stored)) {
    settings.clientSecret.clear();
  }
  if (const JsonValue* interval = body.Find("intervalMinutes"))
    settings.intervalMinutes = Int32Field(interval);
  if (const JsonValue* documents = body.Find("documents")) {
    // A value that is not a boolean counts as false; without the member the stored choice stays.
    settings.documents = documents->kind == JsonKind::Bool && documents->boolean;
  }
  // Clearing both the address and the client id ends the connection, so the secret goes too, even
  // one sent in the same request.
  if (settings.baseUrl.empty() && settings.clientId.empty()) settings.clientSecret.clear();
  if (!settings.baseUrl.empty() && !StartsWithHttps(settings.baseUrl)) {
    return JsonErrorResponse(400, "bad.url", kBadUrl);
  }
  if (UrlHoldsUserInfo(settings.baseUrl)) return JsonErrorResponse(400, "bad.urlUser", kUrlUser);
  // The limits themselves are allowed: 5 and 1440 pass, 4 and 1441 do not. The interval is checked
  // even when the request did not send one.
  if (settings.intervalMinutes < kShortestInterval || settings.intervalMinutes > kLongestInterval) {
    return JsonErrorResponse(400, "bad.range", "the round takes 5 to 1440 minutes");
  }
  std::string error;
  if (!SaveNinjaSettings(settings, error)) return JsonErrorResponse(500, "noRights", error);
  return JsonResponse(NinjaRoute());
}

// Unlike in NinjaSetRoute, an empty address or client id does not replace the stored one, so a
// request without a usable body tries the stored connection as it is.
HttpResponse NinjaCheckRoute(const HttpRequest& request) {
  NinjaSettings settings;
  LoadNinjaSettings(settings);
  NinjaSettings stored = settings;
  JsonValue body;
  std::string secret;
  if (ParseBodyObject(request.body, body)) {
    if (std::string url = NonEmptyString(body, "url"); !url.empty()) settings.baseUrl = url;
    if (std::string id = NonEmptyString(body, "clientId"); !id.empty()) settings.clientId = id;
    secret = NonEmptyString(body, "clientSecret");
  }
  if (!secret.empty()) {
    settings.clientSecret = secret;
  } else if (!SameConnection(settings, stored)) {
    settings.clientSecret.clear();
  }
  platform::WipeBytes(secret);
  // The stored copy is needed up to the comparison above, so it cannot be wiped sooner.
  platform::WipeBytes(stored.clientSecret);
  // Incomplete settings are an ordinary result with "ok" false, and no connection is tried.
  if (!NinjaConnectionSetUp(settings)) {
    JsonWriter writer{};
    writer.BeginObject(false).KeyBool("ok", false).KeyCString("code", "ninja.incomplete").EndObject();
    return JsonResponse(writer.TakeText());
  }
  if (!StartsWithHttps(settings.baseUrl)) return JsonErrorResponse(400, "bad.url", kBadUrl);
  const std::string error = CheckNinjaConnection(settings);
  platform::WipeBytes(settings.clientSecret);
  return CheckAnswer(error);
}

}  // namespace tarv::net
