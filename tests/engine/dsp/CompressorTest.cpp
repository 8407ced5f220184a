#include "engine/dsp/Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using txdsp::Compressor;

namespace
{
static_assert (std::is_trivially_copyable_v<Compressor>);

constexpr double sampleRate = 48000.0;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

Compressor squashAt (float percent, double rate = sampleRate)
{
    Compressor c;
    c.prepare (Compressor::squash, rate);
    c.setSquashAmount (percent);
    return c;
}

Compressor levellerAt (double rate = sampleRate)
{
    Compressor c;
    c.prepare (Compressor::leveller, rate);
    return c;
}

// Gain (dB) once the detector has settled on a constant peak level.
double settledGainDb (Compressor c, double levelDb)
{
    const float peak = (float) std::pow (10.0, levelDb / 20.0);
    float gain = 1.0f;
    for (int i = 0; i < (int) sampleRate * 2; ++i)
        gain = c.step (peak);
    return toDb (gain);
}

// Time constant (s) of the detector, measured from its response to a step from `from` to `to`
// after n samples: the envelope covers 1 - exp(-t / T) of the step.
double measuredTimeConstant (Compressor c, double rate, float from, float to, int n)
{
    for (int i = 0; i < (int) rate * 2; ++i)
        c.step (from);
    const double start = c.envelope;
    for (int i = 0; i < n; ++i)
        c.step (to);
    const double remaining = (c.envelope - to) / (start - to);
    return -((double) n / rate) / std::log (remaining);
}
} // namespace

TEST (Compressor, StaticCurves)
{
    // Expected from the curve's definition: untouched up to half a knee below the threshold,
    // 1/ratio of the excess above it beyond half a knee, (1/ratio - 1) * knee / 8 at the
    // threshold itself; the makeup on top.
    struct Row { const char* name; Compressor c; double inDb; double gainDb; double tolerance; };
    const double squashSlope = 1.0 / 8.4 - 1.0;
    const Row rows[] = {
        { "Leveller far below", levellerAt(), -30.0, 3.9, 1e-4 },
        { "Leveller at the knee's foot", levellerAt(), 2.4, 3.9, 1e-4 },
        { "Leveller at the threshold", levellerAt(), 5.4, 3.9 - 0.75 * 6.0 / 8.0, 1e-4 },
        { "Leveller at the knee's top", levellerAt(), 8.4, 3.9 - 0.75 * 3.0, 1e-4 },
        { "Leveller far above", levellerAt(), 20.0, 3.9 - 0.75 * 14.6, 1e-4 },
        { "Squash 50 % below", squashAt (50.0f), -40.0, 25.0, 1e-4 },
        { "Squash 50 % at -6 dB", squashAt (50.0f), -6.0, 25.0 + squashSlope * 19.0, 1e-3 },
        { "Squash 50 % at 0 dB", squashAt (50.0f), 0.0, 25.0 + squashSlope * 25.0, 1e-3 },
        { "Squash 100 % at -20 dB", squashAt (100.0f), -20.0, 50.0 + squashSlope * 30.0, 1e-3 },
        { "Squash 0 % leaves full scale alone", squashAt (0.0f), -0.01, 0.0, 1e-6 },
        { "Squash 0 % above full scale", squashAt (0.0f), 6.0, squashSlope * 6.0, 1e-3 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (settledGainDb (r.c, r.inDb), r.gainDb, r.tolerance) << r.name;
}

TEST (Compressor, OutputLevelRisesSmoothlyThroughTheKnee)
{
    // Output level = input level + gain reduction: continuous, never falling, and with a slope
    // between 1/ratio and 1.
    for (const auto& c : { levellerAt(), squashAt (30.0f) })
    {
        const float lowest = 1.0f / c.ratio;
        double previous = -20.0 + c.gainReductionDb (-20.0f);
        const float step = 0.001f;
        for (float over = -20.0f + step; over <= 20.0f; over += step)
        {
            const double out = over + c.gainReductionDb (over);
            const double slope = (out - previous) / step;
            ASSERT_GE (slope, lowest - 0.01) << "at " << over << " dB over the threshold";
            ASSERT_LE (slope, 1.0 + 0.01) << "at " << over << " dB over the threshold";
            previous = out;
        }
    }
}

TEST (Compressor, AttackAndReleaseTimesOnSteps)
{
    struct Row { const char* name; Compressor::Settings settings; double rate; float from, to; double seconds; };
    const Row rows[] = {
        { "Squash attack", Compressor::squash, 48000.0, 0.0f, 1.0f, 0.00005 },
        { "Squash attack at 192 kHz", Compressor::squash, 192000.0, 0.1f, 0.9f, 0.00005 },
        { "Squash release", Compressor::squash, 48000.0, 1.0f, 0.0f, 0.009 },
        { "Leveller attack", Compressor::leveller, 44100.0, 0.01f, 2.0f, 0.001 },
        { "Leveller release", Compressor::leveller, 96000.0, 2.0f, 0.5f, 0.150 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        Compressor c;
        c.prepare (r.settings, r.rate);
        const int oneTimeConstant = (int) std::lround (r.seconds * r.rate);
        for (int n : { 1, std::max (1, oneTimeConstant), 3 * std::max (1, oneTimeConstant) })
            EXPECT_NEAR (measuredTimeConstant (c, r.rate, r.from, r.to, n), r.seconds, r.seconds * 1e-6) << n << " samples";
    }

    // Release is the slower one: a level drop leaves the gain reduced for a while.
    auto c = levellerAt();
    for (int i = 0; i < 48000; ++i)
        c.step (4.0f);
    float gain = 0.0f;
    for (int i = 0; i < 480; ++i) // 10 ms
        gain = c.step (0.0f);
    EXPECT_LT (toDb (gain), 3.9 - 1.0);
}

TEST (Compressor, NonFinitePeaksLeaveTheDetectorAlone)
{
    auto c = levellerAt();
    auto reference = levellerAt();
    for (int i = 0; i < 1000; ++i)
    {
        const float peak = 0.5f + 0.5f * std::sin ((float) i * 0.01f);
        if (i % 100 == 50)
        {
            for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
                ASSERT_TRUE (std::isfinite (c.step (bad)));
        }
        ASSERT_EQ (c.step (peak), reference.step (peak)) << "sample " << i;
    }
}

TEST (Compressor, PrepareAndResetStartFromSilence)
{
    auto c = squashAt (50.0f);
    for (int i = 0; i < 1000; ++i)
        c.step (1.0f);
    EXPECT_LT (toDb (c.step (1.0e-4f)), 20.0) << "still compressing after the loud part";
    c.reset();
    EXPECT_NEAR (toDb (c.step (1.0e-4f)), 25.0, 1e-4);
    c.prepare (Compressor::leveller, 48000.0);
    EXPECT_EQ (c.envelope, 0.0);
    EXPECT_NEAR (toDb (c.step (0.0f)), 3.9, 1e-4);
}

TEST (Compressor, GainBelowTheKneeIsTheCurvesOwnToTheLastBit)
{
    // Below the knee the detector skips the logarithm; the gain must still be what the curve in
    // decibels gives, at every level up to and through the knee, for both instances and after
    // the Squash settings change.
    const struct
    {
        const char* name;
        Compressor c;
    } rows[] = { { "squash 0 %", squashAt (0.0f) }, { "squash 50 %", squashAt (50.0f) },
                 { "squash 100 %", squashAt (100.0f) }, { "leveller", levellerAt() } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        Compressor c = r.c;
        for (double db = -200.0; db < (double) c.threshold + c.knee; db += 0.00731)
        {
            c.envelope = std::pow (10.0, db / 20.0);
            const float overDb = (float) (20.0 * std::log10 (std::max (1.0e-9, c.envelope))) - c.threshold;
            const float expected = std::pow (10.0f, (c.gainReductionDb (overDb) + c.makeup) / 20.0f);
            ASSERT_EQ (c.step (std::numeric_limits<float>::quiet_NaN()), expected) << db;
        }
    }
}
