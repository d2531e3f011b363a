#pragma once

// Where visitors come from, judged from the host of the referring page:
// search engines, social networks and AI assistants.

#include <cstdint>
#include <string_view>

namespace tarv {

enum class ReferrerKind : uint8_t { Search = 0, Social = 1, Ai = 2, Other = 3 };

struct ReferrerClass {
  ReferrerKind kind = ReferrerKind::Other;
  // The service's name ("google", "chatgpt", "x"...); empty for Other.
  std::string_view name;
};

const char* ReferrerKindLabel(ReferrerKind kind);

// The host part of a referrer as the analysis keeps it; user information, a
// port and a leading "www." are ignored. Looks at the first 256 bytes,
// ignoring ASCII case. Never allocates.
ReferrerClass ClassifyReferrer(std::string_view host);

}  // namespace tarv
