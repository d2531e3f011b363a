#pragma once

// Which vector instruction sets this processor and system can run, and the
// attributes that compile one function for such a set while the rest of the
// program stays runnable on any x86-64 processor.

#include <cstdint>

// A function marked with one of these may be called only after CpuFeatures()
// has said its instruction set is there.
#define TARV_TARGET_AVX2 __attribute__((target("avx2")))
#define TARV_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw")))

namespace tarv::platform {

struct CpuFlags {
  uint8_t avx2 = 0;
  uint8_t avx512bw = 0;
};

// The processor's answers that the flags are computed from. Values that were
// not read (because an earlier test failed) stay 0.
struct CpuidValues {
  uint32_t maxLeaf = 0;   // cpuid leaf 0, EAX: the highest standard leaf
  uint32_t leaf1Ecx = 0;  // cpuid leaf 1, ECX
  uint32_t leaf7Ebx = 0;  // cpuid leaf 7 sub-leaf 0, EBX
  uint64_t xcr0 = 0;      // xgetbv of register 0: the state the system saves
};

// The flags the given answers allow: both need OSXSAVE and AVX in leaf 1 and a
// leaf 7; AVX2 needs the YMM state enabled, AVX-512BW also the opmask and ZMM
// states and AVX-512F beside BW.
CpuFlags CpuFlagsFrom(const CpuidValues& values);

// The flags of this machine, tested once per process.
const CpuFlags& CpuFeatures();

// The best index kernel the flags allow: 2 AVX-512BW, 1 AVX2, 0 scalar.
uint32_t BestSimdLevel(const CpuFlags& flags);

}  // namespace tarv::platform
