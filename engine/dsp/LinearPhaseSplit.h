#pragma once

#include "FFT.h"
#include "SplitBank.h"
#include "SplitFrequency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace txdsp
{
// Linear-phase two-band split of one channel: the input convolved with a low and a high kernel
// of the shared SplitBank, delayed by exactly the kernels' centre (`latency()`, `half` samples)
// and nothing more. The first 256 taps are applied directly per sample; the rest by a uniformly
// partitioned overlap-save convolution in 256-sample blocks whose result for a block is ready
// when that block begins, so the partitioning adds no latency.
//
// The work is even over the samples: the partitions 1 and up of the next block's result only
// need spectra that are already known, so they are multiplied in a few at a time while the
// current block runs; only the newest input's transform, partition 0 and the inverse
// transforms are left for the block boundary. For that the next block's kernels are chosen when
// the current one begins. The order of every sum is fixed, so the output does not depend on how
// the work is spread (`spreadSamples`).
//
// The split frequency is a bank position (0 .. 12, 1/6 octave apart). A fractional position
// uses the linear interpolation of its two neighbouring kernels; a change of position glides
// through the bank by at most a quarter step per 256-sample block, and within such a block the
// outputs of the kernels involved are crossfaded sample by sample, so a sweep has no steps.
class LinearPhaseSplit
{
public:
    struct Bands
    {
        float low, high;
    };

    static constexpr int blockSize = SplitBank::blockSize;

    // Sizes everything for the bank's tables and starts at position (clamped to 0 .. 12). The
    // blocks start blockPhase samples (0 .. 255) into the signal, so that splits of several
    // channels can keep their block boundaries apart; the partition work of a block is spread
    // over the first spreadSamples samples (1 .. 256) of the block before it. Returns false, and
    // leaves the split passing everything to the high band without delay, when the bank holds
    // no tables.
    bool prepare (const SplitBank& bank, float position, int blockPhase = 0, int spreadSamples = blockSize);

    bool isPrepared() const noexcept { return tables != nullptr; }

    // Delay of both bands in samples: the kernel centre.
    int latency() const noexcept { return tables != nullptr ? (int) tables->half : 0; }

    // Wanted bank position; clamped to 0 .. 12, a non-finite value taken as 100 Hz's.
    void setTarget (float newTarget) noexcept { target = safeBankPosition (newTarget); }
    float getTarget() const noexcept { return target; }

    // Bank position at the end of the block whose kernels were chosen last (the next block).
    float getPosition() const noexcept { return position; }

    inline Bands process (float x) noexcept
    {
        if (tables == nullptr)
            return { 0.0f, x };
        // A non-finite sample is taken as silence; it would otherwise spread through the
        // spectra and both bands for a whole kernel length.
        if (! std::isfinite (x))
            x = 0.0f;

        const int64_t n = blockPos;
        history[(size_t) (blockSize + n)] = x;
        const float* h = history.data() + n + 1;

        double dl = 0.0, dh = 0.0;
        if (current.crossfading)
        {
            const float pos = current.from + (current.to - current.from) * (float) (n + 1) / (float) blockSize;
            for (int i = current.first; i <= current.last; ++i)
            {
                const double w = std::max (0.0, 1.0 - std::abs ((double) pos - (double) i));
                if (w > 0.0)
                {
                    float sl, sh;
                    dot (tables->directLow[(size_t) i].data(), tables->directHigh[(size_t) i].data(), h, sl, sh);
                    dl += w * sl;
                    dh += w * sh;
                }
            }
        }
        else
        {
            float sl, sh;
            dot (directLowMix.data(), directHighMix.data(), h, sl, sh);
            dl = sl;
            dh = sh;
        }

        const Bands out { (float) (dl + tailLow[(size_t) n]), (float) (dh + tailHigh[(size_t) n]) };
        if (partitionsDone < partitionsDue[(size_t) n])
            spreadWork (partitionsDue[(size_t) n]);
        if (++blockPos == blockSize)
        {
            blockPos = 0;
            blockStep();
        }
        return out;
    }

    // Zeroes the signal state (input history, spectra, tails) and plans the next block.
    void clear() noexcept;

private:
    friend struct LinearPhaseSplitProbe; // the tests' view of the work schedule

    struct Acc
    {
        std::vector<float> lowRe, lowIm, highRe, highIm; // bins 0 .. 256
    };

    // Bank entries and positions of one block.
    struct Plan
    {
        float from = 6.0f, to = 6.0f; // bank positions at the start and end of the block
        int first = 6, last = 6;      // bank entries taking part
        bool crossfading = false;     // from != to
    };

    // Steps of the block step: choose the bank entries and weights of the next block, make the
    // block just planned the current one, and turn accumulated spectra into the 256 tail
    // samples of both bands.
    void planNextBlock() noexcept;
    void beginPlannedBlock() noexcept;
    void inverse (const Acc& acc, double* low, double* high) noexcept;

    // Spectra that the next block's accumulator i multiplies: a bank entry's, or the
    // interpolated ones.
    struct Source
    {
        const float *lowRe, *lowIm, *highRe, *highIm;
    };
    Source nextSource (int i) const noexcept;
    int nextAccumulators() const noexcept { return next.crossfading ? next.last - next.first + 1 : 1; }

    // The partitions of the next block's result up to due: interpolated spectra when they are
    // being made (blendStep, one partition), then (from partition 1 on) the products with the
    // known input spectra.
    void blendStep (int64_t q) noexcept;
    void spreadWork (int64_t due) noexcept;

    // Two 256-tap dot products of reversed taps a and b with the newest 256 inputs h, summed in
    // float in interleaved partial sums; the AVX2 form where the processor has it.
    using Dot = void (*) (const float* a, const float* b, const float* h, float& sumA, float& sumB) noexcept;
    // low += x * kLow and high += x * kHigh (complex, split arrays) over the bins of count
    // consecutive partitions of x and of the kernels (bins apart), summed in partition order.
    using MultiplyAdd = void (*) (const float* xr, const float* xi, const float* lr, const float* li, const float* hr,
                                  const float* hi, int count, float* alr, float* ali, float* ahr, float* ahi) noexcept;

    void blockStep() noexcept;

    std::shared_ptr<const SplitBank::Tables> tables;
    Dot dot = nullptr;
    MultiplyAdd multiplyAdd = nullptr;
    FastFFT fft256, fft512;
    std::vector<float> twiddleRe, twiddleIm; // cos and sin of -2 pi k / 512, k = 0 .. 256
    int64_t partitions = 0;
    int64_t blockPos = 0;
    int64_t firstBlockPos = 0; // where blockPos starts after a clear: the block phase
    int64_t fdlHead = 0;
    float position = 6.0f, target = 6.0f;
    Plan current, next;
    std::vector<float> fdlRe, fdlIm;
    std::vector<float> blendLowRe, blendLowIm, blendHighRe, blendHighIm;
    float blendPos = -1.0f;
    bool blending = false;      // the interpolated spectra are being made for the next block
    int64_t partitionsDone = 0; // partitions of the next block's result done so far
    std::vector<int64_t> partitionsDue; // partitions due once sample n of a block is processed
    Acc acc[3];                 // the next block's accumulators
    std::vector<double> kernelTailLow[3], kernelTailHigh[3];
    std::vector<float> workRe, workIm;
    std::vector<double> tailLow, tailHigh;
    std::vector<float> history;
    std::vector<float> directLowMix, directHighMix;
};
} // namespace txdsp
