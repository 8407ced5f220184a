/*
 * Checks a two-band splitter from three sides: the magnitude of each band against the 8th-order
 * Butterworth formula, the way the split frequency glides, and what happens on bad input. A
 * splitter is prepared with a rate and a split in Hz, then given targets as natural logarithms of
 * Hz. The split moves when glide is called with a number of samples, so the tests call it once
 * before processing each block of that length. Sample and block processing share the same expected
 * results, including the fallback when no usable rate was given.
 */
#include "SignalTools.h"
#include "support/AllocationCounter.h"

#include "engine/dsp/ButterworthSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace signaltools;

namespace
{
// Gain in dB of one band at frequency f, measured on a sine after the filter has settled.
double bandGainDb (double rate, double split, double f, bool lowBand)
{
    // A fresh splitter for each measurement, so no state from an earlier tone leaks into the
    // reading.
    txdsp::ButterworthSplit s;
    s.prepare (rate, split);
    // Half a second of samples, then one second, both scaled with the rate so that the measurement
    // covers the same time at 44100 Hz as at 96000 Hz.
    return gainDb ([&] (float x) { auto b = s.process (x); return lowBand ? b.low : b.high; },
                   f, rate, (size_t) (0.5 * rate), (size_t) rate);
}

// 8th-order Butterworth magnitude in dB at ratio r = f / fc (low pass; the high pass at 1 / r).
double butterworthDb (double r) { return -10.0 * std::log10 (1.0 + std::pow (r, 16.0)); }
} // namespace

TEST (ButterworthSplit, BothBandsAreThreeDecibelsDownAtTheSplit)
{
    const struct
    {
        double rate, split;
    } rows[] = { { 48000.0, 100.0 }, { 48000.0, 50.0 }, { 48000.0, 200.0 }, { 44100.0, 100.0 }, { 96000.0, 150.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " Hz, split " << r.split);
        EXPECT_NEAR (bandGainDb (r.rate, r.split, r.split, true), -3.0103, 0.02);
        EXPECT_NEAR (bandGainDb (r.rate, r.split, r.split, false), -3.0103, 0.02);
    }
}

TEST (ButterworthSplit, BandsFallAtFortyEightDecibelsPerOctave)
{
    const double rate = 48000.0, split = 100.0;
    const struct
    {
        const char* name;
        bool lowBand;
        double ratio; // f / split
    } rows[] = {
        { "low pass one octave up", true, 2.0 },    { "low pass two octaves up", true, 4.0 },
        { "low pass in its pass band", true, 0.25 }, { "high pass one octave down", false, 0.5 },
        { "high pass two octaves down", false, 0.25 }, { "high pass in its pass band", false, 8.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // The high pass mirrors the low pass around the split, so its ratio is inverted before
        // using the same formula. One octave down, 0.5 becomes 2, and 2^16 = 65536 gives about
        // -48.16 dB, the same as the low pass one octave up.
        const double expected = butterworthDb (r.lowBand ? r.ratio : 1.0 / r.ratio);
        EXPECT_NEAR (bandGainDb (rate, split, split * r.ratio, r.lowBand), expected, 0.1);
    }
    // The slope between one and two octaves away: 48 dB per octave.
    EXPECT_NEAR (bandGainDb (rate, split, 200.0, true) - bandGainDb (rate, split, 400.0, true), 48.0, 0.5);
    // The high band is measured one and two octaves below the split, nearer one first, so that the
    // difference comes out positive.
    EXPECT_NEAR (bandGainDb (rate, split, 50.0, false) - bandGainDb (rate, split, 25.0, false), 48.0, 0.5);
}

TEST (ButterworthSplit, AddsNoLatencyAndTheBandsAreNotComplementary)
{
    EXPECT_EQ (txdsp::ButterworthSplit::latency, 0);
    // An impulse answers at once in the high band.
    txdsp::ButterworthSplit s;
    s.prepare (48000.0, 100.0);
    const auto first = s.process (1.0f);
    // The high band must pass nearly the whole impulse on the very sample it arrives, which a
    // delayed band could not do.
    EXPECT_GT (first.high, 0.9f);
    EXPECT_GT (first.low, 0.0f);
    // The two bands do not add up to the input: at the split the sum is far from 0 dB.
    const double rate = 48000.0;
    // A second splitter, since the impulse above has left its ringing in the first one.
    txdsp::ButterworthSplit t;
    t.prepare (rate, 100.0);
    const double sumDb = gainDb ([&] (float x) { auto b = t.process (x); return b.low + b.high; }, 100.0, rate,
                                 24000, 48000);
    // Only the distance from 0 dB matters here, so a boost and a cut both count.
    EXPECT_GT (std::abs (sumDb), 1.0);
}

TEST (ButterworthSplit, JumpOfTwoOctavesGlidesInAQuarterSecondAtAnyBlockSize)
{
    const double rate = 48000.0;
    // The time for the full range of 50 to 200 Hz, expressed in samples because glide counts
    // samples.
    const int quarter = 12000; // 0.25 s
    for (const int block : { 1, 32, 512, 1000, 4800 })
        for (const bool up : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "block " << block << (up ? " up" : " down"));
            txdsp::ButterworthSplit s;
            s.prepare (rate, up ? 50.0 : 200.0);
            const double goal = up ? 200.0 : 50.0;
            // Targets are given as logarithms, while currentFrequency reports Hz.
            s.setTarget (std::log (goal));
            int done = 0;
            // Stops before the block that reaches or crosses 12000 samples. Blocks of 1000 leave
            // done at 11000 and the last glide lands exactly on the quarter second; blocks of 4800
            // leave it at 9600 and the last one runs on to 14400, so the glide must stop at the
            // goal instead of overshooting.
            while (done + block < quarter)
            {
                s.glide (block);
                done += block;
                ASSERT_GT (std::abs (s.currentFrequency() - goal), 1.0e-6) << "arrived early at " << done;
            }
            s.glide (block);
            EXPECT_NEAR (s.currentFrequency(), goal, 1.0e-9);
        }
}

TEST (ButterworthSplit, GlideMovesTowardsTheTargetMonotonically)
{
    txdsp::ButterworthSplit s;
    s.prepare (48000.0, 60.0);
    s.setTarget (std::log (180.0));
    double last = s.currentFrequency();
    // 200 blocks of 64 are 12800 samples, longer than the quarter second a two-octave jump takes,
    // so the shorter way from 60 to 180 Hz has ended by then.
    for (int i = 0; i < 200; ++i)
    {
        s.glide (64);
        ASSERT_GE (s.currentFrequency(), last);
        ASSERT_LE (s.currentFrequency(), 180.0 + 1.0e-9);
        last = s.currentFrequency();
    }
    EXPECT_NEAR (last, 180.0, 1.0e-9);
}

TEST (ButterworthSplit, NonFiniteOrOutOfRangeSplitIsMadeSafe)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Finite values are expected to be clamped to 50 to 200 Hz, while NaN and both infinities give
    // 100 Hz.
    const struct
    {
        const char* name;
        double value; // a frequency for prepare, its logarithm for setTarget
        double expectedHz;
    } rows[] = { { "not a number", nan, 100.0 },  { "plus infinity", inf, 100.0 },
                 { "minus infinity", -inf, 100.0 }, { "far above", 1.0e6, 200.0 },
                 { "below", 10.0, 50.0 },           { "zero", 0.0, 50.0 },
                 { "negative", -300.0, 50.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        txdsp::ButterworthSplit s;
        ASSERT_TRUE (s.prepare (48000.0, r.value));
        EXPECT_NEAR (s.currentFrequency(), r.expectedHz, 1.0e-9);

        txdsp::ButterworthSplit t;
        t.prepare (48000.0, 100.0);
        // Zero and negative values have no finite logarithm, so they go in raw. Read as
        // logarithms, 0.0 means 1 Hz and -300 means practically 0 Hz, so both still belong at the
        // 50 Hz end.
        const double logValue = (std::isfinite (r.value) && r.value > 0.0) ? std::log (r.value) : r.value;
        t.setTarget (logValue);
        EXPECT_NEAR (t.targetFrequency(), r.expectedHz, 1.0e-9);
        // 25600 samples of gliding outlast the quarter second, so the noise below runs through the
        // coefficients of the final split.
        for (int i = 0; i < 100; ++i)
            t.glide (256);
        const auto x = noise (2048);
        for (float v : x)
        {
            const auto b = t.process (v);
            ASSERT_TRUE (std::isfinite (b.low) && std::isfinite (b.high));
        }
    }
}

TEST (ButterworthSplit, UnusableSampleRateIsRefusedAndPassesAudio)
{
    // 300 Hz is finite and positive, but half of it, 150 Hz, lies below the 200 Hz top of the
    // split range.
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 300.0 })
    {
        SCOPED_TRACE (rate);
        txdsp::ButterworthSplit s;
        EXPECT_FALSE (s.prepare (rate, 100.0));
        EXPECT_FALSE (s.isPrepared());
        // Setting a target and gliding after a refused prepare must not make the splitter start
        // filtering: the input still comes out whole in the high band, with silence in the low
        // band.
        s.setTarget (std::log (200.0));
        s.glide (512);
        const auto b = s.process (0.25f);
        EXPECT_EQ (b.low, 0.0f);
        EXPECT_EQ (b.high, 0.25f);
    }
}

TEST (ButterworthSplit, SweepProducesNoStepLargerThanTheSignals)
{
    // A sweep across the whole range, back and forth, must not step either band by more than
    // the band itself steps on the same signal at a fixed split (either end of the range).
    const double rate = 48000.0;
    const size_t length = (size_t) (3.0 * rate);
    std::vector<float> x (length);
    // 80 Hz lies inside the range the split travels, so it moves from one band to the other during
    // a sweep; 1000 Hz stays well above it.
    for (size_t t = 0; t < length; ++t)
        x[t] = (float) (0.5 * std::sin (2.0 * pi * 80.0 * (double) t / rate)
                        + 0.25 * std::sin (2.0 * pi * 1000.0 * (double) t / rate));

    struct Steps
    {
        double low = 0.0, high = 0.0;
    };
    // Runs the whole signal through a new splitter and returns the largest difference between
    // neighbouring output samples in each band. The fixed frequency is ignored when sweeping.
    auto largestSteps = [&] (int block, bool sweep, double fixedHz)
    {
        txdsp::ButterworthSplit s;
        s.prepare (rate, sweep ? 50.0 : fixedHz);
        Steps steps;
        float lastLow = 0.0f, lastHigh = 0.0f;
        for (size_t pos = 0; pos < length; pos += (size_t) block)
        {
            // The target flips every 14400 samples, longer than the 12000 a two-octave glide
            // takes, so the split reaches each end before it turns back.
            if (sweep) // the split swings between the ends of its range every 0.3 s
                s.setTarget (std::log (((pos / (size_t) (0.3 * rate)) % 2) == 0 ? 200.0 : 50.0));
            s.glide (block);
            for (size_t t = pos; t < std::min (length, pos + (size_t) block); ++t)
            {
                const auto b = s.process (x[t]);
                // The previous outputs are updated during the transient too, so the first step
                // counted compares two real neighbours.
                if (t > 4000) // past the start-up transient
                {
                    steps.low = std::max (steps.low, (double) std::abs (b.low - lastLow));
                    steps.high = std::max (steps.high, (double) std::abs (b.high - lastHigh));
                }
                lastLow = b.low;
                lastHigh = b.high;
            }
        }
        return steps;
    };
    const auto at50 = largestSteps (512, false, 50.0);
    const auto at200 = largestSteps (512, false, 200.0);
    // The larger step of the two ends is the yardstick, and a sweep may exceed it by up to 20
    // percent.
    const double ownLow = std::max (at50.low, at200.low), ownHigh = std::max (at50.high, at200.high);
    for (const int block : { 1, 64, 512 })
    {
        SCOPED_TRACE (block);
        const auto swept = largestSteps (block, true, 0.0);
        EXPECT_LT (swept.low, 1.2 * ownLow);
        EXPECT_LT (swept.high, 1.2 * ownHigh);
    }
}

TEST (ButterworthSplit, ProcessingAllocatesNothing)
{
    txdsp::ButterworthSplit s;
    s.prepare (48000.0, 100.0);
    const auto x = noise (4096);
    float sum = 0.0f;
    // Counting starts after prepare and the noise buffer, which may allocate, and covers target
    // changes, gliding, processing and clear.
    testsupport::ScopedAllocationCount allocations;
    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        // The target flips every 512 samples, so the split keeps changing direction while the
        // allocations are counted.
        s.setTarget (std::log (pos % 1024 < 512 ? 180.0 : 60.0));
        s.glide (64);
        for (size_t t = pos; t < pos + 64; ++t)
        {
            const auto b = s.process (x[t]);
            sum += b.low + b.high;
        }
    }
    s.clear();
    EXPECT_EQ (allocations.count(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}

// The block form gives what the sample form gives, bit for bit, across a glide (new coefficients
// between blocks, the states carried on), values that are not finite and blocks of any length.
TEST (ButterworthSplit, BlockProcessEqualsSampleProcessBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> x (6000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.6 * std::sin (0.013 * (double) i) + 0.3 * std::sin (0.71 * (double) i));
    x[100] = nan;
    x[2345] = inf;
    x[2346] = -inf;
    // Still finite, but close to the largest float, about 3.4e38.
    x[4000] = 3.0e38f;

    txdsp::ButterworthSplit bySample, byBlock;
    bySample.prepare (48000.0, 50.0);
    byBlock.prepare (48000.0, 50.0);
    std::vector<float> low (x.size()), high (x.size());
    // One cycle of lengths is 653 samples, so 6000 samples take nine cycles and a tail of 1, 7, 32
    // and a shortened block of 83.
    const int blocks[] = { 1, 7, 32, 100, 513 };
    size_t pos = 0;
    for (int b = 0; pos < x.size(); ++b)
    {
        const int n = (int) std::min (x.size() - pos, (size_t) blocks[b % 5]);
        // Twenty blocks are 2612 samples, far short of the 12000 a full two-octave jump takes, so
        // the target turns round while the split is still on its way.
        const double target = b % 40 < 20 ? std::log (200.0) : std::log (50.0);
        // Both splitters must get the same target and glide length before either processes the
        // block, or their coefficients would differ.
        for (auto* s : { &bySample, &byBlock })
        {
            s->setTarget (target);
            s->glide (n);
        }
        byBlock.process (x.data() + pos, low.data() + pos, high.data() + pos, n);
        for (int i = 0; i < n; ++i)
        {
            const auto bands = bySample.process (x[pos + (size_t) i]);
            // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
            ASSERT_EQ (std::memcmp (&bands.low, &low[pos + (size_t) i], sizeof (float)), 0) << "low at " << pos + (size_t) i;
            ASSERT_EQ (std::memcmp (&bands.high, &high[pos + (size_t) i], sizeof (float)), 0) << "high at " << pos + (size_t) i;
        }
        pos += (size_t) n;
    }

    // Never prepared at all, so the block form must give the same fallback as the sample form:
    // silence low, input high.
    txdsp::ButterworthSplit unprepared;
    float in[3] = { 0.5f, -0.25f, 1.0f }, l[3], h[3];
    unprepared.process (in, l, h, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (l[i], 0.0f);
        EXPECT_EQ (h[i], in[i]);
    }
}
