/*
 * Checks a value that moves linearly to its target within 20 ms and then stays exactly there.
 * prepare turns the sample rate into a ramp length, setTarget starts a ramp from the current
 * value, and each next advances by one sample. jump sets the value at once and drops a ramp under
 * way.
 */
#include "engine/dsp/Ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using txdsp::Ramp;

static_assert (std::is_trivially_copyable_v<Ramp>, "a plain value: nothing on the heap, nothing to allocate");

namespace
{
Ramp preparedAt (double rate, float start)
{
    Ramp r;
    r.jump (start);
    r.prepare (rate);
    return r;
}
} // namespace

TEST (Ramp, ReachesItsTargetLinearlyIn20Ms)
{
    struct Row { double rate; int samples; };
    // The length is the rate times 0.02: 48000 Hz gives 960 samples.
    const Row rows[] = { { 22050.0, 441 }, { 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 }, { 192000.0, 3840 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        auto r = preparedAt (row.rate, 0.25f);
        EXPECT_EQ (r.rampLength, row.samples);
        r.setTarget (1.25f);
        for (int i = 1; i < row.samples; ++i)
        {
            const float v = r.next();
            ASSERT_NEAR (v, 0.25f + (float) i / (float) row.samples, 1e-4f) << "sample " << i;
            ASSERT_LT (v, 1.25f) << "sample " << i;
        }
        // Adding 960 rounded float steps could miss the target slightly, so exact equality
        // requires the last step to land on the target itself.
        EXPECT_EQ (r.next(), 1.25f) << "exactly on target at the end";
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (r.next(), 1.25f);
        EXPECT_EQ (r.current, 1.25f);
    }
}

TEST (Ramp, RetargetingContinuesFromWhereItIs)
{
    auto r = preparedAt (48000.0, 0.0f);
    r.setTarget (1.0f);
    float v = 0.0f;
    for (int i = 0; i < 480; ++i)
        v = r.next();
    EXPECT_NEAR (v, 0.5f, 1e-5f);

    r.setTarget (-1.0f);
    const float first = r.next();
    // The new ramp covers 1.5 in 960 steps from 0.5, so its first value is about 0.4984.
    EXPECT_NEAR (first, 0.5f - 1.5f / 960.0f, 1e-5f) << "no jump when the target changes mid-ramp";
    for (int i = 1; i < 960; ++i)
        v = r.next();
    EXPECT_EQ (v, -1.0f);
}

TEST (Ramp, AnUnchangedTargetDoesNotRestartTheRamp)
{
    auto r = preparedAt (48000.0, 0.0f);
    r.setTarget (1.0f);
    for (int i = 0; i < 900; ++i)
        r.next();
    // The second value rounds to 1.0f, but the third is the next float above it. Even that must
    // count as unchanged, leaving 60 of the 960 steps.
    for (float same : { 1.0f, 1.0f + 1.0e-8f, std::nextafter (1.0f, 2.0f) })
        r.setTarget (same);
    EXPECT_EQ (r.countdown, 60);
    for (int i = 0; i < 60; ++i)
        r.next();
    EXPECT_EQ (r.next(), 1.0f);

    r.setTarget (1.001f);
    EXPECT_EQ (r.countdown, 960) << "a real change restarts it";
}

TEST (Ramp, WithoutLengthOrOnJumpItMovesAtOnce)
{
    Ramp unprepared;
    unprepared.setTarget (0.7f);
    EXPECT_EQ (unprepared.next(), 0.7f);
    EXPECT_EQ (unprepared.current, 0.7f);

    // At 40 Hz, 20 ms is 0.8 of a sample, which gives length 0. The other rates give no usable
    // length, and setTarget then takes effect on the next sample.
    for (double rate : { 40.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        auto noLength = preparedAt (rate, 0.0f); // 20 ms is less than one sample, or no rate at all
        EXPECT_EQ (noLength.rampLength, 0) << rate;
        noLength.setTarget (3.0f);
        EXPECT_EQ (noLength.next(), 3.0f) << rate;
    }

    auto r = preparedAt (48000.0, 0.0f);
    r.setTarget (1.0f);
    r.next();
    r.jump (-2.0f);
    EXPECT_EQ (r.current, -2.0f);
    EXPECT_EQ (r.next(), -2.0f);
}

TEST (Ramp, RecoversFromANonFiniteTargetWithinOneRamp)
{
    auto r = preparedAt (48000.0, 0.5f);
    r.setTarget (std::numeric_limits<float>::quiet_NaN());
    r.next();
    // Anything added to NaN stays NaN, so the value recovers only because the ramp ends by taking
    // the target itself. Comparisons with NaN are false, so the check for an unchanged target must
    // still see a change here.
    r.setTarget (0.25f);
    float v = 0.0f;
    for (int i = 0; i < 960; ++i)
        v = r.next();
    EXPECT_EQ (v, 0.25f);
    EXPECT_EQ (r.next(), 0.25f);
}
