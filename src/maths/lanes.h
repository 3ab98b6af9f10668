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

namespace ahrs {

inline constexpr int kLanes = 8;
using Lanes8 = double __attribute__((vector_size(kLanes * sizeof(double))));

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define AHRSCOPE_AVX512_KERNELS 1
inline bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}
#endif

}  // namespace ahrs
