// IsSecretKey: query parameter names whose values are credentials.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "analysis/recognition.h"
#include "analysis/recognition_text.h"

namespace tarv {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSecretNames[] = {
    "password"sv,      "passwd"sv,        "pwd"sv,          "pass"sv,     "secret"sv,
    "client_secret"sv, "token"sv,         "access_token"sv, "id_token"sv, "refresh_token"sv,
    "auth"sv,          "authorization"sv, "apikey"sv,       "api_key"sv,  "api-key"sv,
    "sessionid"sv,     "session_id"sv,    "jsessionid"sv,   "phpsessid"sv};

constexpr auto kLength = [](std::string_view s) { return s.size(); };
constexpr size_t kShortest = std::ranges::min(kSecretNames, {}, kLength).size();
constexpr size_t kLongest = std::ranges::max(kSecretNames, {}, kLength).size();

}  // namespace

// Most names ("id", "q", "page") are turned away by their length or, folded
// once, by a plain comparison.
bool IsSecretKey(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return false;
  char lower[kLongest];
  std::string_view folded(lower, recognition::LowerCopy(name, lower, kLongest));
  for (std::string_view secret : kSecretNames) {
    if (folded == secret) return true;
  }
  return false;
}

}  // namespace tarv
