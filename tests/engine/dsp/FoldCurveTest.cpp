/*
 * Checks a piecewise-linear curve that zig-zags between 1 and 0 over the range 0 to 1, and the two
 * maps, Unipolar and Bipolar, that fold a sample through it. Tests take a curve from curveFor, or
 * call setBlend and setShape themselves, then read its points directly or send samples through
 * fold. Expected values come from written-out tables, from slow reference versions of the lookup
 * and of the Unipolar map, and from properties such as symmetry, period and bounds. The buffer
 * version is then held to the single-sample version bit for bit. Each test builds its own curves,
 * so the tests share no state and can run in any order.
 */
#include "engine/dsp/FoldCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using txdsp::FoldCurve;
using Mode = FoldCurve::Mode;

namespace
{
static_assert (std::is_trivially_copyable_v<FoldCurve>, "the curve is a plain value: no heap, copies freely");

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The defaults give a Unipolar curve at full blend with a limit of 1, the lowest the curve keeps,
// so a test names only what it varies.
FoldCurve curveFor (float count, float limit = 1.0f, Mode mode = Mode::Unipolar, float blend = 1.0f)
{
    FoldCurve c;
    c.setBlend (blend);
    c.setShape (count, limit, mode);
    return c;
}

// Plain linear interpolation through the points, found by a linear search: the reference for
// the indexed evaluation.
float interpolate (const FoldCurve& c, float v)
{
    if (v >= 1.0f)
        return c.y[c.points - 1];
    // Stopping at points - 2 keeps k + 1 a valid index. A value exactly on a grid point belongs to
    // the segment on its right: with nine segments, v = 0.25 gives k = 2 and t = 0, so the result
    // is y[2] = 1.
    int k = 0;
    while (k < c.points - 2 && v >= c.x[k + 1])
        ++k;
    const float width = c.x[k + 1] - c.x[k];
    // Neighbouring points may coincide, so a segment without usable width yields its left value
    // instead of a division by zero.
    const float t = width > 1.0e-9f ? (v - c.x[k]) / width : 0.0f;
    return c.y[k] + t * (c.y[k + 1] - c.y[k]);
}

// Direction changes of the Unipolar map while its curve input runs once from 0 to 1.
int turningPoints (const FoldCurve& c)
{
    int turns = 0, lastSign = 0;
    // From just above the 1e-4 gate, where the map starts at the curve's top.
    const float first = 2.0e-4f, last = 0.999f / FoldCurve::inputGain;
    float previous = c.foldUnipolar (first);
    // The sweep ends at curve input 0.999 because the map reflects at 1, which would count as one
    // more turn. With 21 even segments, 200000 steps still leave about 9500 samples on each
    // segment.
    const int steps = 200000;
    for (int i = 1; i <= steps; ++i)
    {
        const float in = first + (last - first) * (float) i / (float) steps;
        const float out = c.foldUnipolar (in);
        const int sign = out > previous ? 1 : (out < previous ? -1 : 0);
        // A turn needs two opposite nonzero signs. Equal neighbouring outputs leave lastSign
        // alone, so rise, flat, fall counts as one turn and rise, flat, rise as none.
        if (sign != 0 && lastSign != 0 && sign != lastSign)
            ++turns;
        if (sign != 0)
            lastSign = sign;
        previous = out;
    }
    return turns;
}
} // namespace

TEST (FoldCurve, NineSegmentsSitOnTheVoicedGrid)
{
    const auto c = curveFor (9.0f);
    const float voiced[] = { 0.0f, 0.15f, 0.25f, 0.38f, 0.45f, 0.55f, 0.63f, 0.74f, 0.86f, 1.0f };
    ASSERT_EQ (c.points, 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_FLOAT_EQ (c.x[i], voiced[i]) << "point " << i;
        EXPECT_EQ (c.y[i], i % 2 == 0 ? 1.0f : 0.0f) << "point " << i;
    }
    // The middle lies halfway down the falling segment from 0.45 (value 1) to 0.55 (value 0),
    // hence 0.5. The centre is that value moved to the range -1 to 1: 2 * 0.5 - 1 = 0.
    EXPECT_NEAR (c.evaluate (0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR (c.centre, 0.0f, 1e-6f);
    // 0.5 * 1.156 = 0.578 lies on the rising segment from 0.55 (value 0) to 0.63 (value 1).
    EXPECT_NEAR (c.fold (0.5f), 0.35f, 1e-5f);
    EXPECT_NEAR (c.fold (-0.5f), -0.35f, 1e-5f);
}

TEST (FoldCurve, PointGridsPerCount)
{
    struct Row { const char* name; float count; Mode mode; std::vector<float> x; float scale; bool centred; };
    // For count 10 each expected point is the mean of the nine-segment point and the
    // eleven-segment point, with the shorter grid filled up by 1.0 at its end: (0.15 + 1/11) / 2 =
    // 0.1205 and (1.0 + 10/11) / 2 = 0.9545. That grid is not centred: 0.5 falls just before the
    // zero at 0.5023, so the centre is about -0.95.
    std::vector<Row> rows = {
        { "10: halfway from 9 voiced toward 11 even segments", 10.0f, Mode::Unipolar,
          { 0.0f, 0.1205f, 0.2159f, 0.3264f, 0.4068f, 0.5023f, 0.5877f, 0.6882f, 0.7936f, 0.9091f, 0.9545f, 1.0f }, 1.0f, false },
        { "below 1 behaves as 1", 0.3f, Mode::Unipolar, { 0.0f, 1.0f }, 1.0f, true },
        { "NaN behaves as 1", notANumber, Mode::Unipolar, { 0.0f, 1.0f }, 1.0f, true },
        { "3: three even segments", 3.0f, Mode::Bipolar, { 0.0f, 1.0f / 3, 2.0f / 3, 1.0f }, 1.0f, true },
        { "12 Bipolar: nine voiced segments, driven 12/9", 12.0f, Mode::Bipolar,
          { 0.0f, 0.15f, 0.25f, 0.38f, 0.45f, 0.55f, 0.63f, 0.74f, 0.86f, 1.0f }, 12.0f / 9.0f, true },
    };
    for (int segments : { 11, 15, 21 })
    {
        Row r { "even segments", (float) segments, Mode::Unipolar, {}, 1.0f, true };
        for (int i = 0; i <= segments; ++i)
            r.x.push_back ((float) i / (float) segments);
        rows.push_back (r);
    }
    // Relies on 21 being the last count of the loop above, so that rows.back() is its grid. The
    // points are copied into a local row before push_back, which may move the vector's storage.
    Row above { "above 21 behaves as 21", 30.0f, Mode::Unipolar, rows.back().x, 1.0f, true };
    rows.push_back (above);

    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (r.name) + ", count " + std::to_string (r.count));
        const auto c = curveFor (r.count, 1.0f, r.mode);
        // Has to stop the test on a mismatch, because the loop below indexes the expected points
        // by c.points.
        ASSERT_EQ (c.points, (int) r.x.size());
        for (int i = 0; i < c.points; ++i)
            EXPECT_NEAR (c.x[i], r.x[(size_t) i], 5e-5f) << "point " << i;
        EXPECT_FLOAT_EQ (c.scale, r.scale);
        if (r.centred)
        {
            EXPECT_NEAR (c.centre, 0.0f, 1e-6f) << "the curve passes through (0.5, 0.5)";
        }
    }
}

TEST (FoldCurve, EveryCountGivesAWellFormedZigZag)
{
    // The counts run past both ends of the usable range, 1 to 21. The step 0.0625 is exact in
    // binary, so whole counts are hit exactly and 25 is included.
    for (Mode mode : { Mode::Unipolar, Mode::Bipolar })
        for (float count = -1.0f; count <= 25.0f; count += 0.0625f)
        {
            SCOPED_TRACE ("count " + std::to_string (count) + (mode == Mode::Bipolar ? " Bipolar" : " Unipolar"));
            const auto c = curveFor (count, 1.0f, mode);
            // These two bounds end the test at once, since the checks below index the point arrays
            // with c.points.
            ASSERT_GE (c.points, 2);
            ASSERT_LE (c.points, FoldCurve::maxPoints);
            EXPECT_EQ (c.points % 2, 0) << "an odd number of segments: starts at 1, ends at 0";
            EXPECT_EQ (c.x[0], 0.0f);
            EXPECT_FLOAT_EQ (c.x[c.points - 1], 1.0f);
            EXPECT_EQ (c.y[0], 1.0f);
            EXPECT_EQ (c.y[c.points - 1], 0.0f);
            for (int i = 1; i < c.points; ++i)
            {
                // Points may share a position but must not run backwards, while the values must
                // alternate even where positions coincide.
                EXPECT_LE (c.x[i - 1], c.x[i]) << "point " << i;
                EXPECT_NE (c.y[i - 1], c.y[i]) << "point " << i;
            }
            if (mode == Mode::Bipolar)
            {
                EXPECT_LE (c.points, 10) << "Bipolar never exceeds nine segments";
            }

            // The indexed lookup finds the same segment as a plain search, everywhere.
            for (int k = 0; k <= 4096; ++k)
            {
                // Dividing by 4096 is exact in float, and k = 4096 gives v = 1, so the end of the
                // curve is compared as well.
                const float v = (float) k / 4096.0f;
                ASSERT_NEAR (c.evaluate (v), interpolate (c, v), 2e-5f) << "v " << v;
            }
            EXPECT_FLOAT_EQ (c.centre, 2.0f * c.evaluate (0.5f) - 1.0f);
        }
}

TEST (FoldCurve, UnipolarFoldsOnceEachSegment)
{
    // Run once through the curve, the map turns at every inner point: more "amount", more folds.
    struct Row { float count; int turns; };
    // A curve of n segments has n - 1 inner points. Count 10 is built from eleven segments and so
    // turns 10 times, and count 12 turns 12 times because it uses thirteen.
    const Row rows[] = { { 1.0f, 0 }, { 3.0f, 2 }, { 9.0f, 8 }, { 10.0f, 10 }, { 12.0f, 12 }, { 15.0f, 14 }, { 21.0f, 20 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE ("count " + std::to_string (r.count));
        EXPECT_EQ (turningPoints (curveFor (r.count, 8.0f)), r.turns);
    }
}

TEST (FoldCurve, UnipolarIsOddBoundedAndContinuousUpToItsLimit)
{
    struct Row { const char* name; float count; float limit; float blend; };
    const Row rows[] = {
        { "voiced, full blend", 9.0f, 1.0f, 1.0f },  { "15 folds, driven", 15.0f, 3.5f, 1.0f },
        { "fractional count", 12.7f, 2.0f, 1.0f },   { "half blend", 9.0f, 4.0f, 0.5f },
        { "no blend", 9.0f, 16.0f, 0.0f },           { "low blend", 9.0f, 2.0f, 0.1f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto c = curveFor (r.count, r.limit, Mode::Unipolar, r.blend);
        const float inputScale = FoldCurve::inputGain * (r.blend < 1.0f ? c.shape[2] : 1.0f);
        // At half blend with limit 4 the input scale is 1.156 * 0.25 = 0.289, which puts the edge
        // at about 13.84.
        const float edge = r.limit / inputScale; // inputs at or beyond this give 0

        float previous = 0.0f;
        const int steps = 100000;
        for (int i = 1; i < steps; ++i)
        {
            const float in = edge * (float) i / (float) steps;
            const float out = c.fold (in);
            ASSERT_EQ (c.fold (-in), -out) << "odd symmetry at " << in;
            ASSERT_LE (std::abs (out), 1.0f) << "at " << in;
            // At full blend the map enters the curve at its top, so it steps from 0 to about 1
            // where the 1e-4 gate opens; beyond the gate it has no jumps.
            if (in > 2.0e-4f)
            {
                // The allowance is wide compared with the slope: in the voiced row the curve input
                // moves 1e-5 per step, and the steepest segment, 0.07 wide, turns that into about
                // 0.00014.
                ASSERT_LE (std::abs (out - previous), 0.05f) << "jump at " << in;
            }
            // Updated inside the gate too, so at full blend the first comparison past 2e-4 has a
            // neighbour from the open gate and not the initial 0.
            previous = out;
        }
        // The factor 1.0001 clears the rounding in edge, so the input is surely past the limit.
        EXPECT_EQ (c.fold (edge * 1.0001f), 0.0f);
        EXPECT_EQ (c.fold (-edge * 1.0001f), 0.0f);
        EXPECT_EQ (c.fold (edge * 1000.0f), 0.0f);
        // The gate is inclusive: an input of exactly 1e-4 still gives 0.
        for (float tiny : { 0.0f, 1.0e-5f, 1.0e-4f, -1.0e-4f, -3.0e-5f })
            EXPECT_EQ (c.fold (tiny), 0.0f) << "at " << tiny;
    }
}

TEST (FoldCurve, UnipolarBelowFullBlendRisesLinearlyToFullScaleFirst)
{
    // Half blend: input scale 2^-2 and a linear start region 0.25 wide, so out = 1.156 x up to 1.
    auto c = curveFor (9.0f, 4.0f, Mode::Unipolar, 0.5f);
    EXPECT_FLOAT_EQ (c.shape[1], 0.25f);
    EXPECT_FLOAT_EQ (c.shape[2], 0.25f);
    // The blend's input scale and the region's width are both 0.25 and cancel, which leaves
    // inputGain as the slope. The region ends at 1 / 1.156 = 0.865, so 0.86 is still inside it.
    for (float in : { 0.01f, 0.1f, 0.4f, 0.8f, 0.86f })
        EXPECT_NEAR (c.fold (in), FoldCurve::inputGain * in, 1e-5f) << "at " << in;
    EXPECT_NEAR (c.fold (1.0f / FoldCurve::inputGain), 1.0f, 1e-5f) << "full scale where the curve starts";

    // No blend: the start region spans the whole curve, leaving a plain triangle fold of the
    // input scaled by 1.156 / 16.
    c = curveFor (9.0f, 16.0f, Mode::Unipolar, 0.0f);
    const float g = FoldCurve::inputGain / 16.0f;
    for (float in : { 1.0f, 8.0f, 8.65f, 10.0f, 20.0f, 30.0f })
    {
        // The triangle has period 2 in the scaled input. For in = 20, g * in = 1.445 lies on the
        // way down and gives 0.555; for in = 30, 2.1675 wraps to 0.1675 on the way up.
        const float t = std::fmod (g * in, 2.0f);
        EXPECT_NEAR (c.fold (in), t <= 1.0f ? t : 2.0f - t, 1e-5f) << "at " << in;
    }
}

TEST (FoldCurve, UnipolarBelowFullBlendFollowsItsDefinition)
{
    // The map as defined, with its two divisions: a linear start region of width p = shape[1]
    // rising to full scale, then the rest of the input range stretched onto the curve.
    const auto defined = [] (const FoldCurve& c, float in)
    {
        const float a = std::abs (in);
        // Written as a negated comparison so that NaN, which fails every comparison, also returns
        // 0.
        if (! (a > 1.0e-4f))
            return 0.0f;
        float v = a * FoldCurve::inputGain * c.shape[2];
        float out;
        // The limit is tested before folding, because the reflection below brings v back under 1
        // and would hide that it was exceeded.
        if (v >= c.limit)
            out = c.lastValue();
        else
        {
            if (v >= 1.0f)
            {
                // Takes v modulo 2 and mirrors the upper half: 1.4 becomes 0.6, and 2.6 leaves 0.6
                // directly.
                const float r = v - 2.0f * std::trunc (v * 0.5f);
                v = r <= 1.0f ? r : 2.0f - r;
            }
            const float p = c.shape[1];
            // At zero blend p is 1, so the second condition keeps 1 - p from becoming a zero
            // divisor and the linear part covers the whole range.
            if (v < p || 1.0f - p < 1.0e-6f)
                out = std::min (1.0f, v / p);
            else
            {
                // Stretches p..1 onto 0..1: with p = 0.25, v = 0.625 gives w = 0.5.
                const float w = (v - p) / (1.0f - p);
                out = w >= 1.0f ? c.lastValue() : c.evaluate (w);
            }
        }
        return in < 0.0f ? -out : out;
    };
    for (float blend : { 0.0f, 0.1f, 0.37f, 0.5f, 0.8f, 0.999f })
        for (float count : { 9.0f, 12.5f, 15.0f })
        {
            SCOPED_TRACE ("blend " + std::to_string (blend) + ", count " + std::to_string (count));
            const auto c = curveFor (count, 3.0f, Mode::Unipolar, blend);
            // Inputs reach 6 in both directions. At blend 0.5 that is a scaled input of 1.734,
            // which folds but stays under the limit of 3; at blend 0 it is about 0.43, inside the
            // linear region.
            for (int i = -3000; i <= 3000; ++i)
            {
                const float in = (float) i / 500.0f;
                // Multiplying by a reciprocal instead of dividing may move the input of the
                // curve by an ulp, which a slope of at most 1 / 0.01 carries into the output.
                ASSERT_NEAR (c.foldUnipolar (in), defined (c, in), 2.0e-5f) << in;
            }
        }
}

TEST (FoldCurve, BipolarCentresInvertsAndHoldsBeyondItsClamp)
{
    for (float count = 1.0f; count <= 21.0f; count += 0.5f)
        for (float blend : { 0.0f, 0.3f, 1.0f })
        {
            const auto c = curveFor (count, 2.0f, Mode::Bipolar, blend);
            // Bipolar subtracts the centre from its output, so zero input has to give exactly zero
            // whatever value the curve has at its middle.
            EXPECT_EQ (c.fold (0.0f), 0.0f) << "count " << count << " blend " << blend;
        }

    struct Row { const char* name; float count; float limit; float blend; };
    const Row rows[] = { { "voiced", 9.0f, 1.0f, 1.0f },
                         { "driven beyond nine", 15.0f, 2.5f, 1.0f },
                         { "partial blend", 7.0f, 3.0f, 0.4f } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto c = curveFor (r.count, r.limit, Mode::Bipolar, r.blend);
        // Converts input into the curve coordinate z. Below full blend Bipolar takes its input
        // scale from shape[3], where Unipolar takes shape[2]. For the voiced row it is 1.156, so z
        // = 1 is reached at an input of 0.865.
        const float perUnit = FoldCurve::inputGain * c.scale * (r.blend < 1.0f ? c.shape[3] : 1.0f);

        // The curve's start (z = -1) maps to the top, its end (z = +1) to the bottom.
        EXPECT_NEAR (c.fold (-1.0f / perUnit), 1.0f - c.centre, 1e-5f);
        EXPECT_NEAR (c.fold (1.0f / perUnit), -1.0f - c.centre, 1e-5f);

        // Leaves out c.scale because the clamp acts before the extra drive: the limit bounds the
        // input after gain and blend scale, and the drive then multiplies the clamped value.
        const float clampEdge = r.limit / (FoldCurve::inputGain * (r.blend < 1.0f ? c.shape[3] : 1.0f));
        for (float sign : { 1.0f, -1.0f })
        {
            const float atClamp = c.fold (sign * clampEdge * 1.0001f);
            // Looser than the checks below because rounding may leave this input just inside the
            // clamp, where the curve still has a slope.
            EXPECT_NEAR (c.fold (sign * clampEdge), atClamp, 1e-3f);
            // Up to 1e20 times the edge the clamped value holds. Far larger inputs, such as 1e30,
            // give 0 in Bipolar instead, as the non-finite test checks.
            for (float beyond : { 1.001f, 2.0f, 1.0e6f, 1.0e20f })
                EXPECT_EQ (c.fold (sign * clampEdge * beyond), atClamp) << "beyond the clamp by " << beyond;
        }
    }
}

TEST (FoldCurve, BipolarFoldsWithPeriodFourAndIsOddOnEvenGrids)
{
    for (float count : { 3.0f, 5.0f, 7.0f, 9.0f, 14.0f })
    {
        SCOPED_TRACE ("count " + std::to_string (count));
        const auto c = curveFor (count, 100.0f, Mode::Bipolar);
        // Crossing z from -1 to 1 and back covers 4 units, so undriven the period is 4 / 1.156 =
        // 3.46 in input. The limit of 100 keeps the clamp out of reach.
        const float period = 4.0f / (FoldCurve::inputGain * c.scale);
        for (int i = 0; i < 400; ++i)
        {
            const float in = -3.0f + 6.0f * (float) i / 400.0f;
            EXPECT_NEAR (c.fold (in + period), c.fold (in), 2e-4f) << "at " << in;
            // The voiced grid used from nine segments on is not mirror-symmetric: its second point
            // is 0.15, but the mirror of 0.86 is 0.14. Only the even grids below it are exactly
            // odd.
            if (count < 9.0f)
            {
                EXPECT_NEAR (c.fold (-in), -c.fold (in), 1e-5f) << "at " << in;
            }
            // Adding the centre back undoes the subtraction and leaves the raw curve, which stays
            // within -1 to 1.
            EXPECT_LE (std::abs (c.fold (in) + c.centre), 1.0f + 1e-6f) << "at " << in;
        }
    }
}

TEST (FoldCurve, NonFiniteAndHugeInputsFoldToZero)
{
    const float inputs[] = { notANumber, -notANumber, infinity, -infinity };
    const float hugeInputs[] = { 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
    for (Mode mode : { Mode::Unipolar, Mode::Bipolar })
        for (float count : { 1.0f, 9.0f, 13.3f, 21.0f })
            for (float blend : { 0.0f, 0.6f, 1.0f })
                for (float limit : { 1.0f, 4.0f, infinity })
                {
                    const auto c = curveFor (count, limit, mode, blend);
                    for (float in : inputs)
                        EXPECT_EQ (c.fold (in), 0.0f) << "count " << count << " blend " << blend << " limit " << limit;
                    for (float in : hugeInputs)
                    {
                        // Unipolar is only required to stay finite here, since under an infinite
                        // limit a huge input is not cut off by the limit.
                        const float out = c.fold (in);
                        EXPECT_TRUE (std::isfinite (out));
                        if (mode == Mode::Bipolar)
                        {
                            EXPECT_EQ (out, 0.0f);
                        }
                    }
                }

    // Nonsense shape arguments still give a usable curve.
    const auto c = curveFor (notANumber, notANumber, Mode::Bipolar, notANumber);
    EXPECT_EQ (c.points, 2);
    EXPECT_EQ (c.limit, 1.0f);
    EXPECT_EQ (c.shape[0], 1.0f);
    EXPECT_TRUE (std::isfinite (c.fold (0.3f)));

    // A curve folded before its first build yields silence, not garbage.
    FoldCurve unbuilt;
    EXPECT_EQ (unbuilt.fold (0.5f), 0.0f);
}

TEST (FoldCurve, UnchangedCountOnlyUpdatesModeAndLimit)
{
    auto c = curveFor (12.0f, 1.0f, Mode::Unipolar);
    // A full copy, so later changes to c leave these reference points alone.
    const auto before = c;
    c.setShape (12.0f, 3.0f, Mode::Unipolar);
    EXPECT_EQ (c.limit, 3.0f);
    c.setShape (12.0f, 0.5f, Mode::Unipolar);
    EXPECT_EQ (c.limit, 1.0f) << "the limit never drops below 1";
    // Runs over the whole array, including entries past c.points, to show that a change of limit
    // touches no point.
    for (int i = 0; i < FoldCurve::maxPoints; ++i)
        ASSERT_EQ (c.x[i], before.x[i]);
    EXPECT_EQ (c.points, before.points);
    EXPECT_EQ (c.centre, before.centre);

    // Bipolar caps the count at 9, so the points are rebuilt; switching back rebuilds again.
    c.setShape (12.0f, 2.0f, Mode::Bipolar);
    EXPECT_EQ (c.mode, Mode::Bipolar);
    // The stored count is the capped one, not the 12 asked for. That is how a return to Unipolar
    // at 12 is seen as a change.
    EXPECT_EQ (c.count, 9.0f);
    EXPECT_EQ (c.points, 10);
    c.setShape (12.0f, 2.0f, Mode::Unipolar);
    EXPECT_EQ (c.count, 12.0f);
    EXPECT_EQ (c.points, before.points);
    EXPECT_EQ (c.scale, 1.0f);
    for (int i = 0; i < c.points; ++i)
        EXPECT_EQ (c.x[i], before.x[i]);
}

TEST (FoldCurve, BlendWritesTheFourShapingValues)
{
    struct Row { float u; float s1; float s2; float s3; };
    // The values for s1 agree with (1 - u) squared and those for s2 with 16 to the power -(1 - u),
    // u being clamped to 0..1 first. At u = 0.75 that is 0.25 * 0.25 = 0.0625 and 16^-0.25 = 0.5.
    const Row rows[] = {
        { 1.0f, 0.0f, 1.0f, 1.0f },
        { 0.0f, 1.0f, 0.0625f, 0.00625f },
        { 0.75f, 0.0625f, 0.5f, 0.53026f }, // 0.00625^(0.125)
        { -2.0f, 1.0f, 0.0625f, 0.00625f }, // clamped to 0
        { 7.0f, 0.0f, 1.0f, 1.0f },         // clamped to 1
    };
    for (const auto& r : rows)
    {
        FoldCurve c;
        // Starts from another blend, so a value that the second call failed to write would keep
        // its half-blend number and show up.
        c.setBlend (0.5f);
        c.setBlend (r.u);
        SCOPED_TRACE ("blend " + std::to_string (r.u));
        EXPECT_FLOAT_EQ (c.shape[0], std::fmin (1.0f, std::fmax (0.0f, r.u)));
        EXPECT_NEAR (c.shape[1], r.s1, 1e-6f);
        EXPECT_NEAR (c.shape[2], r.s2, 1e-6f);
        EXPECT_NEAR (c.shape[3], r.s3, 1e-4f);
    }
}

TEST (FoldCurve, FuzzStaysFiniteAndBounded)
{
    std::mt19937 rng (1234);
    // Each range overshoots what the curve accepts, so clamping of count, limit and blend is
    // exercised along with ordinary shapes.
    std::uniform_real_distribution<float> countDist (-2.0f, 24.0f), limitDist (0.0f, 20.0f), blendDist (-0.2f, 1.2f);
    std::normal_distribution<float> signal (0.0f, 3.0f);
    // One curve is reshaped throughout, so each shape is built on top of the previous one's state,
    // with the mode alternating.
    FoldCurve c;
    for (int shapeIndex = 0; shapeIndex < 300; ++shapeIndex)
    {
        c.setBlend (blendDist (rng));
        c.setShape (countDist (rng), limitDist (rng), shapeIndex % 2 ? Mode::Bipolar : Mode::Unipolar);
        for (int i = 0; i < 2000; ++i)
        {
            const float in = signal (rng) * (i % 100 == 0 ? 1.0e6f : 1.0f);
            const float out = c.fold (in);
            ASSERT_TRUE (std::isfinite (out));
            // The curve itself stays within 1 in size, and Bipolar's subtracted centre can add at
            // most its own size to that.
            ASSERT_LE (std::abs (out), 1.0f + std::abs (c.centre) + 1e-6f);
        }
    }
}

TEST (FoldCurve, FoldingInPlaceGivesThePerSampleValuesToTheBit)
{
    // Inputs across several fold periods, exact grid points and the special values, in an odd
    // count so that the samples left over after the wide steps are folded too.
    std::vector<float> inputs;
    for (int i = -3001; i <= 3001; ++i)
        inputs.push_back ((float) i * 0.002f);
    // Both zeros are listed because the comparison is by bits, and 3.0e-39 lies below the smallest
    // normal float, so it shows any difference in how the two paths treat such values.
    for (float v : { 0.0f, -0.0f, 1.0e-4f, -1.0e-4f, 0.5f, 1.0f, 2.0f, 1.0f / FoldCurve::inputGain, notANumber, infinity,
                     -infinity, 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), 3.0e-39f })
        inputs.push_back (v);
    // Compares representations because == takes 0 and -0 as equal and NaN as unequal to itself.
    const auto bits = [] (float v)
    {
        uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    for (Mode mode : { Mode::Unipolar, Mode::Bipolar })
        for (float count : { 1.0f, 2.5f, 9.0f, 13.3f, 21.0f })
            for (float blend : { 0.0f, 0.35f, 1.0f })
                for (float limit : { 1.0f, 2.7f, infinity })
                    for (bool invert : { false, true })
                    {
                        SCOPED_TRACE (testing::Message() << (mode == Mode::Bipolar ? "Bipolar" : "Unipolar") << " count "
                                                         << count << " blend " << blend << " limit " << limit
                                                         << (invert ? " inverted" : ""));
                        const auto c = curveFor (count, limit, mode, blend);
                        auto folded = inputs;
                        c.foldInPlace (folded.data(), (int) folded.size(), invert);
                        for (size_t i = 0; i < inputs.size(); ++i)
                        {
                            const float one = c.fold (inputs[i]);
                            // The invert flag affects Bipolar only. It must act as a true
                            // negation, so a zero result comes back with its sign bit flipped.
                            const float expected = mode == Mode::Bipolar && invert ? -one : one;
                            ASSERT_EQ (bits (folded[i]), bits (expected)) << "at " << inputs[i];
                        }
                    }
}
