/*
 * Adds the query string and the security signs of one parsed record to an Analysis.
 * AddQueryAndSecurity is the way in: it runs AddQuery, which splits the query into parameters and
 * looks for card numbers, then AddSecurity, which looks for attack words, checks the path's class
 * and counts the user. Findings go into tables keyed by the hash of their text, much of it built
 * in fixed stack buffers. With clientsElsewhere set, what concerns the client is not counted here
 * but left as bits in the record's clientNote.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/record_facts.h"
#include "core/hash.h"
#include "logs/requests/recognition.h"
#include "logs/requests/recognition_text.h"
#include "platform/memory.h"

namespace tarv {
namespace {

constexpr char kSeparator = 0x1F;

// HashBytes of the record's endpoint key, which is the endpoint hash unless
// endpoints are skipped (the key is then empty).
uint64_t EndpointKeyHash(const RecordFacts& f) {
  static const uint64_t kEmptyHash = HashBytes({});
  return f.endpoint.empty() ? kEmptyHash : f.endpointHash;
}

// Appends bytes to a fixed key buffer.
struct KeyBuilder {
  // Add does not check for room: the caller owns the buffer and must cut the pieces so that their
  // sum fits. A view points into that buffer and lives no longer than it does.
  char* data;
  size_t size = 0;
  void Add(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no data pointer
    std::memcpy(data + size, bytes.data(), bytes.size());
    size += bytes.size();
  }
  void Add(char c) { data[size++] = c; }
  std::string_view View() const { return {data, size}; }
};

// Filled from the last digit back, so leading zeros stay and the width is fixed: 0x2f gives
// fourteen '0' and then "2f". No terminator is written.
void HexDigits(uint64_t value, char (&out)[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i, value >>= 4) out[i] = kHex[value & 15];
}

bool StartsWithUtm(std::string_view name) {
  if (name.size() < 4) return false;
  for (int i = 0; i < 3; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (c != "utm"[i]) return false;
  }
  return name[3] == '_';
}

// One query parameter; sets secret when it carries a secret value.
void AddQueryParameter(Analysis& a, const LogRecord& r, const RecordFacts& f, std::string_view name,
                       std::string_view value, bool& secret) {
  // The limit of 64 bytes is what lets nameBuffer, and the 64 + 1 + 64 bytes of a campaign key,
  // hold the name.
  if (name.empty() || name.size() > 64) return;
  char nameBuffer[64];
  name = MaskCardDigits(name, nameBuffer);
  ++a.queryParameters.FindOrAdd(HashBytes(name), name);

  if (name.size() >= 5 && StartsWithUtm(name) && !value.empty()) {
    char buffer[64 + 1 + 64];
    KeyBuilder key{buffer};
    key.Add(name);
    key.Add('=');
    char valueBuffer[64];
    key.Add(MaskCardDigits(Cut(value, 64), valueBuffer));
    ++a.campaigns.FindOrAdd(HashBytes(key.View()), key.View());
  }

  // Returning here leaves secret as it was, so one secret parameter marks the request whatever
  // follows it.
  if (value.empty() || !IsEncodedSecretKey(name) || LooksLikeTimestamp(value)) return;
  secret = true;
  char buffer[2200];
  KeyBuilder key{buffer};
  key.Add(Cut(f.endpoint, 1100));
  key.Add(kSeparator);
  key.Add(Cut(name, sizeof buffer - key.size));
  uint64_t keyHash = HashBytes(key.View());
  ++a.secretParameters.FindOrAdd(keyHash, key.View());
  AddLineSample(a, kSampleSecret, keyHash, r);

  // The value itself is never kept: equal values share one entry by hash.
  char valueBuffer[1300 + 1 + 16];
  KeyBuilder valueKey{valueBuffer};
  valueKey.Add(Cut(key.View(), 1300));
  valueKey.Add(kSeparator);
  char hex[16];
  // At most the first 256 bytes are hashed, so longer values that differ only after them share an
  // entry.
  HexDigits(HashBytes(Cut(value, 256)), hex);
  valueKey.Add(std::string_view(hex, sizeof hex));
  ++a.secretValues.FindOrAdd(HashBytes(valueKey.View()), valueKey.View());
}

void AddQuery(Analysis& a, const LogRecord& r, const RecordFacts& f) {
  std::string_view q = r.uriQuery.view();
  bool secret = false;
  // The pieces between '&' and ';' and the first '=' of each, found from the
  // masks of those bytes 64 at a time.
  size_t start = 0;
  size_t equals = std::string_view::npos;
  // Ends the piece before end and starts the next one after it. For "a=1&b;c=d=e" the calls get a
  // with "1", b with an empty value and c with "d=e", since only the first '=' of a piece is
  // remembered.
  auto addPiece = [&](size_t end) {
    if (equals == std::string_view::npos) {
      AddQueryParameter(a, r, f, q.substr(start, end - start), {}, secret);
    } else {
      AddQueryParameter(a, r, f, q.substr(start, equals - start), q.substr(equals + 1, end - equals - 1),
                        secret);
    }
    start = end + 1;
    equals = std::string_view::npos;
  };
  for (size_t window = 0; window < q.size(); window += recognition::kMaskBytes) {
    const size_t n = std::min(q.size() - window, recognition::kMaskBytes);
    uint64_t marks = recognition::WindowMask(q.data() + window, n, [](__m128i v) {
      using recognition::Equal16;
      return _mm_or_si128(_mm_or_si128(Equal16(v, '&'), Equal16(v, ';')), Equal16(v, '='));
    });
    // Clearing the lowest set bit each time visits the marks in text order. start and equals live
    // outside both loops, so a piece may run across windows.
    for (; marks != 0; marks &= marks - 1) {
      const size_t i = window + static_cast<size_t>(std::countr_zero(marks));
      if (q[i] != '=') {
        addPiece(i);
      } else if (equals == std::string_view::npos) {
        equals = i;
      }
    }
  }
  // The last piece has no separator after it. An empty query, or one ending in '&', gives an empty
  // name here, which AddQueryParameter drops.
  addPiece(q.size());

  std::string_view card = FindCardNumber(q);
  // The path is searched only when the query holds no card number, so a request counts once at
  // most.
  if (card.empty()) card = FindCardNumber(r.uriStem.view());
  if (!card.empty()) {
    ++a.cardRequests;
    uint64_t endpointHash = EndpointKeyHash(f);
    ++a.cardEndpoints.FindOrAdd(endpointHash, f.endpoint);
    AddLineSample(a, kSampleCard, endpointHash, r);
    // Only the masked number is kept: the first six and last four digits.
    char buffer[2100];
    KeyBuilder key{buffer};
    key.Add(Cut(f.endpoint, 1050));
    key.Add(kSeparator);
    char masked[32];
    // The stars go into a copy of at most 32 bytes, and must be there before the copy is added to
    // the key, or the full number would be kept.
    size_t n = card.size() < sizeof masked ? card.size() : sizeof masked;
    std::memcpy(masked, card.data(), n);
    StarCardMiddle(card, std::span<char>(masked, n));
    key.Add(Cut(std::string_view(masked, n), sizeof buffer - key.size));
    ++a.cardNumbers.FindOrAdd(HashBytes(key.View()), key.View());
  }
  if (secret) ++a.secretRequests;
}

// A login failure is a 401 (to a POST, or with substatus 1) or a POST answered
// 200 by a login page; a success a POST answered with a redirect.
void AddLogin(Analysis& a, const LogRecord& r, RecordFacts& f) {
  const bool post = r.method == kMethodPost;
  const bool failure = (r.status == 401 && (post || r.substatus == 1)) ||
                       (post && r.status == 200 && (f.pathClass & kPathLoginPage));
  const bool success = post && f.statusClass == 3;
  // A POST answered with 302 leaves kClientLogin, kClientLoginSuccess and kClientLoginPost in the
  // note; a GET with 401 and substatus 2 leaves kClientLogin alone.
  if (!a.clientsElsewhere) return AddLoginAttempt(a, SinkLineOf(r), f, post, failure, success);
  f.clientNote |= static_cast<uint8_t>(kClientLogin | (failure ? kClientLoginFailure : 0) |
                                       (success ? kClientLoginSuccess : 0) | (post ? kClientLoginPost : 0));
}

void AddAttack(Analysis& a, const LogRecord& r, RecordFacts& f) {
  const uint32_t categories = FindAttackPattern(r.uriStem.view(), r.uriQuery.view());
  if (categories == 0) return;
  ++a.attackRequests;
  uint64_t endpointHash = EndpointKeyHash(f);
  AddLineSample(a, kSampleAttack, endpointHash, r);
  AttackStats& s = a.attacks.FindOrAdd(endpointHash, f.endpoint);
  ++s.requests;
  s.categories |= categories;
  // A request can match several categories and counts in each, so these four can add up to more
  // than attackRequests.
  if (categories & kAttackSql) ++a.attackSql;
  if (categories & kAttackScript) ++a.attackScript;
  if (categories & kAttackTraversal) ++a.attackTraversal;
  if (categories & kAttackCommand) ++a.attackCommand;
  if (a.clientsElsewhere) {
    f.clientNote |= kClientAttack;
  } else if (!f.client.empty()) {
    ++a.clientRisk.FindOrAdd(f.clientHash, f.client).attackHits;
  }
  if (f.userAgent != nullptr) ++f.userAgent->attackHits;
}

// The user is the record's masked user name with its hash, fetched before.
void AddSecurity(Analysis& a, const LogRecord& r, RecordFacts& f, std::string_view user, uint64_t userHash) {
  AddAttack(a, r, f);
  if (f.pathClass & kPathSensitive) {
    ++a.sensitiveRequests;
    AddLineSample(a, kSampleSensitive, f.endpointHash, r);
    if (f.statusClass == 2) ++a.sensitiveServed;
    if (a.clientsElsewhere) {
      f.clientNote |= kClientSensitive;
    } else if (!f.client.empty()) {
      ++a.clientRisk.FindOrAdd(f.clientHash, f.client).sensitiveHits;
    }
  }
  if (f.pathClass & kPathAdmin) ++a.adminRequests;
  if ((f.pathClass & kPathLogin) && (r.method == kMethodPost || r.status == 401) && !f.client.empty()) {
    AddLogin(a, r, f);
  }
  if (!user.empty()) {
    UserStats& u = a.users.FindOrAdd(userHash, user);
    ++u.requests;
    if (r.status == 401) {
      ++u.unauthorized;
      AddLineSample(a, kSampleUnauthorized, userHash, r);
    }
  }
}

}  // namespace

void AddLoginAttempt(Analysis& a, const SinkLine& line, const RecordFacts& f, bool post, bool failure,
                     bool success) {
  ClientRisk& risk = a.clientRisk.FindOrAdd(f.clientHash, f.client);
  if (post) ++risk.loginPosts;
  if (!failure && !success) return;
  // Windows are fixed stretches of ten minutes: minutes 600 to 609 share number 60, and 610 opens
  // 61. CloseLoginWindow is called while risk still holds the old window's number and counts, so
  // it has to stay ahead of the resets.
  uint32_t window = f.unixMinute / 10;
  if (risk.window != window) {
    CloseLoginWindow(risk);
    risk.window = window;
    risk.windowFailures = 0;
    risk.windowSuccesses = 0;
  }
  if (failure) {
    ++risk.loginFailures;
    ++risk.windowFailures;
    AddLineSample(a, kSampleFailedLogin, f.clientHash, line);
  } else {
    ++risk.windowSuccesses;
  }
}

void AddQueryAndSecurity(Analysis& a, const LogRecord& r, RecordFacts& f) {
  const bool security = !(a.skip & kSkipSecurity);
  // The user's slot is fetched while the query is added.
  char buffer[kTextBuffer];
  std::string_view user;
  uint64_t userHash = 0;
  if (security && !r.userName.empty()) {
    // The view may point into buffer, which therefore has to live until AddSecurity has returned.
    user = MaskCardDigits(r.userName.view(), buffer);
    userHash = HashBytes(user);
    platform::PrefetchForRead(a.users.ProbeStart(userHash));
  }
  if (!(a.skip & kSkipQuery)) AddQuery(a, r, f);
  if (security) AddSecurity(a, r, f, user, userHash);
}

}  // namespace tarv
