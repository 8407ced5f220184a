#include "LinearPhaseSplit.h"

#include <algorithm>
#include <cmath>

namespace txdsp
{
namespace
{
constexpr int B = SplitBank::blockSize;
constexpr int bins = SplitBank::bins;
constexpr double pi = 3.141592653589793;

inline double weightAt (double pos, int i) noexcept { return std::max (0.0, 1.0 - std::abs (pos - (double) i)); }

// acc += x * k over the bins of one partition (complex, split arrays). The arrays never
// overlap, which lets the compiler vectorise the loop.
inline void multiplyAdd (const double* __restrict xr, const double* __restrict xi, const double* __restrict kr,
                         const double* __restrict ki, double* __restrict ar, double* __restrict ai) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        ar[k] += xr[k] * kr[k] - xi[k] * ki[k];
        ai[k] += xr[k] * ki[k] + xi[k] * kr[k];
    }
}
} // namespace

bool LinearPhaseSplit::prepare (const SplitBank& bank, float startPosition)
{
    tables = bank.getTables();
    if (tables == nullptr)
        return false;

    fft256.prepare (B);
    fft512.prepare (2 * B);
    twiddleRe.resize (bins);
    twiddleIm.resize (bins);
    for (int k = 0; k < bins; ++k)
    {
        twiddleRe[(size_t) k] = std::cos (-2.0 * pi * k / (2.0 * B));
        twiddleIm[(size_t) k] = (k == 0 || k == B) ? 0.0 : std::sin (-2.0 * pi * k / (2.0 * B));
    }

    partitions = tables->partitions;
    const auto spectrumSize = (size_t) (partitions * bins);
    for (auto* v : { &fdlRe, &fdlIm, &blendLowRe, &blendLowIm, &blendHighRe, &blendHighIm })
        v->assign (spectrumSize, 0.0);
    for (auto& a : acc)
        for (auto* v : { &a.lowRe, &a.lowIm, &a.highRe, &a.highIm })
            v->assign (bins, 0.0);
    for (int i = 0; i < 3; ++i)
    {
        kernelTailLow[i].assign (B, 0.0);
        kernelTailHigh[i].assign (B, 0.0);
    }
    workRe.assign (2 * B, 0.0);
    workIm.assign (2 * B, 0.0);
    tailLow.assign (B, 0.0);
    tailHigh.assign (B, 0.0);
    history.assign (2 * B, 0.0f);
    directLowMix.assign (B, 0.0f);
    directHighMix.assign (B, 0.0f);
    blendPos = -1.0f;

    target = position = safeBankPosition (startPosition);
    clear();
    return true;
}

void LinearPhaseSplit::clear() noexcept
{
    if (tables == nullptr)
        return;
    std::fill (fdlRe.begin(), fdlRe.end(), 0.0);
    std::fill (fdlIm.begin(), fdlIm.end(), 0.0);
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (tailLow.begin(), tailLow.end(), 0.0);
    std::fill (tailHigh.begin(), tailHigh.end(), 0.0);
    blockPos = 0;
    fdlHead = 0;
    planNextBlock();
}

void LinearPhaseSplit::planNextBlock() noexcept
{
    if (tables == nullptr)
        return;

    from = position;
    const float step = std::clamp (target - position, -0.25f, 0.25f);
    to = position + step;
    position = to;

    first = std::max (0, (int) std::floor (std::min (from, to)));
    last = std::min ({ (int) std::ceil (std::max (from, to)), first + 2, SplitBank::kernelCount - 1 });
    crossfading = (to != from);
    if (crossfading)
        return;

    // Steady block: the interpolated first-partition taps, and the interpolated spectra when
    // the position lies between two kernels (kept until the position changes).
    std::fill (directLowMix.begin(), directLowMix.end(), 0.0f);
    std::fill (directHighMix.begin(), directHighMix.end(), 0.0f);
    for (int i = first; i <= last; ++i)
    {
        const auto w = (float) weightAt (from, i);
        const auto& dl = tables->directLow[(size_t) i];
        const auto& dh = tables->directHigh[(size_t) i];
        for (int j = 0; j < B; ++j)
        {
            directLowMix[(size_t) j] += w * dl[(size_t) j];
            directHighMix[(size_t) j] += w * dh[(size_t) j];
        }
    }

    if (first != last && from != blendPos)
    {
        blendPos = from;
        std::fill (blendLowRe.begin(), blendLowRe.end(), 0.0);
        std::fill (blendLowIm.begin(), blendLowIm.end(), 0.0);
        std::fill (blendHighRe.begin(), blendHighRe.end(), 0.0);
        std::fill (blendHighIm.begin(), blendHighIm.end(), 0.0);
        const auto size = blendLowRe.size();
        for (int i = first; i <= last; ++i)
        {
            const double w = weightAt (from, i);
            const auto& s = tables->spectra[(size_t) i];
            for (size_t j = 0; j < size; ++j)
            {
                blendLowRe[j] += w * s.lowRe[j];
                blendLowIm[j] += w * s.lowIm[j];
                blendHighRe[j] += w * s.highRe[j];
                blendHighIm[j] += w * s.highIm[j];
            }
        }
    }
}

void LinearPhaseSplit::accumulate (const double* lowRe, const double* lowIm, const double* highRe,
                                   const double* highIm, Acc& into) const noexcept
{
    double* aLr = into.lowRe.data();
    double* aLi = into.lowIm.data();
    double* aHr = into.highRe.data();
    double* aHi = into.highIm.data();
    std::fill (aLr, aLr + bins, 0.0);
    std::fill (aLi, aLi + bins, 0.0);
    std::fill (aHr, aHr + bins, 0.0);
    std::fill (aHi, aHi + bins, 0.0);

    for (int64_t q = 0; q < partitions; ++q)
    {
        const auto slot = (size_t) (((fdlHead + q) % partitions) * bins);
        const auto part = (size_t) (q * bins);
        multiplyAdd (fdlRe.data() + slot, fdlIm.data() + slot, lowRe + part, lowIm + part, aLr, aLi);
        multiplyAdd (fdlRe.data() + slot, fdlIm.data() + slot, highRe + part, highIm + part, aHr, aHi);
    }
}

void LinearPhaseSplit::inverse (const Acc& a, double* low, double* high) noexcept
{
    // Z = L + iH: both outputs are real, so one inverse transform gives both.
    double* re = workRe.data();
    double* im = workIm.data();
    for (int k = 0; k < bins; ++k)
    {
        re[k] = a.lowRe[(size_t) k] - a.highIm[(size_t) k];
        im[k] = a.lowIm[(size_t) k] + a.highRe[(size_t) k];
    }
    for (int k = 1; k < B; ++k)
    {
        re[2 * B - k] = a.lowRe[(size_t) k] + a.highIm[(size_t) k];
        im[2 * B - k] = a.highRe[(size_t) k] - a.lowIm[(size_t) k];
    }
    fft512.inverse (re, im);
    constexpr double scale = 1.0 / (2.0 * B);
    for (int j = 0; j < B; ++j)
    {
        low[j] = re[B + j] * scale;
        high[j] = im[B + j] * scale;
    }
}

void LinearPhaseSplit::blockStep() noexcept
{
    fdlHead = (fdlHead + partitions - 1) % partitions;

    // Spectrum of the last 512 inputs: a 256-point complex transform of the even and odd
    // samples, then separated into the 257 bins of the 512-point real transform.
    double* zr = workRe.data();
    double* zi = workIm.data();
    for (int m = 0; m < B; ++m)
    {
        zr[m] = history[(size_t) (2 * m)];
        zi[m] = history[(size_t) (2 * m + 1)];
    }
    fft256.forward (zr, zi);
    double* xr = fdlRe.data() + fdlHead * bins;
    double* xi = fdlIm.data() + fdlHead * bins;
    for (int k = 0; k < bins; ++k)
    {
        const int a = k % B;
        const int b = (B - k) % B;
        // even part E = (Z(k) + conj Z(B - k)) / 2, odd part O = (Z(k) - conj Z(B - k)) / 2i
        const double er = 0.5 * (zr[a] + zr[b]);
        const double ei = 0.5 * (zi[a] - zi[b]);
        const double orr = 0.5 * (zi[a] + zi[b]);
        const double oi = -0.5 * (zr[a] - zr[b]);
        const double wr = twiddleRe[(size_t) k];
        const double wi = twiddleIm[(size_t) k];
        xr[k] = er + wr * orr - wi * oi;
        xi[k] = (k == 0 || k == B) ? 0.0 : ei + wr * oi + wi * orr;
    }

    planNextBlock();

    if (crossfading)
    {
        const int count = last - first + 1;
        for (int i = 0; i < count; ++i)
        {
            const auto& s = tables->spectra[(size_t) (first + i)];
            accumulate (s.lowRe.data(), s.lowIm.data(), s.highRe.data(), s.highIm.data(), acc[i]);
            inverse (acc[i], kernelTailLow[i].data(), kernelTailHigh[i].data());
        }
        for (int n = 0; n < B; ++n)
        {
            const double pos = (double) (n + 1) * (double) (to - from) / B + (double) from;
            double l = 0.0, h = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const double w = weightAt (pos, first + i);
                l += w * kernelTailLow[i][(size_t) n];
                h += w * kernelTailHigh[i][(size_t) n];
            }
            tailLow[(size_t) n] = l;
            tailHigh[(size_t) n] = h;
        }
    }
    else
    {
        if (first == last)
        {
            const auto& s = tables->spectra[(size_t) first];
            accumulate (s.lowRe.data(), s.lowIm.data(), s.highRe.data(), s.highIm.data(), acc[0]);
        }
        else
        {
            accumulate (blendLowRe.data(), blendLowIm.data(), blendHighRe.data(), blendHighIm.data(), acc[0]);
        }
        inverse (acc[0], tailLow.data(), tailHigh.data());
    }

    std::copy (history.begin() + B, history.end(), history.begin());
}
} // namespace txdsp
