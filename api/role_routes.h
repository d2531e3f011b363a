#pragma once

// The route table after the router's checks: the agent's and the server's
// own routes, then the routes of every role, in the order they are tried.

#include "net/http_message.h"

namespace tarv::net {

// True with `response` filled when the path is a route of the running role.
bool RoleRoute(const HttpRequest& request, HttpResponse& response);
// True with `response` filled when the path is a route of every role.
bool CommonRoute(const HttpRequest& request, HttpResponse& response);

// POST /api/quit from this machine once the settings screen set its callback.
HttpResponse QuitRoute(const HttpRequest& request);

}  // namespace tarv::net
