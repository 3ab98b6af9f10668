#pragma once
// Eight doubles as one value (the vector extension of GCC and clang), for the passes of the
// fits over many samples: one AVX-512 register where the processor has them, several SSE2
// registers otherwise. Each lane is an IEEE double operation of its own, so a sum formed in
// lanes comes out the same bit for bit on either, as the plain loop would give it.
//
// The wide kernels are compiled a second time for AVX-512 ([[gnu::target("avx512f")]]) and
// chosen at run time by HasAvx512(). Not on Windows, whose compilers cannot keep a spilled
// 64-byte register aligned on the stack. Lanes8 values never cross a function call, whose
// passing convention would differ between the two.

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <cpuid.h>
#endif

namespace ahrs {

inline constexpr int kLanes = 8;
using Lanes8 = double __attribute__((vector_size(kLanes * sizeof(double))));

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define AHRSCOPE_AVX512_KERNELS 1
// Asked of the processor on the first large fit, not at start-up: __builtin_cpu_supports would
// link in a start-up routine that every program runs, and under a hypervisor each of its many
// CPUID instructions is a trap.
inline bool HasAvx512() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    // The operating system must save the AVX-512 state: SSE, AVX, opmask and both ZMM parts.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kAvx512State = 0xE6;
    if ((low & kAvx512State) != kAvx512State) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) != 0;
  }();
  return has;
}
#endif

}  // namespace ahrs
