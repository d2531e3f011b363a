/*
 * Cuts the first entry from a forwarded-for list as a view into the caller's bytes, empty when a
 * comma comes first.
 */
#include "logs/record_rules.h"

namespace tarv {
namespace {

bool IsClientEnd(char c) { return c == ',' || c == '+' || c == ' '; }

}  // namespace

Slice FirstForwardedFor(Slice forwardedFor) {
  const char* p = forwardedFor.data;
  const char* end = p + forwardedFor.length;
  while (p < end && (*p == ' ' || *p == '+')) ++p;
  const char* start = p;
  while (p < end && !IsClientEnd(*p)) ++p;
  return Slice{start, static_cast<uint64_t>(p - start)};
}

}  // namespace tarv
