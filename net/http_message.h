#pragma once

// The request and response every route works with, the response builders and
// the server's fixed response head.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarv::net {

struct HttpRequest {
  std::string method;  // as received, case kept
  std::string path;    // decoded, without the query
  std::string body;
  // A body that went to a file as it arrived (see SetPathBodyFile): its
  // path, and body stays empty. The file is removed once the handler returns.
  std::string bodyFile;
  bool bodyTooLarge = false;
  std::unordered_map<std::string, std::string> query;    // decoded; a repeat keeps the last
  std::unordered_map<std::string, std::string> headers;  // lower-case names
  std::string peer;

  // Header names are stored lower-case; the lookup does not fold case.
  std::string Header(std::string_view name) const;
  std::string Query(std::string_view name) const;
};

struct HttpResponse {
  int32_t status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // In place of body: a text kept elsewhere (a cached report), sent as it is
  // rather than copied into every answer.
  std::shared_ptr<const std::string> sharedBody;

  void AddHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  std::string_view Body() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;
// Tells whether a key lets a request body grow past the normal limit; an
// empty function means no check is installed.
using LargeBodyCheck = std::function<bool(const std::string&)>;

HttpResponse JsonResponse(std::string body);
HttpResponse SharedJsonResponse(std::shared_ptr<const std::string> body);
HttpResponse TextResponse(std::string body);
// {"error":code} with ,"detail":... when the detail is not empty.
HttpResponse JsonErrorResponse(int status, std::string_view code, std::string_view detail);

// %XX escapes and "+" as a space; anything else, a broken escape included, is
// kept as it is.
std::string UrlDecode(std::string_view text);

std::string_view ReasonPhrase(int status);

// The status line and headers the server sends before a body, ending with the
// empty line.
std::string ResponseHead(const HttpResponse& response);

}  // namespace tarv::net
