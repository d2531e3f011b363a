// Request heads as a client may send them: the head parser, the server's
// quick scan of a head, the search for a bare line feed and the URL decoder
// never crash, what they keep
// follows from the bytes, and the scan agrees with the parser.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_message.h"
#include "net/http_client.h"
#include "net/request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t end = tarv::net::FindHeadEnd(input, 0);
  std::string_view head = input.substr(0, end);
  tarv::net::HttpRequest request;
  uint64_t length = 0;
  tarv::net::HeadFacts facts;
  const tarv::net::HeadCheck check = tarv::net::ScanRequestHead(head, facts);
  const bool parsed = tarv::net::ParseRequestHead(head, request, length);
  const size_t bare = tarv::net::FindBareLineFeed(input, 0, input.size());
  if (bare != std::string_view::npos && (input[bare] != '\n' || (bare > 0 && input[bare - 1] == '\r'))) {
    std::abort();
  }
  if (parsed != (check != tarv::net::HeadCheck::Malformed)) std::abort();
  if (check == tarv::net::HeadCheck::Ok) {
    if (facts.contentLength != length) std::abort();
    auto token = request.headers.find("x-tarv-token");
    if (facts.token != (token == request.headers.end() ? std::string() : token->second)) std::abort();
    if (request.headers.size() > tarv::net::kMaxHeaderLines) std::abort();
    if (request.query.size() > tarv::net::kMaxQueryParameters) std::abort();
  }
  if (parsed) {
    if (request.method.empty() && head.front() != ' ') std::abort();
    if (request.method.find(' ') != std::string::npos) std::abort();
    for (const auto& [name, value] : request.headers) {
      for (char c : name) {
        if (c >= 'A' && c <= 'Z') std::abort();
      }
      if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) std::abort();
    }
    if (request.path.size() > head.size()) std::abort();
  }
  if (tarv::net::UrlDecode(tarv::net::UrlEncode(input)) != input) std::abort();
  if (tarv::net::UrlDecode(input).size() > input.size()) std::abort();
  return 0;
}
