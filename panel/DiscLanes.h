#pragma once

#include "engine/dsp/Simd.h"

#include <cstdint>
#include <cstring>

// The vectors the disc's per-pixel and per-cell loops work on: four floats or 32-bit integers as
// GCC and Clang lay them in one SSE2 register, eight in one AVX2 register (used only by code
// compiled for AVX2). Each operation works lane by lane with the rounding of the same operation
// on one value, so a lane computes exactly what the scalar expression would.
// The eight-lane forms are inlined into functions compiled for AVX2 only, so the warning about
// passing such vectors to functions compiled without it does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fundisc::lanes
{
using F4 = float __attribute__ ((vector_size (16)));
using I4 = int32_t __attribute__ ((vector_size (16)));
using F8 = float __attribute__ ((vector_size (32)));
using I8 = int32_t __attribute__ ((vector_size (32)));

template <typename V, typename T>
inline V load (const T* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline F4 toFloat (I4 x) noexcept { return __builtin_convertvector(x, F4); }
inline I4 toInt (F4 x) noexcept { return __builtin_convertvector(x, I4); } // toward zero, as (int)

#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET inline F8 toFloat (I8 x) noexcept
{
    return __builtin_convertvector(x, F8);
}
TX_AVX2_UNFUSED_TARGET inline I8 toInt (F8 x) noexcept { return __builtin_convertvector(x, I8); }
#endif

// std::floor in each lane, for |x| < 2^31 (but for the sign of a zero).
template <typename F>
[[gnu::always_inline]] inline F floorOf (F x) noexcept
{
    const auto t = toFloat (toInt (x));
    return t > x ? t - 1.0f : t;
}
} // namespace fundisc::lanes

#pragma GCC diagnostic pop
