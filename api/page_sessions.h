#pragma once

// The page's sessions: the key is traded once for a random value that the
// page's cookie carries instead, so the key itself never sits in a browser's
// cookie jar. The table lives in memory only, holds a bounded number of
// sessions, and a session ends when it has not been used for a while.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_message.h"

namespace tarv::net {

class SessionTable {
 public:
  SessionTable(size_t most, int64_t idleSeconds) : most_(most), idleSeconds_(idleSeconds) {}

  // A new value standing for `key`; when the table is full the session used
  // longest ago makes room. "" when no random bytes are to be had.
  std::string Open(const std::string& key);
  // The key a live session stands for, its use recorded; "" for a value that
  // is unknown or has expired.
  std::string KeyOf(const std::string& value);
  void Clear();
  size_t Size();

 private:
  struct Session {
    std::string value;
    std::string key;
    int64_t lastUsed = 0;
  };
  void DropExpired(int64_t now);

  const size_t most_;
  const int64_t idleSeconds_;
  std::mutex lock_;
  std::vector<Session> sessions_;
};

// The sessions of the running role.
SessionTable& PageSessions();

// "tarv-session-" and the listening port: two roles on one host name keep
// cookies of their own.
std::string SessionCookieName();
// The Set-Cookie value of a new session: HttpOnly, SameSite=Strict, and
// Secure when the role speaks TLS.
std::string SessionCookie(const std::string& value);
// The value of this role's session cookie in the request; "" when none.
std::string CookieToken(const HttpRequest& request);
// The key the request's session cookie stands for; "" without a live session.
std::string CookieKey(const HttpRequest& request);

}  // namespace tarv::net
