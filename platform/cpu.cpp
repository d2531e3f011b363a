/*
 * Asks the processor which vector sets it has and whether the system saves their registers, then
 * turns the raw answers into flags and a kernel level. Reading and judging are apart, so
 * CpuFlagsFrom depends on nothing but the values it is given.
 */
#include "platform/cpu.h"

#include <cpuid.h>

namespace tarv::platform {
namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5;
constexpr uint32_t kAvx512f = 1u << 16;
constexpr uint32_t kAvx512bw = 1u << 30;
constexpr uint64_t kYmmState = 0x06;  // XMM and YMM
constexpr uint64_t kZmmState = 0xE6;  // XMM, YMM, opmask and both ZMM halves

uint64_t ReadXcr0() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

CpuidValues ReadCpuid() {
  CpuidValues values;
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  values.maxLeaf = __get_cpuid_max(0, nullptr);
  if (values.maxLeaf < 1) return values;
  __cpuid(1, eax, ebx, ecx, edx);
  values.leaf1Ecx = ecx;
  // xgetbv faults unless the system has enabled it (OSXSAVE).
  if ((values.leaf1Ecx & kOsxsave) == 0) return values;
  values.xcr0 = ReadXcr0();
  if (values.maxLeaf < 7) return values;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  values.leaf7Ebx = ebx;
  return values;
}

}  // namespace

CpuFlags CpuFlagsFrom(const CpuidValues& values) {
  CpuFlags flags;
  if ((values.leaf1Ecx & kOsxsave) == 0 || (values.leaf1Ecx & kAvx) == 0 || values.maxLeaf < 7) {
    return flags;
  }
  // Every bit of the mask has to be set. An xcr0 of 0x07 passes here, as 0x07 & 0x06 is 0x06, but
  // fails the ZMM test, as 0x07 & 0xE6 is 0x06 and not 0xE6.
  flags.avx2 = (values.xcr0 & kYmmState) == kYmmState && (values.leaf7Ebx & kAvx2) != 0;
  flags.avx512bw = (values.xcr0 & kZmmState) == kZmmState && (values.leaf7Ebx & kAvx512f) != 0 &&
                   (values.leaf7Ebx & kAvx512bw) != 0;
  return flags;
}

const CpuFlags& CpuFeatures() {
  // A function-local static is initialised once, even when several threads come here together.
  static const CpuFlags flags = CpuFlagsFrom(ReadCpuid());
  return flags;
}

uint32_t BestSimdLevel(const CpuFlags& flags) {
  if (flags.avx512bw) return 2;
  if (flags.avx2) return 1;
  return 0;
}

}  // namespace tarv::platform
