#include "api/api_handler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

#include "api/audit_action.h"
#include "api/config_allowed.h"
#include "api/host_check.h"
#include "api/key_refusals.h"
#include "api/page_origin.h"
#include "api/page_route.h"
#include "api/page_sessions.h"
#include "api/pairing_routes.h"
#include "api/request_params.h"
#include "api/role_routes.h"
#include "api/role_state.h"
#include "api/setup_routes.h"
#include "compliance/audit.h"
#include "config/keys.h"
#include "config/registry.h"
#include "core/text.h"
#include "net/tls_state.h"
#include "platform/clock.h"

namespace tarv::net {
namespace {

std::atomic<void (*)()> quitCallback{nullptr};

// Set by the route when it refused the request's key (or slowed its
// address), for the audit of the same request on the same thread.
thread_local bool keyRefused = false;

constexpr std::string_view kCookiePaths[] = {
    "/api/review",      "/api/settings/all", "/api/settings/try", "/api/reports",
    "/api/reports/run", "/api/ninja",        "/api/ninja/check",  "/api/ssh",
    "/api/ssh/check",   "/api/logformat",    "/api/certificate",  "/api/pair/keys",
    "/api/services",    "/api/setup",        "/api/quit",         "/api/remote",
};

constexpr std::string_view kIngestPaths[] = {"/api/ingest", "/api/agent/heartbeat", "/api/agent/context"};

template <size_t N>
bool OneOf(const std::string& path, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), path) != std::end(list);
}

bool RemoteConfigOn() { return ReadRegDword("RemoteConfig", 0) != 0; }

enum class KeyCheck { Accepted, Refused, CrossSite };

// Step 6 of the route. The page's session (its header value, with its cookie
// or one another program set) stands for the key only for reading, and on
// the cookie paths for a change that the page itself sent.
KeyCheck CheckKey(const HttpRequest& request, const std::string& serverKey) {
  const std::string& path = request.path;
  std::string token = request.Header("x-tarv-token");
  if (token.empty()) token = request.Query("token");
  const bool readOnly = request.method == "GET" || request.method == "HEAD";
  if (token.empty() && path != "/mcp" && (readOnly || OneOf(path, kCookiePaths))) {
    if (!SameSecret(SessionKey(request), serverKey)) return KeyCheck::Refused;
    return readOnly || FromThePageItself(request) ? KeyCheck::Accepted : KeyCheck::CrossSite;
  }
  if (SameSecret(token, serverKey)) return KeyCheck::Accepted;
  std::string name;
  return OneOf(path, kIngestPaths) && !token.empty() && FindAgentByKey(token, name) ? KeyCheck::Accepted
                                                                                    : KeyCheck::Refused;
}

// No other page may frame an HTML answer (the page, the key trade, a report
// a schedule wrote) and have a click land on it.
void ForbidFraming(HttpResponse& response) {
  const std::string_view type = response.contentType;
  if (!EqualsIgnoringAsciiCase(type.substr(0, type.find(';')), "text/html")) return;
  response.AddHeader("Content-Security-Policy", "frame-ancestors 'none'");
  response.AddHeader("X-Frame-Options", "DENY");
}

bool PathHoldsControl(const HttpRequest& request) {
  static constexpr const char* kPathParameters[] = {"path", "paths", "compare", "comparePaths", "file"};
  return std::any_of(std::begin(kPathParameters), std::end(kPathParameters),
                     [&](const char* name) { return HoldsControlByte(request.Query(name)); });
}

}  // namespace

bool IsLoopback(const std::string& peer) {
  return peer.compare(0, 4, "127.") == 0 || peer == "::1" || peer == "::ffff:127.0.0.1";
}

bool IsConfigChange(const HttpRequest& request) {
  static constexpr std::string_view kPut[] = {"/api/settings/all", "/api/reports", "/api/ninja", "/api/ssh"};
  static constexpr std::string_view kPost[] = {"/api/setup",       "/api/settings/try", "/api/reports/run",
                                               "/api/ninja/check", "/api/ssh/check",    "/api/services",
                                               "/api/certificate", "/api/pair/keys"};
  if (request.method == "PUT") return OneOf(request.path, kPut);
  if (request.method == "POST") return OneOf(request.path, kPost);
  return false;
}

HttpResponse ControlInPathResponse() {
  return JsonErrorResponse(400, "badPath", "a path holds a control character");
}

std::string JsonStringMember(const JsonValue& object, const char* name) {
  return JsonValue::StringOr(object.Find(name));
}

std::string SetupStatus() { return SetupJson(); }

void SetQuitCallback(void (*callback)()) { quitCallback.store(callback); }

HttpResponse QuitRoute(const HttpRequest& request) {
  if (request.method != "POST") return JsonErrorResponse(405, "methodNotAllowed", request.method);
  void (*callback)() = quitCallback.load();
  if (callback == nullptr || !IsLoopback(request.peer))
    return JsonErrorResponse(404, "noSuchRoute", request.path);
  callback();
  return JsonResponse(R"({"stopping":true})");
}

HttpResponse Route(const HttpRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (!HostAllowed(request)) return WrongHostResponse(request);
  if (method != "GET" && method != "HEAD" && method != "POST" && method != "PUT") {
    return JsonErrorResponse(405, "methodNotAllowed", method);
  }
  if (IsConfigChange(request) && !IsLoopback(request.peer)) {
    if (!RemoteConfigOn()) return JsonErrorResponse(403, "remote.off", path);
    if (!TlsReady()) return JsonErrorResponse(403, "remote.needsTls", path);
  }
  if (PathHoldsControl(request)) return ControlInPathResponse();
  if (path == "/" || path == "/index.html") return PageRoute(request);
  if (path == "/api/hello") return HelloRoute();
  if (path == "/api/pair" && CurrentRole() == Role::Server) return PairRoute(request);
  const bool keyed = path.compare(0, 5, "/api/") == 0 || path == "/metrics" || path == "/mcp";
  if (const std::string serverKey = ServerKey(); !serverKey.empty() && keyed) {
    // An address that keeps sending wrong keys has them checked no more
    // until its minute ends.
    const int64_t now = platform::NowUnix();
    if (const int wait = RefusedKeys().SlowedFor(request.peer, now); wait > 0) {
      keyRefused = true;
      HttpResponse slowed = JsonErrorResponse(
          429, "tooManyRefusedKeys",
          "this address sent " + std::to_string(KeyRefusals::kFreeTries) + " wrong keys in a minute; try again in " +
              std::to_string(wait) + " s");
      slowed.AddHeader("Retry-After", std::to_string(wait));
      return slowed;
    }
    const KeyCheck check = CheckKey(request, serverKey);
    if (check == KeyCheck::Refused) {
      keyRefused = true;
      return JsonErrorResponse(401, "badToken", "use --show-key on the server, or pair with tarv --pair-key");
    }
    if (check == KeyCheck::CrossSite) {
      return JsonErrorResponse(
          403, "crossSite",
          "a change from the page needs Content-Type application/json and the page's origin");
    }
  }
  // The roles' own messages come first: a stored summary names a site of the
  // store, which may no longer be one the agent reads, or not yet again while
  // its first round runs. The site check is for the routes that read a site's
  // logs; a search names its sites itself.
  HttpResponse response;
  if (RoleRoute(request, response)) return response;
  if (const std::string site = request.Query("site"); !site.empty() && path != "/api/search") {
    if (SitePaths(request).empty()) return JsonErrorResponse(404, "noSuchSite", site);
  }
  if (CommonRoute(request, response)) return response;
  return JsonErrorResponse(404, "noSuchRoute", path);
}

HttpResponse ApiHandler(const HttpRequest& request) {
  SetConfigAllowed(IsLoopback(request.peer) || (RemoteConfigOn() && TlsReady()));
  keyRefused = false;
  HttpResponse response = Route(request);
  ForbidFraming(response);
  if (const std::string cookie = RestoredSessionCookie(request); !cookie.empty()) {
    response.AddHeader("Set-Cookie", cookie);
  }
  const int64_t now = platform::NowUnix();
  std::vector<AuditEntry> ended = RefusedKeys().TakeEnded(now, false);
  if (AuditActive()) {
    for (const AuditEntry& entry : ended) WriteAudit(entry);
  }
  std::string what;
  std::string target;
  std::string detail;
  const bool action = AuditActive() && AuditAction(request, what, target, detail);
  // Past the first refused action of its address in a minute, a refused
  // request is only counted.
  const bool whole = keyRefused ? RefusedKeys().Count(request.peer, now, action) : action;
  if (whole) {
    AuditEntry entry;
    entry.peer = request.peer;
    entry.who = DescribeCaller(request);
    entry.what = std::move(what);
    entry.target = std::move(target);
    entry.detail = std::move(detail);
    entry.status = response.status;
    WriteAudit(entry);
  }
  return response;
}

}  // namespace tarv::net
