// IsSecretKey: query parameter names whose values are credentials.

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

}  // namespace

bool IsSecretKey(std::string_view name) {
  for (std::string_view secret : kSecretNames) {
    if (recognition::EqualsIgnoringCase(name, secret)) return true;
  }
  return false;
}

}  // namespace tarv
