#pragma once

// Support for the few inner loops that have a second, AVX2 form: the plug-in is built for the
// x86-64 baseline (SSE2), and a loop compiled for AVX2 and FMA is chosen at preparation when the
// processor has them.

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define TX_HAS_AVX2_FORM 1
 #define TX_AVX2_TARGET __attribute__ ((target ("avx2,fma")))
 #include <immintrin.h>
#else
 #define TX_HAS_AVX2_FORM 0
 #define TX_AVX2_TARGET
#endif

namespace txdsp
{
// True when the processor runs AVX2 and FMA instructions.
inline bool hasAvx2() noexcept
{
#if TX_HAS_AVX2_FORM
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace txdsp
