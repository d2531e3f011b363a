/*
 * Builds the setup document, applies or clears a setup role, and reports whether a newer version
 * is out. The document holds the stored role, the settings that go with each choice and the steps
 * for the stored role. Applying a role answers with the same document built afresh, so the caller
 * needs no second request to see the result.
 */
#include "api/setup_routes.h"

#include "api/body_object.h"
#include "api/config_allowed.h"
#include "config/setup.h"
#include "config/update_check.h"
#include "core/json.h"
#include "core/version.h"

namespace tarv::net {
namespace {

constexpr const char* kBadBody = "send {\"role\": \"server\"}";

void WriteStep(JsonWriter& writer, const SetupStep& step) {
  writer.BeginObject(true).KeyString("id", step.id).KeyBool("done", step.done);
  // From here on a member is written only when it holds something; a missing optional means false.
  if (step.optional) writer.KeyBool("optional", true);
  if (!step.setting.empty()) writer.KeyString("setting", step.setting);
  if (!step.action.empty()) writer.KeyString("action", step.action);
  if (!step.detail.empty()) writer.KeyString("detail", step.detail);
  writer.EndObject();
}

}  // namespace

std::string SetupJson() {
  JsonWriter writer{};
  writer.BeginObject(false);
  WriteConfigAccess(writer);
  std::string role = StoredSetupRole();
  writer.KeyString("role", role).Key("choices").BeginArray(false);
  for (const std::string& choice : SetupRoleChoices()) {
    writer.BeginObject(true).KeyString("id", choice).Key("sets").BeginArray(true);
    for (const auto& [name, value] : RoleSettings(choice)) {
      writer.BeginObject(true).KeyString("name", name).KeyString("value", value).EndObject();
    }
    writer.EndArray().EndObject();
  }
  writer.EndArray().Key("steps").BeginArray(false);
  for (const SetupStep& step : SetupSteps(role)) WriteStep(writer, step);
  writer.EndArray().EndObject();
  return writer.TakeText();
}

HttpResponse SetupApplyRoute(const HttpRequest& request) {
  JsonValue body;
  if (!ParseBodyObject(request.body, body)) {
    return JsonErrorResponse(400, "badBody", kBadBody);
  }
  const JsonValue* role = nullptr;
  for (const JsonMember& member : body.members) {
    // role points into body, and of repeated text members the last one counts.
    if (member.key == "role" && member.value.kind == JsonKind::String) role = &member.value;
  }
  if (role == nullptr) return JsonErrorResponse(400, "badBody", kBadBody);
  std::string error;
  // An empty role clears the stored one, while a body without a text role was refused above:
  // {"role": ""} clears, {} gives 400.
  bool done = role->text.empty() ? ClearSetupRole(error) : ApplySetupRole(role->text, error);
  // Missing rights become 403, since the request itself was well formed; any other failure is 400.
  if (!done) return JsonErrorResponse(error == "noRights" ? 403 : 400, error, role->text);
  return JsonResponse(SetupJson());
}

std::string UpdateRoute() {
  UpdateInfo info = CheckForUpdate(kVersion);
  JsonWriter writer{};
  writer.BeginObject(false).KeyCString("current", kVersion).KeyBool("ok", info.ok);
  if (!info.ok) {
    writer.KeyString("error", info.error);
  } else {
    // Only a check that succeeded has a version to compare, so a failed reply carries no latest,
    // newer or download.
    writer.KeyString("latest", info.latest).KeyBool("newer", IsNewerVersion(info.latest, kVersion));
    writer.KeyString("download", DownloadPage());
  }
  writer.EndObject();
  return writer.TakeText();
}

}  // namespace tarv::net
