#include "SignalTools.h"
#include "support/AllocationCounter.h"

#include "engine/dsp/LinearPhaseSplit.h"
#include "engine/dsp/SplitBank.h"
#include "engine/dsp/SplitFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace signaltools;

namespace
{
// y[t] = sum over i of kernel[i] x[t - i], in double.
std::vector<double> convolve (const std::vector<double>& kernel, const std::vector<float>& x)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
    {
        const size_t n = std::min (kernel.size(), t + 1);
        double s = 0.0;
        for (size_t i = 0; i < n; ++i)
            s += kernel[i] * (double) x[t - i];
        y[t] = s;
    }
    return y;
}

struct Kernels
{
    std::vector<double> low, high;
};

Kernels kernelsFor (double rate, int k)
{
    Kernels kern;
    EXPECT_TRUE (txdsp::SplitBank::designKernel (rate, k, kern.low, kern.high));
    return kern;
}

struct Output
{
    std::vector<float> low, high;
};

Output run (txdsp::LinearPhaseSplit& s, const std::vector<float>& x)
{
    Output out { std::vector<float> (x.size()), std::vector<float> (x.size()) };
    for (size_t t = 0; t < x.size(); ++t)
    {
        const auto b = s.process (x[t]);
        out.low[t] = b.low;
        out.high[t] = b.high;
    }
    return out;
}

// Float precision for a sum of about 256 products of taps with a signal of amplitude 0.5.
constexpr double floatPrecision = 2.0e-6;
} // namespace

TEST (SplitBank, KernelCentreAndPartitionsFollowTheRate)
{
    const struct
    {
        double rate;
        int64_t half;
    } rows[] = { { 44100.0, 4704 }, { 48000.0, 5120 }, { 88200.0, 9408 }, { 96000.0, 10240 }, { 192000.0, 20480 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        EXPECT_EQ (txdsp::SplitBank::halfFor (r.rate), r.half);
        EXPECT_EQ (r.half % 8, 0);
    }
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (48000.0));
    const auto& t = *bank.getTables();
    EXPECT_EQ (t.half, 5120);
    EXPECT_EQ (t.partitions, 40);
    // The partitions after the first 256 taps reach the kernel's last tap.
    EXPECT_GE (256 * (t.partitions + 1) - 1, 2 * t.half);
    EXPECT_EQ (t.spectra.size(), 13u);
    EXPECT_EQ (t.spectra[0].lowRe.size(), (size_t) (40 * 257));

    const double frequencies[] = { 50.0, 56.1, 63.0, 70.7, 79.4, 89.1, 100.0, 112.2, 126.0, 141.4, 158.7, 178.2, 200.0 };
    for (int k = 0; k < 13; ++k)
        EXPECT_NEAR (txdsp::SplitBank::kernelFrequency (k), frequencies[k], 0.06) << k;
}

TEST (SplitBank, UnusableRatesGiveNoTables)
{
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 100.0, 1000.0, 1.0e9 })
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (txdsp::SplitBank::halfFor (rate), 0);
        EXPECT_EQ (txdsp::SplitBank::tablesFor (rate), nullptr);
        txdsp::SplitBank bank;
        EXPECT_FALSE (bank.prepare (rate));

        txdsp::LinearPhaseSplit split;
        EXPECT_FALSE (split.prepare (bank, 6.0f));
        EXPECT_EQ (split.latency(), 0);
        const auto b = split.process (0.3f);
        EXPECT_EQ (b.low, 0.0f);
        EXPECT_EQ (b.high, 0.3f);
    }
    // The lowest usable rate has one whole partition.
    EXPECT_GT (txdsp::SplitBank::halfFor (1300.0), 0);
}

TEST (SplitBank, BuiltOncePerRateAndSharedByEveryHolder)
{
    const int before = txdsp::SplitBank::buildCount();
    std::weak_ptr<const txdsp::SplitBank::Tables> watched;
    {
        txdsp::SplitBank a, b;
        ASSERT_TRUE (a.prepare (48000.0));
        ASSERT_TRUE (b.prepare (48000.0));
        EXPECT_EQ (a.getTables(), b.getTables());
        EXPECT_EQ (txdsp::SplitBank::buildCount(), before + 1);

        // Preparing again at the same rate keeps the tables.
        ASSERT_TRUE (a.prepare (48000.0));
        EXPECT_EQ (a.getTables(), b.getTables());
        EXPECT_EQ (txdsp::SplitBank::buildCount(), before + 1);

        // Another rate builds a second set; the first lives on while b holds it.
        watched = b.getTables();
        ASSERT_TRUE (a.prepare (44100.0));
        EXPECT_NE (a.getTables(), b.getTables());
        EXPECT_EQ (txdsp::SplitBank::buildCount(), before + 2);
        EXPECT_FALSE (watched.expired());

        // A splitter keeps the tables it was prepared with.
        txdsp::LinearPhaseSplit split;
        split.prepare (b, 6.0f);
        b.release();
        EXPECT_FALSE (watched.expired());
    }
    // Freed with the last holder; the next holder builds anew.
    EXPECT_TRUE (watched.expired());
    txdsp::SplitBank c;
    ASSERT_TRUE (c.prepare (48000.0));
    EXPECT_EQ (txdsp::SplitBank::buildCount(), before + 3);
}

TEST (SplitBank, ConcurrentPreparationBuildsOnce)
{
    const int before = txdsp::SplitBank::buildCount();
    txdsp::SplitBank banks[4];
    std::vector<std::thread> threads;
    for (auto& bank : banks)
        threads.emplace_back ([&bank] { bank.prepare (32000.0); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (txdsp::SplitBank::buildCount(), before + 1);
    for (auto& bank : banks)
        EXPECT_EQ (bank.getTables(), banks[0].getTables());
}

TEST (SplitBank, KernelsAreLinearPhaseButterworthMagnitudes)
{
    const double rate = 44100.0;
    const auto half = (size_t) txdsp::SplitBank::halfFor (rate);
    const auto kern = kernelsFor (rate, 6); // 100 Hz
    ASSERT_EQ (kern.low.size(), 2 * half + 1);
    for (size_t m = 1; m <= half; ++m)
    {
        ASSERT_NEAR (kern.low[half + m], kern.low[half - m], 1.0e-12) << m;
        ASSERT_NEAR (kern.high[half + m], kern.high[half - m], 1.0e-12) << m;
    }
    // Magnitudes through the kernels: the low kernel is the 8th-order Butterworth low pass, the
    // high kernel its high pass, both -3 dB at the split.
    auto magnitudeDb = [&] (const std::vector<double>& k, double f)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < k.size(); ++i)
        {
            re += k[i] * std::cos (2.0 * pi * f * (double) i / rate);
            im -= k[i] * std::sin (2.0 * pi * f * (double) i / rate);
        }
        return 20.0 * std::log10 (std::hypot (re, im));
    };
    const auto bw = [] (double r) { return -10.0 * std::log10 (1.0 + std::pow (r, 16.0)); };
    EXPECT_NEAR (magnitudeDb (kern.low, 100.0), -3.0103, 0.05);
    EXPECT_NEAR (magnitudeDb (kern.high, 100.0), -3.0103, 0.05);
    EXPECT_NEAR (magnitudeDb (kern.low, 200.0), bw (2.0), 0.5);
    EXPECT_NEAR (magnitudeDb (kern.high, 50.0), bw (2.0), 0.5);
    EXPECT_NEAR (magnitudeDb (kern.low, 30.0), 0.0, 0.01);
    EXPECT_NEAR (magnitudeDb (kern.high, 1000.0), 0.0, 0.01);
}

TEST (LinearPhaseSplit, BandsEqualABruteForceConvolutionWithTheKernels)
{
    const double rate = 44100.0;
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (rate));
    const auto x = noise (2 * 9409 + 1000, 4242u);

    const struct
    {
        const char* name;
        float position;
        int k0;
        double w0;      // weight of kernel k0; kernel k0 + 1 gets the rest
        int blockPhase; // where the first convolution block ends
        int spread;     // samples over which the partition work of a block is spread
    } rows[] = { { "kernel 6 alone (100 Hz)", 6.0f, 6, 1.0, 0, 256 },
                 { "between kernels 6 and 7 (110 Hz)", txdsp::splitBankPosition (110.0), 6, 0.175, 0, 256 },
                 { "kernel 0 (50 Hz)", 0.0f, 0, 1.0, 0, 256 },
                 { "kernel 12 (200 Hz)", 12.0f, 11, 0.0, 0, 256 },
                 { "between kernels 6 and 7, blocks half a block later", txdsp::splitBankPosition (110.0), 6, 0.175, 128, 256 },
                 { "kernel 3, blocks one sample later", 3.0f, 3, 1.0, 1, 256 },
                 { "kernel 6, all partitions at once", 6.0f, 6, 1.0, 0, 1 },
                 { "between kernels 6 and 7, partitions in runs", txdsp::splitBankPosition (110.0), 6, 0.175, 0, 3 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        txdsp::LinearPhaseSplit split;
        ASSERT_TRUE (split.prepare (bank, r.position, r.blockPhase, r.spread));
        EXPECT_EQ (split.latency(), 4704);
        const auto out = run (split, x);

        const auto a = kernelsFor (rate, r.k0);
        const auto b = kernelsFor (rate, r.k0 + 1);
        std::vector<double> low (a.low.size()), high (a.high.size());
        for (size_t i = 0; i < low.size(); ++i)
        {
            low[i] = r.w0 * a.low[i] + (1.0 - r.w0) * b.low[i];
            high[i] = r.w0 * a.high[i] + (1.0 - r.w0) * b.high[i];
        }
        const auto expectLow = convolve (low, x);
        const auto expectHigh = convolve (high, x);
        double worstLow = 0.0, worstHigh = 0.0;
        for (size_t t = 0; t < x.size(); ++t)
        {
            worstLow = std::max (worstLow, std::abs (out.low[t] - expectLow[t]));
            worstHigh = std::max (worstHigh, std::abs (out.high[t] - expectHigh[t]));
        }
        EXPECT_LT (worstLow, floatPrecision);
        EXPECT_LT (worstHigh, floatPrecision);
    }
}

TEST (LinearPhaseSplit, ImpulseAnswersSymmetricallyAboutTheKernelCentre)
{
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (48000.0));
    txdsp::LinearPhaseSplit split;
    ASSERT_TRUE (split.prepare (bank, 6.0f));
    const auto half = (size_t) split.latency();
    std::vector<float> x (2 * half + 600, 0.0f);
    x[0] = 1.0f;
    const auto out = run (split, x);
    for (size_t m = 1; m <= half; ++m)
    {
        ASSERT_NEAR (out.low[half + m], out.low[half - m], 1.0e-7) << m;
        ASSERT_NEAR (out.high[half + m], out.high[half - m], 1.0e-7) << m;
    }
    // The largest value of each band is at the centre; nothing comes after the kernel.
    for (size_t t = 0; t < out.low.size(); ++t)
        if (t != half)
        {
            ASSERT_LT (std::abs (out.low[t]), out.low[half]) << t;
            ASSERT_LT (std::abs (out.high[t]), out.high[half]) << t;
        }
    for (size_t t = 2 * half + 1; t < out.low.size(); ++t)
    {
        ASSERT_LT (std::abs (out.low[t]), 1.0e-7f) << t;
        ASSERT_LT (std::abs (out.high[t]), 1.0e-7f) << t;
    }
}

TEST (LinearPhaseSplit, BandsAddUpToTheDelayedInputAwayFromTheSplit)
{
    // The two magnitudes are not complementary: around the split their sum rises to +3 dB.
    // Away from it the sum is the input delayed by exactly the kernel centre.
    const double rate = 48000.0;
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (rate));
    const struct
    {
        double frequency;
        double sumGain;
        double tolerance;
    } rows[] = { { 20.0, 1.0, 1.0e-3 }, { 1000.0, 1.0, 1.0e-4 }, { 5000.0, 1.0, 1.0e-4 }, { 100.0, std::sqrt (2.0), 0.01 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.frequency);
        txdsp::LinearPhaseSplit split;
        split.prepare (bank, 6.0f);
        const size_t half = (size_t) split.latency();
        const auto x = sine (r.frequency, rate, 2 * half + 2 * 48000, 0.5);
        const auto out = run (split, x);
        std::vector<float> sum (x.size());
        for (size_t t = 0; t < x.size(); ++t)
            sum[t] = out.low[t] + out.high[t];
        const auto fit = fitSine (sum, r.frequency, rate, 2 * half + 1, 91200); // whole periods
        EXPECT_NEAR (fit.amplitude / 0.5, r.sumGain, r.tolerance);
        if (r.sumGain == 1.0)
        {
            double worst = 0.0;
            for (size_t t = 2 * half + 1; t < x.size(); ++t)
                worst = std::max (worst, (double) std::abs (sum[t] - x[t - half]));
            EXPECT_LT (worst, 0.5 * r.tolerance + 1.0e-5);
        }
    }
}

TEST (LinearPhaseSplit, GlideCrossfadesTheKernelOutputsSampleBySample)
{
    // While the position moves from 6 to 7 (a quarter step per block), each output sample is
    // the mix of the two kernels' convolutions with the weights of its position.
    const double rate = 44100.0;
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (rate));
    txdsp::LinearPhaseSplit split;
    ASSERT_TRUE (split.prepare (bank, 6.0f));
    const auto x = noise (11 * 256 + 9409, 77u);
    const size_t start = 9409 / 256 * 256 + 256; // target set at a block boundary
    Output out { std::vector<float> (x.size()), std::vector<float> (x.size()) };
    for (size_t t = 0; t < x.size(); ++t)
    {
        if (t == start)
            split.setTarget (7.0f);
        const auto b = split.process (x[t]);
        out.low[t] = b.low;
        out.high[t] = b.high;
    }
    EXPECT_EQ (split.getPosition(), 7.0f);

    const auto k6 = kernelsFor (rate, 6), k7 = kernelsFor (rate, 7);
    const auto low6 = convolve (k6.low, x), low7 = convolve (k7.low, x);
    const auto high6 = convolve (k6.high, x), high7 = convolve (k7.high, x);
    double worst = 0.0;
    for (size_t t = start - 256; t < x.size(); ++t)
    {
        // A block's kernels are chosen when the block before it begins, so the second block
        // after the one in which the target was set starts the glide.
        const double blocks = std::clamp (((double) t - (double) (start + 512) + 1.0) / 256.0, 0.0, 4.0);
        const double w7 = 0.25 * blocks;
        const double expectLow = (1.0 - w7) * low6[t] + w7 * low7[t];
        const double expectHigh = (1.0 - w7) * high6[t] + w7 * high7[t];
        worst = std::max ({ worst, std::abs (out.low[t] - expectLow), std::abs (out.high[t] - expectHigh) });
    }
    EXPECT_LT (worst, floatPrecision);
}

TEST (LinearPhaseSplit, SpreadingThePartitionWorkLeavesTheOutputAlone)
{
    // However the partition work of a block is spread over the block before it (all of it at
    // the block's first sample, or a few partitions every sample), every sum is taken in the same
    // order, so the bands are the same to the last bit: through steady kernels, interpolated
    // ones, glides with two and three kernels, and a clear in the middle of a block.
    const double rate = 44100.0;
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (rate));
    const auto x = noise (80 * 256, 31u);

    auto runWith = [&] (int spread)
    {
        txdsp::LinearPhaseSplit split;
        EXPECT_TRUE (split.prepare (bank, 6.0f, 0, spread));
        Output out { std::vector<float> (x.size()), std::vector<float> (x.size()) };
        for (size_t t = 0; t < x.size(); ++t)
        {
            if (t == 0)
                split.setTarget (6.5f); // steady between kernels from the fifth block on
            if (t == 900)
                split.clear(); // while the interpolated spectra for that block are being made,
                               // which then serve for more blocks than there are partitions
            if (t == 7000)
                split.setTarget (6.6f); // glide, then steady between kernels
            if (t == 10100)
                split.setTarget (2.3f); // across several kernels
            if (t == 15000)
                split.clear();
            if (t == 15001)
                split.setTarget (8.9f);
            const auto b = split.process (x[t]);
            out.low[t] = b.low;
            out.high[t] = b.high;
        }
        return out;
    };
    const auto atOnce = runWith (1);
    for (int spread : { 2, 3, 17, 100, 255, 256 })
    {
        SCOPED_TRACE (spread);
        const auto out = runWith (spread);
        EXPECT_EQ (out.low, atOnce.low);
        EXPECT_EQ (out.high, atOnce.high);
    }
}

TEST (LinearPhaseSplit, FullRangeGlideTakesFortyEightBlocks)
{
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (48000.0));
    txdsp::LinearPhaseSplit split;
    ASSERT_TRUE (split.prepare (bank, 0.0f));
    split.setTarget (12.0f);
    for (int block = 1; block <= 48; ++block)
    {
        for (int i = 0; i < 256; ++i)
            split.process (0.0f);
        EXPECT_FLOAT_EQ (split.getPosition(), std::min (12.0f, 0.25f * (float) block)) << block;
    }
    EXPECT_EQ (split.getPosition(), 12.0f);
}

TEST (LinearPhaseSplit, SweepProducesNoStepLargerThanTheSignals)
{
    // A sweep across the whole bank and back, with glides starting anywhere within a block,
    // must not step either band by more than the band itself steps on the same signal at a
    // fixed split (either end of the bank).
    const double rate = 48000.0;
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (rate));
    const size_t length = (size_t) (4.0 * rate);
    std::vector<float> x (length);
    for (size_t t = 0; t < length; ++t)
        x[t] = (float) (0.5 * std::sin (2.0 * pi * 80.0 * (double) t / rate)
                        + 0.25 * std::sin (2.0 * pi * 1000.0 * (double) t / rate));

    struct Steps
    {
        double low = 0.0, high = 0.0;
    };
    auto largestSteps = [&] (bool sweep, float fixedPosition)
    {
        txdsp::LinearPhaseSplit split;
        split.prepare (bank, sweep ? 0.0f : fixedPosition);
        const auto settled = (size_t) (2 * split.latency());
        Steps steps;
        float lastLow = 0.0f, lastHigh = 0.0f;
        for (size_t t = 0; t < length; ++t)
        {
            if (sweep && t % 7000 == 0)
                split.setTarget ((t / 7000) % 2 == 0 ? 12.0f : 0.0f);
            const auto b = split.process (x[t]);
            if (t > settled)
            {
                steps.low = std::max (steps.low, (double) std::abs (b.low - lastLow));
                steps.high = std::max (steps.high, (double) std::abs (b.high - lastHigh));
            }
            lastLow = b.low;
            lastHigh = b.high;
        }
        return steps;
    };
    const auto at0 = largestSteps (false, 0.0f);
    const auto at12 = largestSteps (false, 12.0f);
    const auto swept = largestSteps (true, 0.0f);
    EXPECT_LT (swept.low, 1.2 * std::max (at0.low, at12.low));
    EXPECT_LT (swept.high, 1.2 * std::max (at0.high, at12.high));
}

TEST (LinearPhaseSplit, NonFiniteOrOutOfRangePositionIsMadeSafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float position;
        float expected;
    } rows[] = { { "not a number", nan, 6.0f }, { "plus infinity", inf, 6.0f }, { "minus infinity", -inf, 6.0f },
                 { "above the bank", 1.0e9f, 12.0f }, { "below the bank", -3.0f, 0.0f } };
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (48000.0));
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        txdsp::LinearPhaseSplit split;
        ASSERT_TRUE (split.prepare (bank, r.position));
        EXPECT_EQ (split.getPosition(), r.expected);
        split.setTarget (r.position);
        EXPECT_EQ (split.getTarget(), r.expected);
        for (float v : noise (3000))
        {
            const auto b = split.process (v);
            ASSERT_TRUE (std::isfinite (b.low) && std::isfinite (b.high));
        }
    }
    // A non-finite input sample is taken as silence.
    {
        txdsp::LinearPhaseSplit split;
        ASSERT_TRUE (split.prepare (bank, 6.0f));
        auto x = noise (3 * 5120);
        x[700] = nan;
        x[900] = inf;
        for (float v : x)
        {
            const auto b = split.process (v);
            ASSERT_TRUE (std::isfinite (b.low) && std::isfinite (b.high));
        }
    }
    // Frequencies reach the bank only as safe positions.
    const double nanHz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (txdsp::splitBankPosition (nanHz), 6.0f);
    EXPECT_EQ (txdsp::splitBankPosition (0.0), 0.0f);
    EXPECT_EQ (txdsp::splitBankPosition (-1.0), 0.0f);
    EXPECT_EQ (txdsp::splitBankPosition (1.0e30), 12.0f);
    EXPECT_EQ (txdsp::splitBankPosition (100.0), 6.0f);
    EXPECT_NEAR (txdsp::splitBankPosition (100.0 * std::sqrt (2.0)), 9.0f, 1.0e-5f);
    EXPECT_NEAR (txdsp::splitBankPosition (110.0), 6.825f, 1.0e-3f);
}

TEST (LinearPhaseSplit, ClearReturnsToTheFreshStateAndNothingAllocates)
{
    txdsp::SplitBank bank;
    ASSERT_TRUE (bank.prepare (48000.0));
    txdsp::LinearPhaseSplit split;
    ASSERT_TRUE (split.prepare (bank, 6.0f));
    const auto x = noise (20000, 5u);
    const auto dirt = noise (3333, 6u);
    Output fresh, again;
    {
        testsupport::ScopedAllocationCount allocations;
        fresh.low.reserve (x.size());
        for (float v : x)
            fresh.low.push_back (split.process (v).low);
        split.setTarget (9.5f); // glide and crossfade
        for (float v : dirt)
            split.process (v);
        split.setTarget (6.0f);
        for (int i = 0; i < 40 * 256; ++i)
            split.process (0.25f);
        split.clear();
        again.low.reserve (x.size());
        for (float v : x)
            again.low.push_back (split.process (v).low);
        EXPECT_EQ (allocations.count(), 2); // the two reserve calls
    }
    EXPECT_EQ (fresh.low, again.low);
}
