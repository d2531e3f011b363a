#pragma once

// The API's front door: every request of a role goes through ApiHandler,
// which decides whether it may change configuration, lets Route answer it
// (method, remote-configuration lock and key checked in a fixed order, then
// the route table) and writes the audit record of an audited request.

#include <string>

#include "core/json.h"
#include "net/http_message.h"

namespace tarv::net {

HttpResponse ApiHandler(const HttpRequest& request);
HttpResponse Route(const HttpRequest& request);

// "127.*", "::1" or "::ffff:127.0.0.1".
bool IsLoopback(const std::string& peer);
// One of the twelve method and path pairs that change configuration.
bool IsConfigChange(const HttpRequest& request);
// 400 "badPath": a path or name of the request, in its query or its body,
// holds a control byte (HoldsControlByte).
HttpResponse ControlInPathResponse();
// The text of the first member `name` of an object when it is a string.
std::string JsonStringMember(const JsonValue& object, const char* name);

// The document of GET /api/setup.
std::string SetupStatus();
// Called by POST /api/quit from this machine; set once, never cleared.
void SetQuitCallback(void (*callback)());

}  // namespace tarv::net
