#include "analysis/hll.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace tarv {

namespace {

uint32_t RegisterOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 50); }
uint8_t ValueOf(uint64_t hash) { return static_cast<uint8_t>(std::countl_zero((hash << 14) | 0x2000) + 1); }

}  // namespace

void HllAdd(HllSketch& sketch, uint64_t hash) {
  uint32_t index = RegisterOf(hash);
  uint8_t value = ValueOf(hash);
  if (sketch.registers[index] < value) sketch.registers[index] = value;
}

void HllAdd(HllPagedSketch& sketch, uint64_t hash) {
  uint32_t index = RegisterOf(hash);
  uint8_t value = ValueOf(hash);
  // Read first, so that a value that changes nothing takes no page.
  if (std::as_const(sketch)[index] < value) sketch[index] = value;
}

double HllEstimate(const HllPagedSketch& sketch) {
  HllSketch whole;
  for (size_t p = 0; p < sketch.kPages; ++p) {
    const uint8_t* page = sketch.Page(p);
    if (page != nullptr) std::memcpy(whole.registers.data() + p * kHllPageRegisters, page, kHllPageRegisters);
  }
  return HllEstimate(whole);
}

void MaxRegisters(uint8_t* target, const uint8_t* source, uint64_t count) {
  // 16-byte lanes through local copies, so that the compiler needs no alias
  // check to use vector maxima.
  constexpr uint64_t kLane = 16;
  uint64_t i = 0;
  for (; i + kLane <= count; i += kLane) {
    uint8_t a[kLane], b[kLane];
    std::memcpy(a, target + i, kLane);
    std::memcpy(b, source + i, kLane);
    for (uint64_t j = 0; j < kLane; ++j) a[j] = a[j] < b[j] ? b[j] : a[j];
    std::memcpy(target + i, a, kLane);
  }
  for (; i < count; ++i) target[i] = target[i] < source[i] ? source[i] : target[i];
}

void HllMerge(HllSketch& target, const HllSketch& source) {
  MaxRegisters(target.registers.data(), source.registers.data(), kHllRegisters);
}

double HllEstimate(const HllSketch& sketch) { return HllEstimate(sketch.registers.data(), kHllRegisters); }

namespace {

// 2^-r of every register value r, looked up: an estimate of many days'
// sketches would otherwise spend most of its time computing them.
const std::array<double, 256>& InversePowers() {
  static const std::array<double, 256> powers = [] {
    std::array<double, 256> p{};
    for (size_t r = 0; r < p.size(); ++r) p[r] = std::ldexp(1.0, -static_cast<int>(r));
    return p;
  }();
  return powers;
}

}  // namespace

double HllEstimate(const uint8_t* registers, uint32_t count) {
  const std::array<double, 256>& inverse = InversePowers();
  double sum = 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum += inverse[registers[i]];
    zeros += registers[i] == 0;
  }
  const double m = count;
  // alpha * m^2 with alpha = 0.7213 / (1 + 1.079 / m).
  double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (zeros == 0 || estimate > 5 * m) return estimate;
  double linear = m * std::log(m / zeros);
  if (estimate <= 2.5 * m) return linear;
  // The raw estimate runs a few percent high just past the switch and loses
  // that bias by 5 m: between the two, the linear count hands over gradually.
  double weight = (estimate - 2.5 * m) / (2.5 * m);
  return (1 - weight) * linear + weight * estimate;
}

namespace {

uint32_t HourRegisterIndex(uint64_t hash) { return static_cast<uint32_t>(hash >> 52); }
uint8_t HourRegisterValue(uint64_t hash) { return static_cast<uint8_t>(std::countl_zero((hash << 12) | 0x800) + 1); }

}  // namespace

void HourRegisterAdd(uint8_t* page, uint64_t hash) {
  uint8_t& r = page[HourRegisterIndex(hash)];
  r = std::max(r, HourRegisterValue(hash));
}

void HourRegisterAdd(HourRegisters& registers, uint32_t hour, uint64_t hash) {
  uint8_t& r = registers[size_t{hour} * kHourRegisters + HourRegisterIndex(hash)];
  r = std::max(r, HourRegisterValue(hash));
}

}  // namespace tarv
