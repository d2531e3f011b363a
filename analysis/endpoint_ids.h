#pragma once

// The numbers the endpoints of a scan split by key go by between a rest and
// the owners: each rest numbers the endpoints it meets, per partition, in the
// order it meets them, and gives an owner the text of a number once, in the
// sink of the block that meets it first. An endpoint request then carries a
// number, not its text, and the owner finds its entries by that number
// instead of hashing and comparing the text again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/payloads.h"
#include "core/flat_table.h"

namespace tarv {

struct Analysis;

inline constexpr uint32_t kNoEndpointId = 0xFFFFFFFF;

// An endpoint a rest has met: its path class, which the checks after it
// need, and its number among the endpoints of its partition that the rest
// has met (kNoEndpointId while new).
struct EndpointMet {
  uint32_t pathClass = 0;
  uint32_t id = kNoEndpointId;
};

// An owner's view of an endpoint a rest numbers: its text, kept because the
// sink that brought it is reused by the time the owner's table moves its
// entries, and the entries found for it while they stay where they are: a
// table moves its entries only when it grows.
struct NumberedEndpoint {
  EndpointStats* stats = nullptr;
  EndpointDayStats* day = nullptr;  // of date
  uint32_t date = 0;
  uint32_t textOffset = 0;  // in RestEndpoints::texts
  uint32_t textLength = 0;
};

// The endpoints one rest has numbered in an owner's partition, by number.
struct RestEndpoints {
  const Analysis* rest = nullptr;
  std::vector<NumberedEndpoint> numbered;
  std::string texts;

  std::string_view TextOf(const NumberedEndpoint& e) const {
    return std::string_view(texts.data() + e.textOffset, e.textLength);
  }
};

struct EndpointIds {
  // On a rest: the endpoints met and, per partition, the numbers given.
  FlatTable<EndpointMet> met;
  std::vector<uint32_t> given;
  // On an owner: the numbers of each rest, and the slots of the endpoint
  // and endpoint-day tables the entries found lie in.
  std::vector<RestEndpoints> rests;
  const void* endpointSlots = nullptr;
  const void* daySlots = nullptr;
};

}  // namespace tarv
