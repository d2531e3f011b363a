#pragma once

// The page's sessions: the key is traded once for two random values, one
// that the page's cookie carries and one that the page keeps in its own
// origin's storage and sends in the header X-Tarv-Session. A browser sends
// the cookie to every port of the host, so a program on another port may
// receive it; the second value it never sees, and the cookie alone opens
// nothing but the page's shell. Any program on the host may also set that
// cookie, so a session is found by its second value: a cookie that names no
// live session (or none at all) does not end it, and the answer gives the
// session's own cookie back. The table lives in memory only, holds a
// bounded number of sessions, and a session ends when it has not been used
// for a while, when it has lived its lifetime, or when its key is replaced.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_message.h"

namespace tarv::net {

struct SessionValues {
  std::string cookie;
  std::string header;
};

class SessionTable {
 public:
  SessionTable(size_t most, int64_t idleSeconds, int64_t lifetimeSeconds)
      : most_(most), idleSeconds_(idleSeconds), lifetimeSeconds_(lifetimeSeconds) {}

  // A new session standing for `key`; when the table is full the session used
  // longest ago makes room. Empty values when no random bytes are to be had.
  SessionValues Open(const std::string& key);
  // The key of the live session whose header value this is, its use
  // recorded, when the cookie is that session's own, empty, or of no live
  // session; "" for an unknown or expired header value and for the values of
  // two live sessions. `own` is set to the session's cookie when the one
  // given is not it.
  std::string KeyOf(const std::string& cookie, const std::string& header, std::string* own = nullptr);
  // Whether a cookie value belongs to a live session (no use is recorded).
  bool Live(const std::string& cookie);
  // Ends every session that stands for `key`.
  void End(const std::string& key);
  void Clear();
  size_t Size();

 private:
  struct Session {
    SessionValues values;
    std::string key;
    int64_t opened = 0;
    int64_t lastUsed = 0;
  };
  void DropExpired(int64_t now);

  const size_t most_;
  const int64_t idleSeconds_;
  const int64_t lifetimeSeconds_;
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
// The key the request's session stands for: its cookie and its header
// X-Tarv-Session must both name it; "" otherwise.
std::string SessionKey(const HttpRequest& request);
// The request's cookie names a live session, whatever its header says.
bool HasLiveCookie(const HttpRequest& request);
// The Set-Cookie value that gives the request's session its own cookie back
// when another one came with its header value; "" otherwise.
std::string RestoredSessionCookie(const HttpRequest& request);

}  // namespace tarv::net
