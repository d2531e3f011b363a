#pragma once

// The three interchangeable kernels that mark blanks and line ends in 64-byte
// blocks of log text (see IndexKernel in logs/scan.h). Each reads whole blocks,
// also the last one: the caller keeps 63 readable bytes behind the text.

#include <cstdint>

#include "logs/scan.h"
#include "platform/cpu.h"

namespace tarv {

// Requires AVX-512BW: check platform::CpuFeatures() first.
TARV_TARGET_AVX512BW void IndexBlocksAvx512(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                                            uint64_t* newlineMasks);
// Requires AVX2: check platform::CpuFeatures() first.
TARV_TARGET_AVX2 void IndexBlocksAvx2(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                                      uint64_t* newlineMasks);
void IndexBlocksScalar(const char* text, uint64_t blockCount, uint64_t* separatorMasks,
                       uint64_t* newlineMasks);

// The LFs in text[0, n), one counter per SIMD level like the kernels above.
// Unlike them a counter reads no byte outside the text, so it serves a block
// just read as well as a text with slack behind it.
using LineEndCounter = uint64_t (*)(const char* text, uint64_t n);
// Requires AVX-512BW: check platform::CpuFeatures() first.
TARV_TARGET_AVX512BW uint64_t CountLineEndsAvx512(const char* text, uint64_t n);
// Requires AVX2: check platform::CpuFeatures() first.
TARV_TARGET_AVX2 uint64_t CountLineEndsAvx2(const char* text, uint64_t n);
uint64_t CountLineEndsScalar(const char* text, uint64_t n);

// The counter of a SIMD level, numbered as for IndexKernelForLevel.
LineEndCounter LineEndCounterForLevel(uint32_t level);

// The kernel of a SIMD level: 2 AVX-512BW, 1 AVX2, anything else scalar.
IndexKernel IndexKernelForLevel(uint32_t level);

// The level's name in reports: "avx512", "avx2" or "scalar".
const char* SimdLevelName(uint32_t level);

}  // namespace tarv
