/*
 * Checks two odd-symmetric curves that pass samples unchanged up to a knee and bend smoothly
 * toward 1 above it, and the tanh approximation for arguments from zero up. Both curves run
 * through the same sweep, each with its own knee.
 */
#include "engine/dsp/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Curve { const char* name; float (*fn) (float); float knee; };
const Curve curves[] = { { "saturate", txdsp::saturate, 0.6f }, { "softClip", txdsp::softClip, 0.891f } };
} // namespace

TEST (Saturation, LinearUpToTheKneeThenSmoothlyTowardOne)
{
    for (const auto& c : curves)
    {
        SCOPED_TRACE (c.name);
        for (float x : { 0.0f, 0.1f, -0.3f, 0.5f, c.knee, -c.knee })
            EXPECT_EQ (c.fn (x), x) << "at " << x;

        // Slope 1 on both sides of the knee: no kink.
        const float h = 1.0e-3f;
        // The step must not be too small: floats just below 1 are about 6e-8 apart, which would be
        // 6 percent of a step of 1e-6.
        EXPECT_NEAR ((c.fn (c.knee + h) - c.fn (c.knee)) / h, 1.0f, 0.01f);

        float previous = c.fn (c.knee);
        for (float x = c.knee + 0.001f; x < 20.0f; x += 0.001f)
        {
            const float y = c.fn (x);
            ASSERT_LE (y, x) << "compresses above the knee, at " << x;
            // Equal neighbours are allowed, since near full scale the results round to the same
            // float.
            ASSERT_GE (y, previous) << "never falls, at " << x;
            ASSERT_LE (y, 1.0f) << "never beyond full scale, at " << x;
            ASSERT_EQ (c.fn (-x), -y) << "odd, at " << x;
            previous = y;
        }
        // A hard clip at 1 would pass the loop above; being strictly below the input here rules it
        // out.
        EXPECT_LT (c.fn (c.knee + 0.1f), c.knee + 0.1f);
        EXPECT_GT (c.fn (20.0f), 0.9999f) << "approaches full scale";
        EXPECT_EQ (c.fn (1.0e30f), 1.0f);
        EXPECT_EQ (c.fn (-1.0e30f), -1.0f);
    }
}

TEST (Saturation, SoftClipperHoldsFullScaleSignalsNearOneDecibelBelow)
{
    // A full-scale input comes out between the -1 dB knee and full scale.
    const float y = txdsp::softClip (1.0f);
    EXPECT_GT (y, 0.891f);
    EXPECT_LT (y, 0.98f);
    // A tanh scaled to the room above the knee gives 0.6 + 0.4 x 0.762 = 0.905 here and 0.891 +
    // 0.109 x 0.762 = 0.974 for softClip.
    EXPECT_LT (txdsp::saturate (1.0f), 0.91f);
}

TEST (Saturation, KneeTanhIsWithinARoundingOfTheLibrarys)
{
    // Relative error, so that a loss of digits near 0 shows as clearly as a wrong coefficient.
    double worst = 0.0;
    float worstAt = 0.0f;
    // Steps grow by 1 percent up to 0.01, to cover the small magnitudes evenly, and are 0.0001
    // after that. The sweep starts above 0 because the error is divided by the exact value.
    for (float t = 1.0e-6f; t < 20.0f; t = t < 0.01f ? t * 1.01f : t + 1.0e-4f)
    {
        const double exact = std::tanh ((double) t);
        const double error = std::abs ((double) txdsp::tanhNonNegative (t) - exact) / exact;
        if (error > worst)
        {
            worst = error;
            worstAt = t;
        }
    }
    EXPECT_LT (worst, 2.0e-7) << "at " << worstAt;
    EXPECT_EQ (txdsp::tanhNonNegative (0.0f), 0.0f);
    EXPECT_EQ (txdsp::tanhNonNegative (100.0f), 1.0f);
    EXPECT_EQ (txdsp::tanhNonNegative (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE (std::isnan (txdsp::tanhNonNegative (std::numeric_limits<float>::quiet_NaN())));
}
