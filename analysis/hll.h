#pragma once

// Distinct-count sketches (HyperLogLog): 16,384 registers for an analysis and
// for each day, and the 4,096-register hourly pages of a day.

#include <array>
#include <cstdint>

#include "core/paged_array.h"

namespace tarv {

inline constexpr uint32_t kHllRegisters = 16384;  // precision 14
inline constexpr uint32_t kHourRegisters = 4096;  // precision 12

struct HllSketch {
  std::array<uint8_t, kHllRegisters> registers{};
};

// Adds a value by its 64-bit hash: the top 14 bits choose the register, the
// run of zeros after them (bounded at 50) gives its candidate value 1 to 51.
void HllAdd(HllSketch& sketch, uint64_t hash);

// Register-wise maximum of source into target.
void HllMerge(HllSketch& target, const HllSketch& source);

// Register-wise maximum over count bytes: a sketch or an hourly page.
void MaxRegisters(uint8_t* target, const uint8_t* source, uint64_t count);

// The estimated number of distinct values: linear counting up to 2.5 m while
// some register is empty, the raw estimate above 5 m, and between the two a
// blend that moves from the linear count to the raw estimate as the raw
// estimate grows, which takes away the raw estimate's bias there.
double HllEstimate(const HllSketch& sketch);

// The same estimate over count registers (a power of two): an hourly page
// holds 4,096.
double HllEstimate(const uint8_t* registers, uint32_t count);

// A sketch whose registers are taken a page at a time, for the sketches of
// days: a day with few clients costs a few pages, not all 16,384 registers.
// Registers, estimates and merges are those of HllSketch.
inline constexpr uint32_t kHllPageRegisters = 256;
using HllPagedSketch = PagedArray<uint8_t, kHllRegisters, kHllPageRegisters>;
void HllAdd(HllPagedSketch& sketch, uint64_t hash);
double HllEstimate(const HllPagedSketch& sketch);

// Adds a hash to one 4,096-register hourly page: the top 12 bits choose the
// register, values 1 to 53.
void HourRegisterAdd(uint8_t* page, uint64_t hash);

// The registers of the 24 hours of a day, hour h from register h x 4,096, in
// pages of 256: an hour of few clients costs a few pages.
using HourRegisters = PagedArray<uint8_t, size_t{24} * kHourRegisters, 256>;
void HourRegisterAdd(HourRegisters& registers, uint32_t hour, uint64_t hash);

}  // namespace tarv
