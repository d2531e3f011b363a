/*
 * Keeps the page's sessions in a table in memory and reads and writes the cookie that goes with
 * them. Open trades a key for two random values; on later requests SessionKey and HasLiveCookie
 * take the cookie from the request and ask the table. The table's public methods touch the
 * sessions under one lock, and opening or looking up a session first drops the expired ones, so
 * expiry needs no timer.
 */
#include "api/page_sessions.h"

#include <algorithm>

#include "config/keys.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "platform/crypto/random.h"

namespace tarv::net {
namespace {

constexpr size_t kMostSessions = 64;
// A page in use calls the server every minute or so; a session left alone
// for an hour ends, and none outlives a working day.
constexpr int64_t kIdleSeconds = 3600;
constexpr int64_t kLifetimeSeconds = 12 * 3600;
constexpr size_t kValueBytes = 32;

// Each byte becomes two hex digits, high half first, so 32 bytes give 64 characters. An empty
// result means no random bytes came, and Open then stores nothing.
std::string RandomValue() {
  unsigned char bytes[kValueBytes];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string value;
  for (unsigned char byte : bytes) {
    value += kDigits[byte >> 4];
    value += kDigits[byte & 15];
  }
  return value;
}

}  // namespace

SessionValues SessionTable::Open(const std::string& key) {
  SessionValues values{RandomValue(), RandomValue()};
  if (values.cookie.empty() || values.header.empty() || key.empty()) return {};
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(lock_);
  // Expired sessions go first, so a live one is pushed out only when live ones alone fill the
  // table.
  DropExpired(now);
  if (sessions_.size() >= most_) {
    auto oldest =
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const Session& a, const Session& b) { return a.lastUsed < b.lastUsed; });
    sessions_.erase(oldest);
  }
  sessions_.push_back({values, key, now, now});
  return values;
}

std::string SessionTable::KeyOf(const std::string& cookie, const std::string& header, std::string* own) {
  if (header.empty()) return {};
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(lock_);
  DropExpired(now);
  Session* found = nullptr;
  bool cookieOfAnother = false;
  // The loop does not stop at the header's session, since a later one may own the cookie. With
  // sessions A and B, A's header with B's cookie gives "", while A's header with a cookie of
  // neither gives A's key.
  for (Session& session : sessions_) {
    const bool ownHeader = SameSecret(session.values.header, header);
    if (ownHeader) found = &session;
    if (!ownHeader && SameSecret(session.values.cookie, cookie)) cookieOfAnother = true;
  }
  if (found == nullptr || cookieOfAnother) return {};
  found->lastUsed = now;
  if (own != nullptr && !SameSecret(found->values.cookie, cookie)) *own = found->values.cookie;
  return found->key;
}

bool SessionTable::Live(const std::string& cookie) {
  if (cookie.empty()) return false;
  const int64_t now = platform::NowUnix();
  std::lock_guard<std::mutex> hold(lock_);
  DropExpired(now);
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Session& session) { return SameSecret(session.values.cookie, cookie); });
}

void SessionTable::End(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(sessions_, [&](const Session& session) { return SameSecret(session.key, key); });
}

void SessionTable::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  sessions_.clear();
}

size_t SessionTable::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessions_.size();
}

// The caller must hold lock_, as this takes no lock itself. Both limits count as reached when
// equal: with 3600 idle seconds, a session last used at 1000 goes at 4600.
void SessionTable::DropExpired(int64_t now) {
  std::erase_if(sessions_, [&](const Session& session) {
    return now - session.lastUsed >= idleSeconds_ || now - session.opened >= lifetimeSeconds_;
  });
}

SessionTable& PageSessions() {
  static SessionTable table(kMostSessions, kIdleSeconds, kLifetimeSeconds);
  return table;
}

std::string SessionCookieName() { return "tarv-session-" + std::to_string(ListeningPort()); }

std::string SessionCookie(const std::string& value) {
  std::string cookie = SessionCookieName() + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
  if (TlsActive()) cookie += "; Secure";
  return cookie;
}

std::string CookieToken(const HttpRequest& request) {
  const std::string header = request.Header("cookie");
  const std::string name = SessionCookieName() + "=";
  size_t at = header.find(name);
  while (at != std::string::npos) {
    // A hit counts only where a cookie begins, so a longer name that merely ends in this one is
    // passed over.
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
      const size_t start = at + name.size();
      const size_t end = header.find(';', start);
      return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at = header.find(name, at + 1);
  }
  return {};
}

std::string SessionKey(const HttpRequest& request) {
  return PageSessions().KeyOf(CookieToken(request), request.Header("x-tarv-session"));
}

bool HasLiveCookie(const HttpRequest& request) { return PageSessions().Live(CookieToken(request)); }

// `own` stays empty unless KeyOf finds the session and the cookie differs; this lookup records a
// use too.
std::string RestoredSessionCookie(const HttpRequest& request) {
  std::string own;
  PageSessions().KeyOf(CookieToken(request), request.Header("x-tarv-session"), &own);
  return own.empty() ? std::string() : SessionCookie(own);
}

}  // namespace tarv::net
