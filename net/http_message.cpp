/*
 * Builds HTTP responses, writes the head that goes before their body, and holds the lookup and
 * decoding helpers for requests. A builder fills either body or sharedBody, and ResponseHead
 * measures whichever one Body() picks, so the declared length matches the text that is sent. No
 * function here keeps state between calls.
 */
#include "net/http_message.h"

#include <string>

#include "core/json_writer.h"

namespace tarv::net {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A missing name and a name stored with an empty value both give an empty string, so callers
// cannot tell them apart.
std::string Find(const std::unordered_map<std::string, std::string>& map, std::string_view name) {
  auto it = map.find(std::string(name));
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const { return Find(headers, name); }

std::string HttpRequest::Query(std::string_view name) const { return Find(query, name); }

HttpResponse JsonResponse(std::string body) { return HttpResponse{200, kJsonType, std::move(body), {}, {}}; }

// body stays empty: Body() prefers the shared text and falls back to that empty body when the
// pointer is null. The response shares ownership, so the text lives at least as long as it does.
HttpResponse SharedJsonResponse(std::shared_ptr<const std::string> body) {
  return HttpResponse{200, kJsonType, {}, {}, std::move(body)};
}

HttpResponse TextResponse(std::string body) {
  return HttpResponse{200, "text/plain; charset=utf-8", std::move(body), {}, {}};
}

HttpResponse JsonErrorResponse(int status, std::string_view code, std::string_view detail) {
  // The detail often repeats outside input (a path, a site): control
  // characters are left out, and the JSON writer escapes markup and repairs
  // broken UTF-8.
  std::string shown;
  for (char c : detail) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // be dropped as control characters.
    if (static_cast<unsigned char>(c) >= 0x20) shown += c;
  }
  JsonWriter writer;
  writer.BeginObject(true);
  writer.Key("error").String(code);
  if (!shown.empty()) writer.Key("detail").String(shown);
  writer.EndObject();
  return HttpResponse{status, kJsonType, writer.TakeText(), {}, {}};
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text, so a cut-off "%4" is kept. "%2F" gives 2 * 16 + 15 =
    // 47, a slash. Decoded output is not read again: "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  return out;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // 201 gives "OK", 418 gives "Error".
    default: return status < 400 ? "OK" : "Error";
  }
}

std::string ResponseHead(const HttpResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head += ReasonPhrase(response.status);
  head += "\r\nContent-Type: " + response.contentType;
  head += "\r\nContent-Length: " + std::to_string(response.Body().size());
  head += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // The second line end is the empty line that closes the head.
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace tarv::net
