#include "FFT.h"

#include <cmath>
#include <utility>

namespace txdsp
{
namespace
{
constexpr double pi = 3.141592653589793;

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
    for (size_t i = 0; i < size; ++i)
        if (bitReversed[i] > i)
            std::swap (data[i], data[bitReversed[i]]);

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
    cosines.assign (size, 0.0);
    sines.assign (size, 0.0);
    for (size_t h = 1; h < size; h *= 2)
        for (size_t k = 0; k < h; ++k)
        {
            cosines[h + k] = std::cos (-pi * (double) k / (double) h);
            sines[h + k] = std::sin (-pi * (double) k / (double) h);
        }
    fillBitReversal (bitReversed, size);
}

void FastFFT::transform (double* re, double* im, double sineSign) const noexcept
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

    for (size_t h = 1; h < size; h *= 2)
    {
        const double* c = cosines.data() + h;
        const double* s = sines.data() + h;
        for (size_t start = 0; start < size; start += 2 * h)
        {
            double* r0 = re + start;
            double* i0 = im + start;
            double* r1 = r0 + h;
            double* i1 = i0 + h;
            for (size_t k = 0; k < h; ++k)
            {
                const double wr = c[k];
                const double wi = sineSign * s[k];
                const double tr = wr * r1[k] - wi * i1[k];
                const double ti = wr * i1[k] + wi * r1[k];
                r1[k] = r0[k] - tr;
                i1[k] = i0[k] - ti;
                r0[k] += tr;
                i0[k] += ti;
            }
        }
    }
}
} // namespace txdsp
