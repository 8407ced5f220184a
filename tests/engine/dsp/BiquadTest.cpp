/*
 * Measures a second-order filter section through its output and compares it with Butterworth
 * theory. Coefficients are set first, then a sine is run through a private copy and its gain read
 * in dB. Other tests drive one filter directly because they depend on its history: new
 * coefficients must leave the stored state alone, and a sample that is not finite must act exactly
 * like a zero.
 */
#include "engine/dsp/Biquad.h"
#include "SineResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using txdsp::Biquad;

static_assert (std::is_trivially_copyable_v<Biquad>, "a plain value: nothing on the heap, nothing to allocate");

namespace
{
double gainDb (Biquad f, double hz, double rate)
{
    // The filter arrives by value, so clearing and running it here leaves the caller's
    // coefficients and state as they were.
    f.clear();
    return txdsp::testing::sineGainDb ([&f] (float x) { return f.process (x); }, hz, rate, 0.5);
}
} // namespace

TEST (Biquad, ToneLowPassCornerAndSlope)
{
    struct Row { double corner; double rate; };
    const Row rows[] = { { 1500.0, 48000.0 }, { 4000.0, 44100.0 }, { 16000.0, 44100.0 }, { 9922.5, 22050.0 }, { 200.0, 96000.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::to_string (r.corner) + " Hz at " + std::to_string (r.rate));
        Biquad f;
        f.setLowPass (r.corner, r.rate, txdsp::butterworthTwoQ);
        EXPECT_NEAR (gainDb (f, r.corner, r.rate), -3.0103, 0.01) << "half power at the corner";
        EXPECT_NEAR (gainDb (f, r.corner / 16.0, r.rate), 0.0, 0.01) << "flat in the pass band";
        // Gain at 0 Hz is the transfer function at z = 1, where each delay becomes 1 and both
        // polynomials reduce to coefficient sums.
        const double dcGain = (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
        EXPECT_NEAR (dcGain, 1.0, 1e-9);
        // Keeps four times the corner below half of Nyquist. The 1500 Hz and 200 Hz rows pass;
        // 4000 Hz at 44100 Hz does not, 32000 against 22050.
        if (r.corner * 8.0 < r.rate / 2.0)
        {
            // Second order: 12 dB per octave well above the corner (slightly more near Nyquist).
            const double drop = gainDb (f, r.corner * 2.0, r.rate) - gainDb (f, r.corner * 4.0, r.rate);
            EXPECT_NEAR (drop, 12.0, 1.0);
        }
    }
}

TEST (Biquad, HighPassCornerAndSlope)
{
    Biquad f;
    f.setHighPass (100.0, 48000.0, txdsp::butterworthTwoQ);
    EXPECT_NEAR (gainDb (f, 100.0, 48000.0), -3.0103, 0.01);
    EXPECT_NEAR (gainDb (f, 3200.0, 48000.0), 0.0, 0.01);
    EXPECT_NEAR (gainDb (f, 25.0, 48000.0) - gainDb (f, 12.5, 48000.0), 12.0, 0.2);
    EXPECT_NEAR (f.b0 + f.b1 + f.b2, 0.0, 1e-12) << "no DC";
}

TEST (Biquad, NewCoefficientsKeepTheState)
{
    // A settled DC level runs on through a gliding corner: no reset, no click.
    Biquad f;
    f.setLowPass (2000.0, 48000.0, txdsp::butterworthTwoQ);
    float out = 0.0f;
    for (int i = 0; i < 4800; ++i)
        out = f.process (0.5f);
    EXPECT_NEAR (out, 0.5f, 1e-6f);
    for (double corner = 2000.0; corner < 8000.0; corner *= 1.02)
    {
        f.setLowPass (corner, 48000.0, txdsp::butterworthTwoQ);
        for (int i = 0; i < 32; ++i)
        {
            out = f.process (0.5f);
            ASSERT_NEAR (out, 0.5f, 0.02f) << corner; // a cleared filter would restart near 0
        }
    }
}

TEST (Biquad, ANonFiniteSampleCountsAsSilence)
{
    Biquad f, reference;
    f.setLowPass (5000.0, 48000.0, 0.7);
    reference = f;
    for (int i = 0; i < 2000; ++i)
    {
        const double x = std::sin (0.03 * i);
        // Bad samples fall at 7, 507, 1007 and 1507: NaN at 7 and 1007, infinity at the other two.
        const bool bad = i % 500 == 7;
        const double in = bad ? (i % 1000 == 7 ? std::numeric_limits<double>::quiet_NaN()
                                               : std::numeric_limits<double>::infinity())
                              : x;
        ASSERT_EQ (f.process (in), reference.process (bad ? 0.0 : x)) << "sample " << i;
    }
    f.clear();
    EXPECT_EQ (f.z1, 0.0);
    EXPECT_EQ (f.z2, 0.0);
}
