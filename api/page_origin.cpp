/*
 * Accepts a request when both its body type and its origin fit. Parameters after the media type
 * are ignored, so "application/json; charset=utf-8" passes.
 */
#include "api/page_origin.h"

#include <string>
#include <string_view>

#include "core/text.h"
#include "net/http_server.h"

namespace tarv::net {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool JsonBody(const HttpRequest& request) {
  const std::string type = request.Header("content-type");
  const std::string_view media = Trimmed(std::string_view(type).substr(0, type.find(';')));
  return EqualsIgnoringAsciiCase(media, "application/json");
}

bool OwnOrigin(const HttpRequest& request) {
  const std::string host = request.Header("host");
  const std::string origin = request.Header("origin");
  // Sec-Fetch-Site is consulted just when Origin is absent; an Origin that differs is not rescued
  // by it.
  if (origin.empty()) return request.Header("sec-fetch-site") == "same-origin";
  if (host.empty()) return false;
  return EqualsIgnoringAsciiCase(origin, (TlsActive() ? "https://" : "http://") + host);
}

}  // namespace

bool FromThePageItself(const HttpRequest& request) { return JsonBody(request) && OwnOrigin(request); }

}  // namespace tarv::net
