/*
 * Tells from a referring host which search engine, social network or AI assistant sent the
 * visitor. The host is copied in lower case to a buffer on the stack, trimmed to its bare name and
 * compared with a table of domains, then with a few names that occur under many country domains.
 * The name in the result comes from string literals, not from the buffer, so it stays valid after
 * the return.
 */
#include "report/classify/classify_referrer.h"

#include <iterator>

namespace tarv {
namespace {

// The domain must be in lower case, as it is compared byte for byte with the lower-cased host.
struct ReferrerRow {
  std::string_view domain;
  std::string_view name;
  ReferrerKind kind;
};

using K = ReferrerKind;

// Tried in order; a row matches its domain and every subdomain of it.
constexpr ReferrerRow kRows[] = {
    {"chatgpt.com", "chatgpt", K::Ai},
    {"chat.openai.com", "chatgpt", K::Ai},
    {"perplexity.ai", "perplexity", K::Ai},
    {"claude.ai", "claude", K::Ai},
    {"copilot.microsoft.com", "copilot", K::Ai},
    {"gemini.google.com", "gemini", K::Ai},
    {"you.com", "you", K::Ai},
    {"phind.com", "phind", K::Ai},
    {"poe.com", "poe", K::Ai},
    {"bing.com", "bing", K::Search},
    {"duckduckgo.com", "duckduckgo", K::Search},
    {"search.yahoo.com", "yahoo", K::Search},
    {"yahoo.com", "yahoo", K::Search},
    {"baidu.com", "baidu", K::Search},
    {"ecosia.org", "ecosia", K::Search},
    {"qwant.com", "qwant", K::Search},
    {"startpage.com", "startpage", K::Search},
    {"search.brave.com", "brave", K::Search},
    {"naver.com", "naver", K::Search},
    {"seznam.cz", "seznam", K::Search},
    {"sogou.com", "sogou", K::Search},
    {"yandex.ru", "yandex", K::Search},
    {"yandex.com", "yandex", K::Search},
    {"ya.ru", "yandex", K::Search},
    {"facebook.com", "facebook", K::Social},
    {"fb.com", "facebook", K::Social},
    {"t.co", "x", K::Social},
    {"twitter.com", "x", K::Social},
    {"x.com", "x", K::Social},
    {"linkedin.com", "linkedin", K::Social},
    {"lnkd.in", "linkedin", K::Social},
    {"reddit.com", "reddit", K::Social},
    {"instagram.com", "instagram", K::Social},
    {"youtube.com", "youtube", K::Social},
    {"tiktok.com", "tiktok", K::Social},
    {"bsky.app", "bluesky", K::Social},
    {"mastodon.social", "mastodon", K::Social},
    {"threads.com", "threads", K::Social},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kRows) == 38);

constexpr size_t kLookBytes = 256;

// The byte before the suffix must be a dot: "m.x.com" belongs to "x.com", but "netflix.com" does
// not. The length is compared first, so the index cannot wrap below zero.
bool IsDomainOf(std::string_view host, std::string_view domain) {
  if (host.size() == domain.size()) return host == domain;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Whether a label that is followed by a '.' (so never the last one) equals
// `word`.
bool HasInnerLabel(std::string_view host, std::string_view word) {
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) return false;
    // Whole labels are compared: "google" is found in "news.google.co.uk" but not in
    // "googleusercontent.com", nor in a bare "google", which has no dot after it.
    if (host.substr(start, dot - start) == word) return true;
    start = dot + 1;
  }
}

}  // namespace

const char* ReferrerKindLabel(ReferrerKind kind) {
  switch (kind) {
    case ReferrerKind::Search:
      return "search";
    case ReferrerKind::Social:
      return "social";
    case ReferrerKind::Ai:
      return "ai";
    case ReferrerKind::Other:
      break;
  }
  return "other";
}

ReferrerClass ClassifyReferrer(std::string_view text) {
  char buffer[kLookBytes];
  const size_t n = text.size() < kLookBytes ? text.size() : kLookBytes;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c == '+' ? ' ' : c;
  }
  std::string_view host(buffer, n);
  size_t at = host.rfind('@');
  if (at != std::string_view::npos) host.remove_prefix(at + 1);
  // A bracketed IPv6 address is full of colons and is therefore kept whole.
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  if (host.starts_with("www.")) host.remove_prefix(4);

  for (const ReferrerRow& row : kRows) {
    if (IsDomainOf(host, row.domain)) return {row.kind, row.name};
  }
  // These cover country domains such as "google.de" without a row for each. They come after the
  // table so that "gemini.google.com" is still classed as Ai.
  if (HasInnerLabel(host, "google")) return {ReferrerKind::Search, "google"};
  if (HasInnerLabel(host, "yandex")) return {ReferrerKind::Search, "yandex"};
  if (HasInnerLabel(host, "pinterest")) return {ReferrerKind::Social, "pinterest"};
  return {};
}

}  // namespace tarv
