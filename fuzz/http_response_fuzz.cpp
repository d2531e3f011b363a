// Answers as a peer may send them, in pieces: the response parser and its
// chunked decoder never crash, never keep more body than arrived or than the
// caller's limit, and reach the same end whatever the pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/response_parser.h"
#include "net/url.h"

namespace {

using tarv::net::ResponseParser;

ResponseParser::State Parse(std::string_view bytes, size_t step, ResponseParser& parser) {
  ResponseParser::State state = ResponseParser::State::NeedMore;
  for (size_t i = 0; i < bytes.size() && state == ResponseParser::State::NeedMore; i += step) {
    state = parser.Feed(bytes.substr(i, step));
  }
  return state == ResponseParser::State::NeedMore ? parser.Finish() : state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ResponseParser whole;
  ResponseParser pieces;
  ResponseParser::State a = Parse(bytes, bytes.size() + 1, whole);
  ResponseParser::State b = Parse(bytes, step, pieces);
  if (a != b || whole.body() != pieces.body()) std::abort();
  if (whole.body().size() > bytes.size()) std::abort();
  if (a == ResponseParser::State::Complete && (whole.status() < 100 || whole.status() > 999)) std::abort();

  // A small limit: a complete answer keeps at most that much; a longer body
  // fails with its own word.
  const uint64_t limit = data[0] * 4u;
  ResponseParser bounded(limit);
  ResponseParser::State c = Parse(bytes, step, bounded);
  if (bounded.body().size() > limit) std::abort();
  if (c == ResponseParser::State::Complete && bounded.body() != whole.body()) std::abort();
  if (a == ResponseParser::State::Complete && whole.body().size() <= limit && c != a) std::abort();

  tarv::net::UrlParts url;
  if (tarv::net::SplitUrl(bytes, url)) {
    if (url.host.empty() || url.host.size() > 255 || url.path.empty() || url.path[0] != '/') std::abort();
    if (url.port < 1 || url.port > 65535) std::abort();
  }
  return 0;
}
