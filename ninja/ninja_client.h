#pragma once

// The NinjaOne client: the OAuth 2.0 client-credentials token with its one
// cache per process, the request headers, the device list and the
// connection check. Every request uses the ordinary certificate checks; the
// client secret goes only into the token request's body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/key_store.h"
#include "net/http_client.h"

namespace tarv {

inline constexpr int32_t kNinjaTokenTimeoutMs = 60000;
inline constexpr int32_t kNinjaRequestTimeoutMs = 120000;
inline constexpr char kNinjaNotSetUp[] = "no NinjaOne connection is set up; use tarv --ninja-setup";

struct NinjaDevice {
  int64_t id = 0;                  // never 0
  std::vector<std::string> names;  // distinct short names, at least one
};

// `text` without its trailing "/" characters.
std::string TrimTrailingSlashes(std::string_view text);

// baseUrl, clientId and clientSecret all set.
bool NinjaConnectionSetUp(const NinjaSettings& settings);

// A token for these settings: the cached one while it is valid and was
// issued for the same address, client id and secret, else a new one.
bool NinjaToken(const NinjaSettings& settings, std::string& token, std::string& error);

// The platform's ordinary certificate checks, which every NinjaOne request
// uses.
net::CertificatePin NinjaCertificateChecks();

// Authorization and Accept, in that order.
net::HeaderList NinjaHeaders(const std::string& token);

// Appends the devices of the first (and only) page of at most 1000.
bool NinjaDevices(const NinjaSettings& settings, const std::string& token, std::vector<NinjaDevice>& devices,
                  std::string& error);

// A token and the device list; a token the list refuses with 401 is dropped
// from the cache and a new one taken, once.
bool NinjaTokenAndDevices(const NinjaSettings& settings, std::string& token, std::vector<NinjaDevice>& devices,
                          std::string& error);

// Drops `token` from the cache and takes a new one.
bool RenewNinjaToken(const NinjaSettings& settings, std::string& token, std::string& error);

// "" when NinjaOne gave a token and the device list could be read, else why
// not.
std::string CheckNinjaConnection(const NinjaSettings& settings);

// The two answers read: a token answer of status 200 (token and its lifetime
// in seconds), and a device list; false with the error text.
bool ReadNinjaTokenAnswer(std::string_view body, std::string& token, int64_t& expiresIn, std::string& error);
bool ReadNinjaDeviceList(std::string_view body, std::vector<NinjaDevice>& devices, std::string& error);

}  // namespace tarv
