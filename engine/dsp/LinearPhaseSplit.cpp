#include "LinearPhaseSplit.h"

#include "Simd.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace txdsp
{
namespace
{
constexpr int B = SplitBank::blockSize;
constexpr int bins = SplitBank::bins;
constexpr double pi = 3.141592653589793;

inline double weightAt (double pos, int i) noexcept { return std::max (0.0, 1.0 - std::abs (pos - (double) i)); }

// low += x * kLow and high += x * kHigh over the bins of one partition (complex, split
// arrays), x read once for both. The arrays never overlap, which lets the compiler vectorise.
inline void multiplyAddBody (const float* __restrict xr, const float* __restrict xi, const float* __restrict lr,
                             const float* __restrict li, const float* __restrict hr, const float* __restrict hi,
                             float* __restrict alr, float* __restrict ali, float* __restrict ahr, float* __restrict ahi) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        alr[k] += xr[k] * lr[k] - xi[k] * li[k];
        ali[k] += xr[k] * li[k] + xi[k] * lr[k];
        ahr[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ahi[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}

void multiplyAddPlain (const float* xr, const float* xi, const float* lr, const float* li, const float* hr,
                       const float* hi, int count, float* alr, float* ali, float* ahr, float* ahi) noexcept
{
    for (int j = 0; j < count; ++j, xr += bins, xi += bins, lr += bins, li += bins, hr += bins, hi += bins)
        multiplyAddBody (xr, xi, lr, li, hr, hi, alr, ali, ahr, ahi);
}

void dotPlain (const float* a, const float* b, const float* h, float& sumA, float& sumB) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
    for (int j = 0; j < B; j += 8)
    {
        const __m128 h0 = _mm_loadu_ps (h + j), h1 = _mm_loadu_ps (h + j + 4);
        a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_loadu_ps (a + j), h0));
        a1 = _mm_add_ps (a1, _mm_mul_ps (_mm_loadu_ps (a + j + 4), h1));
        b0 = _mm_add_ps (b0, _mm_mul_ps (_mm_loadu_ps (b + j), h0));
        b1 = _mm_add_ps (b1, _mm_mul_ps (_mm_loadu_ps (b + j + 4), h1));
    }
    alignas (16) float pa[4], pb[4];
    _mm_store_ps (pa, _mm_add_ps (a0, a1));
    _mm_store_ps (pb, _mm_add_ps (b0, b1));
    sumA = (pa[0] + pa[1]) + (pa[2] + pa[3]);
    sumB = (pb[0] + pb[1]) + (pb[2] + pb[3]);
#else
    constexpr int lanes = 8;
    float pa[lanes] = {}, pb[lanes] = {};
    for (int j = 0; j < B; j += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            pa[k] += a[j + k] * h[j + k];
            pb[k] += b[j + k] * h[j + k];
        }
    sumA = ((pa[0] + pa[4]) + (pa[1] + pa[5])) + ((pa[2] + pa[6]) + (pa[3] + pa[7]));
    sumB = ((pb[0] + pb[4]) + (pb[1] + pb[5])) + ((pb[2] + pb[6]) + (pb[3] + pb[7]));
#endif
}

#if TX_HAS_AVX2_FORM
// The run of partitions is taken eight bins at a time with the accumulators in registers, every
// product a fused multiply-add in partition order, so that each bin's sum is the same however
// the partitions are divided into runs.
TX_AVX2_TARGET void multiplyAddAvx2 (const float* xr, const float* xi, const float* lr, const float* li, const float* hr,
                                     const float* hi, int count, float* alr, float* ali, float* ahr, float* ahi) noexcept
{
    for (int k = 0; k < B; k += 8)
    {
        __m256 sLr = _mm256_loadu_ps (alr + k), sLi = _mm256_loadu_ps (ali + k);
        __m256 sHr = _mm256_loadu_ps (ahr + k), sHi = _mm256_loadu_ps (ahi + k);
        for (int j = 0; j < count; ++j)
        {
            const auto o = (size_t) (j * bins + k);
            const __m256 x0 = _mm256_loadu_ps (xr + o), x1 = _mm256_loadu_ps (xi + o);
            const __m256 l0 = _mm256_loadu_ps (lr + o), l1 = _mm256_loadu_ps (li + o);
            const __m256 h0 = _mm256_loadu_ps (hr + o), h1 = _mm256_loadu_ps (hi + o);
            sLr = _mm256_fnmadd_ps (x1, l1, _mm256_fmadd_ps (x0, l0, sLr));
            sLi = _mm256_fmadd_ps (x1, l0, _mm256_fmadd_ps (x0, l1, sLi));
            sHr = _mm256_fnmadd_ps (x1, h1, _mm256_fmadd_ps (x0, h0, sHr));
            sHi = _mm256_fmadd_ps (x1, h0, _mm256_fmadd_ps (x0, h1, sHi));
        }
        _mm256_storeu_ps (alr + k, sLr);
        _mm256_storeu_ps (ali + k, sLi);
        _mm256_storeu_ps (ahr + k, sHr);
        _mm256_storeu_ps (ahi + k, sHi);
    }
    for (int j = 0; j < count; ++j) // bin 256
    {
        const auto o = (size_t) (j * bins + B);
        alr[B] = std::fma (-xi[o], li[o], std::fma (xr[o], lr[o], alr[B]));
        ali[B] = std::fma (xi[o], lr[o], std::fma (xr[o], li[o], ali[B]));
        ahr[B] = std::fma (-xi[o], hi[o], std::fma (xr[o], hr[o], ahr[B]));
        ahi[B] = std::fma (xi[o], hr[o], std::fma (xr[o], hi[o], ahi[B]));
    }
}

// Eight partial sums per kernel in four registers, so that the multiply-adds do not wait for
// each other.
TX_AVX2_TARGET inline float sumOf (__m256 a, __m256 b, __m256 c, __m256 d) noexcept
{
    const __m256 s = _mm256_add_ps (_mm256_add_ps (a, b), _mm256_add_ps (c, d));
    const __m128 q = _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
    alignas (16) float p[4];
    _mm_store_ps (p, q);
    return (p[0] + p[1]) + (p[2] + p[3]);
}

TX_AVX2_TARGET void dotAvx2 (const float* a, const float* b, const float* h, float& sumA, float& sumB) noexcept
{
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (int j = 0; j < B; j += 32)
    {
        const __m256 h0 = _mm256_loadu_ps (h + j), h1 = _mm256_loadu_ps (h + j + 8);
        const __m256 h2 = _mm256_loadu_ps (h + j + 16), h3 = _mm256_loadu_ps (h + j + 24);
        a0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + j), h0, a0);
        a1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + j + 8), h1, a1);
        a2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + j + 16), h2, a2);
        a3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + j + 24), h3, a3);
        b0 = _mm256_fmadd_ps (_mm256_loadu_ps (b + j), h0, b0);
        b1 = _mm256_fmadd_ps (_mm256_loadu_ps (b + j + 8), h1, b1);
        b2 = _mm256_fmadd_ps (_mm256_loadu_ps (b + j + 16), h2, b2);
        b3 = _mm256_fmadd_ps (_mm256_loadu_ps (b + j + 24), h3, b3);
    }
    sumA = sumOf (a0, a1, a2, a3);
    sumB = sumOf (b0, b1, b2, b3);
}
#endif
} // namespace

bool LinearPhaseSplit::prepare (const SplitBank& bank, float startPosition, int blockPhase, int spreadSamples)
{
    tables = bank.getTables();
    if (tables == nullptr)
        return false;

    dot = dotPlain;
    multiplyAdd = multiplyAddPlain;
#if TX_HAS_AVX2_FORM
    if (hasAvx2())
    {
        dot = dotAvx2;
        multiplyAdd = multiplyAddAvx2;
    }
#endif

    fft256.prepare (B);
    fft512.prepare (2 * B);
    twiddleRe.resize (bins);
    twiddleIm.resize (bins);
    for (int k = 0; k < bins; ++k)
    {
        twiddleRe[(size_t) k] = (float) std::cos (-2.0 * pi * k / (2.0 * B));
        twiddleIm[(size_t) k] = (k == 0 || k == B) ? 0.0f : (float) std::sin (-2.0 * pi * k / (2.0 * B));
    }

    partitions = tables->partitions;
    const auto spectrumSize = (size_t) (partitions * bins);
    for (auto* v : { &fdlRe, &fdlIm, &blendLowRe, &blendLowIm, &blendHighRe, &blendHighIm })
        v->assign (spectrumSize, 0.0f);
    for (auto& a : acc)
        for (auto* v : { &a.lowRe, &a.lowIm, &a.highRe, &a.highIm })
            v->assign (bins, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        kernelTailLow[i].assign (B, 0.0);
        kernelTailHigh[i].assign (B, 0.0);
    }
    workRe.assign (2 * B, 0.0f);
    workIm.assign (2 * B, 0.0f);
    tailLow.assign (B, 0.0);
    tailHigh.assign (B, 0.0);
    history.assign (2 * B, 0.0f);
    directLowMix.assign (B, 0.0f);
    directHighMix.assign (B, 0.0f);
    blendPos = -1.0f;
    blending = false;

    // Every partition is done by the end of the block: after sample n, P (n + 1) / spread of them.
    const int64_t spread = std::clamp (spreadSamples, 1, B);
    partitionsDue.resize (B);
    for (int64_t n = 0; n < B; ++n)
        partitionsDue[(size_t) n] = std::min (partitions, partitions * (n + 1) / spread);

    firstBlockPos = std::clamp (blockPhase, 0, B - 1);
    target = position = safeBankPosition (startPosition);
    clear();
    return true;
}

void LinearPhaseSplit::clear() noexcept
{
    if (tables == nullptr)
        return;
    std::fill (fdlRe.begin(), fdlRe.end(), 0.0f);
    std::fill (fdlIm.begin(), fdlIm.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (tailLow.begin(), tailLow.end(), 0.0);
    std::fill (tailHigh.begin(), tailHigh.end(), 0.0);
    // A later block phase makes the first block shorter; the signal before it is silence.
    blockPos = firstBlockPos;
    fdlHead = 0;
    if (blending) // interrupted: the interpolated spectra are incomplete
        blendPos = -1.0f;

    // The first block stays where the split is (its result is silence anyway); the next one
    // moves toward the target.
    next = Plan { position, position, 0, 0, false };
    next.first = std::max (0, (int) std::floor (position));
    next.last = std::min ((int) std::ceil (position), SplitBank::kernelCount - 1);
    beginPlannedBlock();
    planNextBlock();
}

void LinearPhaseSplit::planNextBlock() noexcept
{
    next.from = position;
    const float step = std::clamp (target - position, -0.25f, 0.25f);
    next.to = position + step;
    position = next.to;

    next.first = std::max (0, (int) std::floor (std::min (next.from, next.to)));
    next.last = std::min ({ (int) std::ceil (std::max (next.from, next.to)), next.first + 2, SplitBank::kernelCount - 1 });
    next.crossfading = (next.to != next.from);

    // A steady block between two kernels uses their interpolated spectra, made anew (partition
    // by partition, with the rest of the work) when the position has changed.
    blending = ! next.crossfading && next.first != next.last && next.from != blendPos;
    if (blending)
        blendPos = next.from;
    partitionsDone = 0;
}

void LinearPhaseSplit::beginPlannedBlock() noexcept
{
    current = next;
    if (current.crossfading)
        return;

    // Steady block: the interpolated first-partition taps.
    std::fill (directLowMix.begin(), directLowMix.end(), 0.0f);
    std::fill (directHighMix.begin(), directHighMix.end(), 0.0f);
    for (int i = current.first; i <= current.last; ++i)
    {
        const auto w = (float) weightAt (current.from, i);
        const auto& dl = tables->directLow[(size_t) i];
        const auto& dh = tables->directHigh[(size_t) i];
        for (int j = 0; j < B; ++j)
        {
            directLowMix[(size_t) j] += w * dl[(size_t) j];
            directHighMix[(size_t) j] += w * dh[(size_t) j];
        }
    }
}

LinearPhaseSplit::Source LinearPhaseSplit::nextSource (int i) const noexcept
{
    if (! next.crossfading && next.first != next.last)
        return { blendLowRe.data(), blendLowIm.data(), blendHighRe.data(), blendHighIm.data() };
    const auto& s = tables->spectra[(size_t) (next.first + i)];
    return { s.lowRe.data(), s.lowIm.data(), s.highRe.data(), s.highIm.data() };
}

void LinearPhaseSplit::blendStep (int64_t q) noexcept
{
    const auto part = (size_t) (q * bins);
    std::fill_n (blendLowRe.begin() + (ptrdiff_t) part, bins, 0.0f);
    std::fill_n (blendLowIm.begin() + (ptrdiff_t) part, bins, 0.0f);
    std::fill_n (blendHighRe.begin() + (ptrdiff_t) part, bins, 0.0f);
    std::fill_n (blendHighIm.begin() + (ptrdiff_t) part, bins, 0.0f);
    for (int i = next.first; i <= next.last; ++i)
    {
        const auto w = (float) weightAt (next.from, i);
        const auto& s = tables->spectra[(size_t) i];
        for (size_t j = part; j < part + bins; ++j)
        {
            blendLowRe[j] += w * s.lowRe[j];
            blendLowIm[j] += w * s.lowIm[j];
            blendHighRe[j] += w * s.highRe[j];
            blendHighIm[j] += w * s.highIm[j];
        }
    }
}

void LinearPhaseSplit::spreadWork (int64_t due) noexcept
{
    if (partitionsDone >= due)
        return;
    const int count = nextAccumulators();
    if (partitionsDone == 0)
        for (int i = 0; i < count; ++i)
            for (auto* v : { &acc[i].lowRe, &acc[i].lowIm, &acc[i].highRe, &acc[i].highIm })
                std::fill (v->begin(), v->end(), 0.0f);
    if (blending)
        for (int64_t q = partitionsDone; q < due; ++q)
            blendStep (q);

    // Partition 0 needs the newest input spectrum and waits for the block boundary; partition q
    // meets the input q blocks older, which at the next boundary will be slot fdlHead - 1 + q.
    // The partitions due are taken in runs of consecutive slots (the delay line wraps once at most).
    int64_t q = std::max<int64_t> (partitionsDone, 1);
    while (q < due)
    {
        const int64_t slot = (fdlHead + q - 1) % partitions;
        const int64_t run = std::min (due - q, partitions - slot);
        const auto at = (size_t) (slot * bins);
        const auto part = (size_t) (q * bins);
        for (int i = 0; i < count; ++i)
        {
            const auto src = nextSource (i);
            auto& a = acc[i];
            multiplyAdd (fdlRe.data() + at, fdlIm.data() + at, src.lowRe + part, src.lowIm + part, src.highRe + part,
                         src.highIm + part, (int) run, a.lowRe.data(), a.lowIm.data(), a.highRe.data(), a.highIm.data());
        }
        q += run;
    }
    partitionsDone = due;
}

void LinearPhaseSplit::inverse (const Acc& a, double* low, double* high) noexcept
{
    // Z = L + iH: both outputs are real, so one inverse transform gives both.
    float* re = workRe.data();
    float* im = workIm.data();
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
    constexpr float scale = 1.0f / (2.0f * B);
    for (int j = 0; j < B; ++j)
    {
        low[j] = re[B + j] * scale;
        high[j] = im[B + j] * scale;
    }
}

void LinearPhaseSplit::blockStep() noexcept
{
    spreadWork (partitions); // already done unless the block ended early
    fdlHead = (fdlHead + partitions - 1) % partitions;

    // Spectrum of the last 512 inputs: a 256-point complex transform of the even and odd
    // samples, then separated into the 257 bins of the 512-point real transform.
    float* zr = workRe.data();
    float* zi = workIm.data();
    for (int m = 0; m < B; ++m)
    {
        zr[m] = history[(size_t) (2 * m)];
        zi[m] = history[(size_t) (2 * m + 1)];
    }
    fft256.forward (zr, zi);
    float* xr = fdlRe.data() + fdlHead * bins;
    float* xi = fdlIm.data() + fdlHead * bins;
    for (int k = 0; k < bins; ++k)
    {
        const int a = k % B;
        const int b = (B - k) % B;
        // even part E = (Z(k) + conj Z(B - k)) / 2, odd part O = (Z(k) - conj Z(B - k)) / 2i
        const float er = 0.5f * (zr[a] + zr[b]);
        const float ei = 0.5f * (zi[a] - zi[b]);
        const float orr = 0.5f * (zi[a] + zi[b]);
        const float oi = -0.5f * (zr[a] - zr[b]);
        const float wr = twiddleRe[(size_t) k];
        const float wi = twiddleIm[(size_t) k];
        xr[k] = er + wr * orr - wi * oi;
        xi[k] = (k == 0 || k == B) ? 0.0f : ei + wr * oi + wi * orr;
    }

    // Partition 0 meets the newest spectrum; then the planned block begins with its tails.
    const int count = nextAccumulators();
    for (int i = 0; i < count; ++i)
    {
        const auto src = nextSource (i);
        auto& a = acc[i];
        multiplyAdd (xr, xi, src.lowRe, src.lowIm, src.highRe, src.highIm, 1, a.lowRe.data(), a.lowIm.data(),
                     a.highRe.data(), a.highIm.data());
    }
    beginPlannedBlock();

    if (current.crossfading)
    {
        for (int i = 0; i < count; ++i)
            inverse (acc[i], kernelTailLow[i].data(), kernelTailHigh[i].data());
        for (int n = 0; n < B; ++n)
        {
            const double pos = (double) (n + 1) * (double) (current.to - current.from) / B + (double) current.from;
            double l = 0.0, h = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const double w = weightAt (pos, current.first + i);
                l += w * kernelTailLow[i][(size_t) n];
                h += w * kernelTailHigh[i][(size_t) n];
            }
            tailLow[(size_t) n] = l;
            tailHigh[(size_t) n] = h;
        }
    }
    else
    {
        inverse (acc[0], tailLow.data(), tailHigh.data());
    }

    planNextBlock();
    std::copy (history.begin() + B, history.end(), history.begin());
}
} // namespace txdsp
