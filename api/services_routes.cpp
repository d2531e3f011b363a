/*
 * Lists the agent and server services as JSON and installs, removes, starts or stops one of them
 * on request. A fixed table names the services and a request is matched against it, so no other
 * service can be reached. The action handler refuses a bad body, service, port or action before it
 * calls a service function. It then queries the services again, so the reply shows them as the
 * action left them.
 */
#include "api/services_routes.h"

#include <cmath>
#include <limits>

#include "api/config_allowed.h"
#include "core/json.h"
#include "core/text.h"
#include "service/services.h"

namespace tarv::net {
namespace {

struct ListedService {
  const char* name;
  bool agent;
};
// Both the listing and the action lookup walk this table; agent is shown in the listing and handed
// to InstallService.
constexpr ListedService kListed[] = {{kAgentServiceName, true}, {kServerServiceName, false}};

// The first member with the key, when it has the kind asked for.
const JsonValue* Member(const JsonValue& object, std::string_view key, JsonKind kind) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->kind == kind ? value : nullptr;
}

std::string StringMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = Member(object, key, JsonKind::String);
  return value != nullptr ? value->text : std::string();
}

// A number truncated toward zero and held to the 32-bit range; 0 otherwise.
int PortMember(const JsonValue& object) {
  const JsonValue* value = Member(object, "port", JsonKind::Number);
  if (value == nullptr) return 0;
  // Truncating first makes 8080.9 read as 8080 and 0.5 as 0, which an install refuses.
  const double number = std::trunc(JsonNumberValue(*value, 0));
  // NaN compares false with both limits below and would reach the cast, which is undefined for it
  // as for a value outside int.
  if (std::isnan(number)) return 0;
  if (number >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (number <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(number);
}

// With full, the listing adds the binary path and any query error; the reply to an action leaves
// both out.
void WriteServices(JsonWriter& writer, bool full) {
  writer.Key("services").BeginArray(false);
  for (const ListedService& listed : kListed) {
    const ServiceInfo info = QueryService(listed.name);
    writer.BeginObject(false);
    writer.KeyCString("name", listed.name).KeyBool("agent", listed.agent).KeyBool("installed", info.installed);
    if (info.installed) {
      writer.KeyString("state", info.state).KeyString("account", info.account);
      writer.KeyString("startType", info.startType);
      if (full) writer.KeyString("binPath", info.binaryPath);
    }
    if (full && !info.error.empty()) writer.KeyString("error", info.error);
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

std::string ServicesRoute() {
  JsonWriter writer{};
  writer.BeginObject(false);
  writer.KeyBool("writable", CanOpenServiceManager() && ConfigAllowed());
  WriteServices(writer, true);
  writer.EndObject();
  return writer.TakeText();
}

HttpResponse ServicesActionRoute(const HttpRequest& request) {
  JsonValue body;
  std::string parseError;
  if (request.body.empty() || !ParseJson(request.body, body, parseError, false) || !body.IsObject()) {
    return JsonErrorResponse(400, "badBody", R"(send {"service": "TarvAgent", "action": "start"})");
  }
  const std::string service = StringMember(body, "service");
  const std::string action = StringMember(body, "action");
  const std::string account = StringMember(body, "account");
  const std::string password = StringMember(body, "password");
  const int port = PortMember(body);
  const ListedService* target = nullptr;
  for (const ListedService& listed : kListed) {
    // From here on the table's spelling is used, not the request's; the pointer stays valid
    // because the table is constant and static.
    if (EqualsIgnoringAsciiCase(service, listed.name)) target = &listed;
  }
  if (target == nullptr) return JsonErrorResponse(400, "svc.unknown", "service takes TarvAgent or TarvServer");
  // A port the service could never listen on is refused before it is written
  // into the service's command line.
  if (action == "install" && Member(body, "port", JsonKind::Number) != nullptr &&
      (port < 1 || port > 65535)) {
    return JsonErrorResponse(400, "svc.badPort", "port takes 1 to 65535");
  }
  bool ok = false;
  std::string error;
  if (action == "install") {
    // The port is 0 here only when the body had no numeric port, since a numeric 0 was refused
    // above.
    ok = InstallService(target->name, target->agent, port, account, password, error);
  } else if (action == "remove") {
    ok = RemoveService(target->name, error);
  } else if (action == "start" || action == "stop") {
    ok = StartStopService(target->name, action == "start", error);
  } else {
    return JsonErrorResponse(400, "svc.unknownAction", "action takes install, remove, start or stop");
  }
  JsonWriter writer{};
  writer.BeginObject(false);
  // An action that fails still gets the normal reply, with ok false and the error text; the 400
  // answers are for requests that never reached a service function.
  writer.KeyBool("ok", ok);
  if (!ok) writer.KeyString("error", error);
  WriteServices(writer, false);
  writer.EndObject();
  return JsonResponse(writer.TakeText());
}

}  // namespace tarv::net
