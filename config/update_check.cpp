/*
 * Fetches a small JSON array over HTTPS, takes the version text from its first element, and
 * compares versions as three numbers. CheckForUpdate only reports what the server said; whether
 * that is newer is a separate question for IsNewerVersion, which splits both texts with
 * ParseVersion. A failed check leaves `ok` false and puts a sentence naming the host in `error`.
 */
#include "config/update_check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "net/http_client.h"
#include "platform/env.h"

namespace tarv {
namespace {

constexpr const char* kMakerHost = "www.kelvo.net";
constexpr int32_t kTimeoutMs = 15000;
// The answer names one version in a few dozen bytes; anything near this is
// not that answer, and is not kept.
constexpr uint64_t kMostAnswerBytes = 1048576;

// The number at the start of a piece as atoi reads it (leading white space
// and a sign allowed, no digits give 0), held within the int range.
int LeadingNumber(std::string_view piece) {
  size_t at = piece.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string_view::npos) return 0;
  bool negative = piece[at] == '-';
  if (piece[at] == '-' || piece[at] == '+') ++at;
  int64_t value = 0;
  for (; at < piece.size() && piece[at] >= '0' && piece[at] <= '9'; ++at) {
    // The value is at most INT32_MAX before each step, so the product fits 64 bits; once at the
    // limit it stays there however many digits follow. Negating the limit still fits an int.
    value = std::min<int64_t>(value * 10 + (piece[at] - '0'), INT32_MAX);
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::string UpdateHost() {
  std::optional<std::string> host = platform::GetEnv("TARV_TEST_UPDATE_HOST");
  return host && !host->empty() ? *host : kMakerHost;
}

std::string DownloadPage() { return "https://" + UpdateHost() + "/tools/tarv/"; }

UpdateInfo CheckForUpdate(const std::string& currentVersion) {
  UpdateInfo info;
  std::string host = UpdateHost();
  net::HeaderList headers = {{"user-agent", "Tarv/" + (currentVersion.empty() ? "0" : currentVersion)}};
  net::CertificatePin pin;
  pin.verifyChain = true;
  net::HttpResult answer = net::SendHttpRequest(
      "GET", "https://" + host + "/wp-json/wp/v2/kv_tool?slug=tarv&_fields=meta.kv_version", nullptr, "",
      headers, kTimeoutMs, pin, kMostAnswerBytes);
  if (answer.status != 200) {
    // Status 0 means that no HTTP answer came at all; any other status is reported by its number.
    info.error = answer.status == 0 ? host + " could not be reached"
                                    : host + " answered " + std::to_string(answer.status);
    return info;
  }
  JsonValue document;
  std::string parseError;
  // An empty array is valid JSON but names no version, so it is refused before `front()` is called
  // on it.
  if (!ParseJson(answer.body, document, parseError, false) || document.kind != JsonKind::Array ||
      document.items.empty()) {
    info.error = host + " sent an answer Tarv does not understand";
    return info;
  }
  const JsonValue& first = document.items.front();
  const JsonValue* meta = first.Find("meta");
  const JsonValue* version = meta != nullptr ? meta->Find("kv_version") : nullptr;
  // The version must be a JSON string; a bare number such as 1.2 is refused.
  if (version == nullptr || version->kind != JsonKind::String || version->text.empty()) {
    info.error = host + " did not say which version is the latest";
    return info;
  }
  info.ok = true;
  info.latest = version->text;
  return info;
}

void ParseVersion(const std::string& text, int (&out)[3]) {
  out[0] = out[1] = out[2] = 0;
  size_t at = 0;
  // "1.4.2-beta" gives 1, 4, 2, as each piece is read up to its first non-digit, and a fourth
  // piece is ignored. `at` may equal the length: in "2." the second piece is empty and gives 0.
  for (int piece = 0; piece < 3 && at <= text.size(); ++piece) {
    size_t dot = text.find('.', at);
    if (dot == std::string::npos) dot = text.size();
    out[piece] = LeadingNumber(std::string_view(text).substr(at, dot - at));
    if (dot == text.size()) break;
    at = dot + 1;
  }
}

bool IsNewerVersion(const std::string& latest, const std::string& current) {
  if (latest.empty()) return false;
  int a[3];
  int b[3];
  ParseVersion(latest, a);
  ParseVersion(current, b);
  for (int i = 0; i < 3; ++i) {
    // The first piece that differs decides: 1.10.0 is newer than 1.9.9 because 10 exceeds 9, and
    // the patch is not looked at.
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

}  // namespace tarv
