/*
 * Feeds a first-order high pass with constant levels, sines and bad samples, and checks both its
 * response and its state. Preparing sets the rate and also clears the history, which the tests
 * rely on to reuse one blocker for several measurements. A twin with the same history serves as
 * reference for samples that are not finite.
 */
#include "engine/dsp/DcBlocker.h"
#include "SineResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using txdsp::DcBlocker;

static_assert (std::is_trivially_copyable_v<DcBlocker>, "a plain value: nothing on the heap, nothing to allocate");

TEST (DcBlocker, RemovesDcAndPassesAudio)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        DcBlocker dc;
        dc.prepare (rate);
        float out = 1.0f;
        for (int i = 0; i < (int) rate; ++i)
            out = dc.process (0.5f);
        EXPECT_LT (std::abs (out), 1.0e-5f) << "DC gone after a second";

        // First-order high pass: |H| = f / sqrt(f^2 + 10^2).
        struct Row { double hz; double db; double tolerance; };
        // At 1 Hz the formula gives 1 / sqrt (101), about 0.0995 or -20.04 dB; at 10 Hz it gives 1
        // / sqrt (2), or -3.01 dB.
        const Row rows[] = { { 1.0, -20.04, 0.1 }, { 10.0, -3.01, 0.05 }, { 100.0, -0.043, 0.01 }, { 1000.0, 0.0, 0.01 }, { 15000.0, 0.0, 0.01 } };
        for (const auto& r : rows)
        {
            // Preparing again drops what the previous tone left in the filter.
            dc.prepare (rate);
            EXPECT_NEAR (txdsp::testing::sineGainDb ([&] (float x) { return dc.process (x); }, r.hz, rate, 3.0), r.db, r.tolerance)
                << r.hz << " Hz";
        }
    }
}

TEST (DcBlocker, ANonFiniteSampleCountsAsSilence)
{
    DcBlocker dc, reference;
    dc.prepare (48000.0);
    reference.prepare (48000.0);
    for (int i = 0; i < 4800; ++i)
    {
        const float x = std::sin ((float) i * 0.05f);
        const bool bad = i == 100 || i == 200;
        const float in = i == 100 ? std::numeric_limits<float>::quiet_NaN()
                                  : (i == 200 ? -std::numeric_limits<float>::infinity() : x);
        // Exact equality also covers the samples after the bad ones, so nothing of them may linger
        // in the state.
        ASSERT_EQ (dc.process (in), reference.process (bad ? 0.0f : x)) << "sample " << i;
    }

    dc.prepare (48000.0);
    EXPECT_EQ (dc.process (0.25f), 0.25f) << "prepare clears the state: a step passes whole at first";
}
