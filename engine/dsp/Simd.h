#pragma once

// Support for the few inner loops that have a second, AVX2 form: the plug-in is built for the
// x86-64 baseline (SSE2), and a loop compiled for AVX2 and FMA is chosen at preparation when the
// processor has them.

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define TX_HAS_AVX2_FORM 1
 #define TX_AVX2_TARGET __attribute__ ((target ("avx2,fma")))
 // AVX2 without FMA, for code whose products and sums must round one by one as in the plain form
 // (the compiler would otherwise fuse them).
 #define TX_AVX2_UNFUSED_TARGET __attribute__ ((target ("avx2")))
 #include <immintrin.h>
#else
 #define TX_HAS_AVX2_FORM 0
 #define TX_AVX2_TARGET
 #define TX_AVX2_UNFUSED_TARGET
#endif

namespace txdsp
{
// True when the processor runs AVX2 and FMA instructions.
inline bool hasAvx2() noexcept
{
#if TX_HAS_AVX2_FORM
    __builtin_cpu_init(); // may run before the constructors that would otherwise do it
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace txdsp
