/*
 * Computes in-place Fourier transforms of power-of-two size, in double on complex values and in
 * float on split arrays. In both forms prepare allocates and fills the tables and must run first;
 * the transforms only read them. Input is reordered by reversed index bits, then blocks of h
 * values are merged pairwise until one block spans the size.
 */
#include "FFT.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace txdsp
{
namespace
{
constexpr double pi = 3.141592653589793;

// Entry i is i with its log2 (size) bits in reverse order: for size 8, 3 (011) gives 6 (110).
// Other sizes than powers of two can give indices beyond the data.
template <typename Index>
void fillBitReversal (std::vector<Index>& table, size_t size)
{
    table.assign (size, 0);
    size_t bits = 0;
    while (((size_t) 1 << bits) < size)
        ++bits;
    for (size_t i = 0; i < size; ++i)
    {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            if (i & ((size_t) 1 << b))
                r |= (size_t) 1 << (bits - 1 - b);
        table[i] = (Index) r;
    }
}
} // namespace

void FFT::prepare (size_t newSize)
{
    size = newSize;
    twiddles.resize (size / 2);
    for (size_t k = 0; k < size / 2; ++k)
        twiddles[k] = std::polar (1.0, -2.0 * pi * (double) k / (double) size);
    fillBitReversal (bitReversed, size);
}

void FFT::forward (std::complex<double>* data) const noexcept
{
    // Reversal is its own inverse, so swapping only toward a higher index exchanges each pair
    // once; a second swap would undo the first.
    for (size_t i = 0; i < size; ++i)
        if (bitReversed[i] > i)
            std::swap (data[i], data[bitReversed[i]]);

    // One table serves every stage because stride is size / (2h): for size 8 and h = 2 the stage
    // reads entries 0 and 2, which are 1 and -i.
    for (size_t h = 1, stride = size / 2; h < size; h *= 2, stride /= 2)
        for (size_t start = 0; start < size; start += 2 * h)
            for (size_t k = 0; k < h; ++k)
            {
                const auto t = twiddles[k * stride] * data[start + k + h];
                data[start + k + h] = data[start + k] - t;
                data[start + k] += t;
            }
}

void FastFFT::prepare (size_t newSize)
{
    size = newSize;
    cosines.assign (size, 0.0f);
    sines.assign (size, 0.0f);
    // The stages take 1, 2, 4, ... entries, so they fill 1 to size - 1 without overlap.
    for (size_t h = 1; h < size; h *= 2)
        for (size_t k = 0; k < h; ++k)
        {
            cosines[h + k] = (float) std::cos (-pi * (double) k / (double) h);
            sines[h + k] = (float) std::sin (-pi * (double) k / (double) h);
        }
    fillBitReversal (bitReversed, size);
}

// Turning the sign of the sines conjugates the twiddles, which is all that separates inverse from
// forward.
void FastFFT::transform (float* re, float* im, float sineSign) const noexcept
{
    for (size_t i = 0; i < size; ++i)
    {
        const size_t j = bitReversed[i];
        if (j > i)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    // The first stage needs no multiplications.
    for (size_t start = 0; start + 1 < size; start += 2)
    {
        const float r1 = re[start + 1], i1 = im[start + 1];
        re[start + 1] = re[start] - r1;
        im[start + 1] = im[start] - i1;
        re[start] += r1;
        im[start] += i1;
    }

    for (size_t h = 2; h < size; h *= 2)
    {
        const float* c = cosines.data() + h;
        const float* s = sines.data() + h;
        for (size_t start = 0; start < size; start += 2 * h)
        {
            float* r0 = re + start;
            float* i0 = im + start;
            float* r1 = r0 + h;
            float* i1 = i0 + h;
            size_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
            const __m128 sign = _mm_set1_ps (sineSign);
            // Stage h = 2 is too short for a group of four and is left to the scalar loop; longer
            // stages are multiples of 4 and finish here. The loads accept unaligned arrays.
            for (; k + 4 <= h; k += 4)
            {
                const __m128 wr = _mm_loadu_ps (c + k);
                const __m128 wi = _mm_mul_ps (sign, _mm_loadu_ps (s + k));
                const __m128 xr = _mm_loadu_ps (r1 + k), xi = _mm_loadu_ps (i1 + k);
                const __m128 tr = _mm_sub_ps (_mm_mul_ps (wr, xr), _mm_mul_ps (wi, xi));
                const __m128 ti = _mm_add_ps (_mm_mul_ps (wr, xi), _mm_mul_ps (wi, xr));
                const __m128 ar = _mm_loadu_ps (r0 + k), ai = _mm_loadu_ps (i0 + k);
                _mm_storeu_ps (r1 + k, _mm_sub_ps (ar, tr));
                _mm_storeu_ps (i1 + k, _mm_sub_ps (ai, ti));
                _mm_storeu_ps (r0 + k, _mm_add_ps (ar, tr));
                _mm_storeu_ps (i0 + k, _mm_add_ps (ai, ti));
            }
#endif
            for (; k < h; ++k)
            {
                const float wr = c[k];
                const float wi = sineSign * s[k];
                const float tr = wr * r1[k] - wi * i1[k];
                const float ti = wr * i1[k] + wi * r1[k];
                r1[k] = r0[k] - tr;
                i1[k] = i0[k] - ti;
                r0[k] += tr;
                i0[k] += ti;
            }
        }
    }
}
} // namespace txdsp
