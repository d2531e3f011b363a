/*
 * Gets a token from NinjaOne, keeps it in one cache for the whole process and reads the device
 * list with it. Requests run without the cache's lock; it is held only to read, store or drop the
 * token. When the device list answers 401, the token is dropped and the list is tried once more
 * with a new one. Failures come back as false with an error text.
 */
#include "ninja/ninja_client.h"

#include <limits>
#include <mutex>

#include "core/json.h"
#include "platform/clock.h"

namespace tarv {
namespace {

constexpr char kScope[] = "monitoring management";
// A token is given up 60 seconds before its end, so that it does not run out during a request.
// However short its stated lifetime, it is used for at least kShortestUse seconds.
constexpr int64_t kExpiryMargin = 60;
constexpr int64_t kShortestUse = 60;

// The one cached token of the process, valid only for the address, client id
// and secret it was issued to: another connection never gets it.
struct TokenCache {
  std::mutex lock;
  std::string baseUrl;
  std::string clientId;
  std::string clientSecret;
  std::string token;
  int64_t expiry = 0;
};

TokenCache& Cache() {
  static TokenCache cache;
  return cache;
}

// Drops the cached token when it is this one: NinjaOne refused it before its
// time, so the next request takes a new one.
void ForgetToken(const std::string& token) {
  TokenCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  // Another thread may have stored a newer token meanwhile; the comparison keeps that one.
  // Clearing the token is enough, as NinjaToken takes an empty one for a miss.
  if (cache.token == token) cache.token.clear();
}

bool SameConnection(const TokenCache& cache, const std::string& base, const NinjaSettings& settings) {
  return cache.baseUrl == base && cache.clientId == settings.clientId &&
         cache.clientSecret == settings.clientSecret;
}

// The most telling source wins: the error member of a JSON body, with its description if there is
// one, then the error of the request itself, then the bare status.
std::string TokenFailure(const net::HttpResult& answer) {
  JsonValue body;
  std::string parseError;
  if (!answer.body.empty() && ParseJson(answer.body, body, parseError, false) && body.IsObject()) {
    const std::string error = JsonValue::StringOr(body.Find("error"));
    if (!error.empty()) {
      const std::string description = JsonValue::StringOr(body.Find("error_description"));
      return description.empty() ? error : error + ": " + description;
    }
  }
  if (!answer.error.empty()) return answer.error;
  return "NinjaOne answered " + std::to_string(answer.status);
}

}  // namespace

std::string TrimTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

bool NinjaConnectionSetUp(const NinjaSettings& settings) {
  return !settings.baseUrl.empty() && !settings.clientId.empty() && !settings.clientSecret.empty();
}

// Two threads that miss the cache together each request a token; the one stored last stays cached,
// and both callers still get the token issued to them.
bool NinjaToken(const NinjaSettings& settings, std::string& token, std::string& error) {
  const std::string base = TrimTrailingSlashes(settings.baseUrl);
  const int64_t now = platform::NowUnix();
  TokenCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.token.empty() && now < cache.expiry && SameConnection(cache, base, settings)) {
      token = cache.token;
      return true;
    }
  }
  // The values are encoded because a "&" or "=" in the secret would otherwise split the form.
  const std::string body = "grant_type=client_credentials&client_id=" + net::UrlEncode(settings.clientId) +
                           "&client_secret=" + net::UrlEncode(settings.clientSecret) +
                           "&scope=" + net::UrlEncode(kScope);
  const net::HttpResult answer =
      net::SendHttpRequest("POST", base + "/ws/oauth/token", &body, "application/x-www-form-urlencoded", {},
                           kNinjaTokenTimeoutMs, NinjaCertificateChecks());
  if (answer.status != 200) {
    error = TokenFailure(answer);
    return false;
  }
  std::string issued;
  int64_t expiresIn = 0;
  if (!ReadNinjaTokenAnswer(answer.body, issued, expiresIn, error)) return false;
  // Connection, token and expiry change under one hold of the lock, so no reader can pair a token
  // with another connection.
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.baseUrl = base;
  cache.clientId = settings.clientId;
  cache.clientSecret = settings.clientSecret;
  cache.token = issued;
  // Held so that a huge or negative lifetime cannot overflow the sum.
  const int64_t use = expiresIn > kExpiryMargin + kShortestUse ? expiresIn - kExpiryMargin : kShortestUse;
  // A lifetime of 3600 gives 3540 seconds of use, and one of 90 gives 60. A sum beyond the 64-bit
  // range is held at the maximum.
  cache.expiry = use < std::numeric_limits<int64_t>::max() - now ? now + use : std::numeric_limits<int64_t>::max();
  token = std::move(issued);
  return true;
}

net::CertificatePin NinjaCertificateChecks() {
  net::CertificatePin pin;
  pin.verifyChain = true;
  return pin;
}

net::HeaderList NinjaHeaders(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
}

namespace {

// Hands the status out beside the error text, so that the caller can tell a refused token (401)
// from other failures.
bool ReadDevices(const NinjaSettings& settings, const std::string& token, std::vector<NinjaDevice>& devices,
                 std::string& error, int32_t& status) {
  const net::HttpResult answer =
      net::HttpGet(TrimTrailingSlashes(settings.baseUrl) + "/v2/devices?pageSize=1000", NinjaHeaders(token),
                   kNinjaRequestTimeoutMs, NinjaCertificateChecks());
  status = answer.status;
  if (answer.status != 200) {
    error = !answer.error.empty() ? answer.error
                                  : "NinjaOne answered " + std::to_string(answer.status) + " on /v2/devices";
    return false;
  }
  return ReadNinjaDeviceList(answer.body, devices, error);
}

}  // namespace

bool NinjaDevices(const NinjaSettings& settings, const std::string& token, std::vector<NinjaDevice>& devices,
                  std::string& error) {
  int32_t status = 0;
  return ReadDevices(settings, token, devices, error, status);
}

bool NinjaTokenAndDevices(const NinjaSettings& settings, std::string& token, std::vector<NinjaDevice>& devices,
                          std::string& error) {
  if (!NinjaToken(settings, token, error)) return false;
  int32_t status = 0;
  if (ReadDevices(settings, token, devices, error, status)) return true;
  // A token refused before its time (revoked, or shorter-lived than it
  // said) is dropped and a new one taken, once.
  if (status != 401) return false;
  // The list is appended to, so the second try starts from an empty one.
  devices.clear();
  return RenewNinjaToken(settings, token, error) && ReadDevices(settings, token, devices, error, status);
}

bool RenewNinjaToken(const NinjaSettings& settings, std::string& token, std::string& error) {
  // Has to come first: NinjaToken would otherwise find the refused token in the cache and return
  // it again.
  ForgetToken(token);
  // Removes the text of the failed try, since CheckNinjaConnection takes any text left here as a
  // failure.
  error.clear();
  return NinjaToken(settings, token, error);
}

std::string CheckNinjaConnection(const NinjaSettings& settings) {
  if (!NinjaConnectionSetUp(settings)) return kNinjaNotSetUp;
  std::string token, error;
  std::vector<NinjaDevice> devices;
  // The result can be ignored: each failure sets a text, and success leaves it empty.
  NinjaTokenAndDevices(settings, token, devices, error);
  return error;
}

}  // namespace tarv
