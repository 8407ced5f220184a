#include "DiscHarness.h"
#include "panel/DiscColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// The disc's simulation: where each ring's window lies in the capture rings, what the rings see
// of the sound, the spin model with its coast to rest on a whole turn, and the reflection colours.
using disctest::Panel;
using disctest::frame;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

const fundisc::Rings::Ring& ring (const fundisc::Rings& r, bool outer, int index)
{
    return r.rings[(size_t) (outer ? fundisc::innerRings + index : index)];
}

// Fills the whole capture (65,536 samples ending at write index w) with f of the distance behind w.
void fillBehind (CaptureBuffer& c, int w, const std::function<float (int ring, int behind)>& f)
{
    for (int behind = 1; behind <= CaptureBuffer::ringSize; ++behind)
        for (int r = 0; r < 3; ++r)
            c.rings[(size_t) r][(size_t) ((w - behind) & CaptureBuffer::ringMask)].store (f (r, behind));
    c.writeIndex.store (w);
}
} // namespace

TEST (DiscSimulation, RingWindowsStayInsideTheCaptureRing)
{
    const fundisc::Rings rings;
    struct Row
    {
        const char* name;
        double rate;
        bool outer;
        int index;
        int length, delay, search;
    };
    const Row rows[] {
        { "44.1 kHz, last inner ring", 44100.0, false, 6, 2646, 7409, 1883 },
        { "48 kHz, last outer ring", 48000.0, true, 14, 1440, 18816, 2050 },
        { "below 8 kHz counts as 8 kHz", 4000.0, false, 3, 480, 672, 342 },
        { "not a number counts as 8 kHz", std::nan (""), false, 3, 480, 672, 342 },
        { "141 kHz still as it is", 141000.0, true, 14, 4230, 55272, 6021 },
        // Above about 141 kHz the outer rings would reach round the ring: their delays share the
        // history there is.
        { "192 kHz, last outer ring", 192000.0, true, 14, 5760, 51577, 8198 },
        { "192 kHz, middle outer ring", 192000.0, true, 7, 5760, 25789, 8198 },
        { "192 kHz, inner rings as they are", 192000.0, false, 6, 11520, 32256, 8198 },
        { "384 kHz, windows at most 16384", 384000.0, false, 6, 16384, 32754, 16397 },
    };
    for (const auto& r : rows)
    {
        const auto w = rings.windowOf (ring (rings, r.outer, r.index), r.rate);
        EXPECT_EQ (w.length, r.length) << r.name;
        EXPECT_EQ (w.delay, r.delay) << r.name;
        EXPECT_EQ (w.search, r.search) << r.name;
    }

    for (double rate = 8000.0; rate <= 4.0e6; rate *= 1.13)
        for (const auto& r : rings.rings)
        {
            const auto w = rings.windowOf (r, rate);
            EXPECT_LE (w.delay + w.length + w.search, CaptureBuffer::ringSize - 1) << rate;
            EXPECT_GE (w.delay, 0);
            EXPECT_GE (w.length, 16);
        }
}

TEST (DiscSimulation, WindowsAreContiguousAcrossTheWrapOfTheWriteIndex)
{
    // The same sound behind the write index gives the same rings whether the windows lie inside
    // the ring or straddle its end (65,535 to 0).
    auto sound = [] (int r, int behind) {
        const auto x = (float) behind;
        return r == 2 ? std::sin (x * 0.013f) : 0.4f * std::sin (x * 0.0071f + (float) r) + 0.2f * std::sin (x * 0.093f);
    };
    auto analyseAt = [&] (int w) {
        auto capture = std::make_unique<CaptureBuffer>();
        fillBehind (*capture, w, sound);
        auto rings = std::make_unique<fundisc::Rings>();
        rings->analyse (*capture, true, frame);
        return rings;
    };

    const auto inside = analyseAt (60000), across = analyseAt (100), atEnd = analyseAt (0);
    for (size_t i = 0; i < fundisc::ringCount; ++i)
    {
        EXPECT_EQ (std::memcmp (inside->rings[i].wave, across->rings[i].wave, sizeof (inside->rings[i].wave)), 0) << "ring " << i;
        EXPECT_EQ (std::memcmp (inside->rings[i].wave, atEnd->rings[i].wave, sizeof (inside->rings[i].wave)), 0) << "ring " << i;
        EXPECT_GT (inside->rings[i].level, 0.0f) << "ring " << i;
    }
    EXPECT_EQ (inside->energy, across->energy);
    EXPECT_GT (inside->energy, 0.0f);
}

TEST (DiscSimulation, ALowSineStandsStillOnTheInnerRings)
{
    // A 50 Hz tone in the low band; 800 samples a frame are not a whole number of its periods, yet
    // the trigger locks every inner ring's window to an upward zero crossing.
    auto capture = std::make_unique<CaptureBuffer>();
    auto rings = std::make_unique<fundisc::Rings>();
    long long position = 0;
    auto play = [&] (int samples) {
        for (int i = 0; i < samples; ++i, ++position)
        {
            const auto v = 0.5f * (float) std::sin (twoPi * 50.0 * (double) position / 48000.0);
            const auto at = (size_t) (position & CaptureBuffer::ringMask);
            capture->rings[0][at].store (0.0f);
            capture->rings[1][at].store (v);
            capture->rings[2][at].store (v);
        }
        capture->writeIndex.store ((int) (position & CaptureBuffer::ringMask));
    };

    play (70000);
    rings->analyse (*capture, true, frame);
    float first[fundisc::innerRings][fundisc::bins];
    for (int i = 0; i < fundisc::innerRings; ++i)
        std::memcpy (first[i], rings->rings[(size_t) i].wave, sizeof (first[i]));

    for (int f = 0; f < 12; ++f)
    {
        play (800);
        rings->analyse (*capture, true, frame);
        for (int i = 0; i < fundisc::innerRings; ++i)
        {
            float worst = 0.0f;
            for (int b = 0; b < fundisc::bins; ++b)
                worst = std::max (worst, std::abs (rings->rings[(size_t) i].wave[b] - first[i][b]));
            // Within a few percent of the tone's 0.5: a bin at a downward zero crossing may pick
            // the sample just above or just below zero.
            EXPECT_LT (worst, 0.04f) << "inner ring " << i << " after frame " << f;
        }
    }
}

TEST (DiscSimulation, WithoutAudioTheRingsFadeAndTheEnergyIsZero)
{
    Panel p;
    long long position = 0;
    auto audio = [&] {
        p.write (position, 800, [] (int r, long long at) { return r == 1 ? 0.3f * (float) std::sin ((double) at * 0.02) : 0.2f; });
        position += 800;
    };
    // The first frame of sound: the fast follower rises at rate 30.
    audio();
    p.step();
    EXPECT_NEAR (p.view->energyFast, p.view->discRings.energy * (1.0 - std::exp (-30.0 * frame)), 1.0e-6);
    p.run (0.5, audio);
    ASSERT_TRUE (p.view->captureLive);
    ASSERT_GT (p.view->discRings.energy, 0.0f);

    // No new samples: live for less than 0.15 s more, then every waveform fades to 0 at
    // 1 - exp (-9 dt) a frame and the energy is 0.
    double stopped = p.t;
    while (p.view->captureLive)
        p.step();
    EXPECT_NEAR (p.t - stopped, 0.15, frame + 1.0e-9);
    EXPECT_EQ (p.view->discRings.energy, 0.0f);

    // The loudness followers fall: the fast one at rate 7, the slow one behind it at rate 3.5.
    const auto& r = p.view->discRings.rings[2];
    for (int f = 0; f < 5; ++f)
    {
        const auto before = r.display[40], level = r.level;
        const auto fast = p.view->energyFast, slow = p.view->energySlow;
        p.step();
        EXPECT_NEAR (r.display[40], before * std::exp (-9.0 * frame), 1.0e-6) << f;
        EXPECT_NEAR (r.level, level * std::exp (-9.0 * frame), 1.0e-6) << f;
        const auto newFast = fast * std::exp (-7.0 * frame);
        EXPECT_NEAR (p.view->energyFast, newFast, 1.0e-6) << f;
        EXPECT_NEAR (p.view->energySlow, slow + (newFast - slow) * (1.0 - std::exp ((newFast > slow ? -12.0 : -3.5) * frame)), 1.0e-6) << f;
        for (float v : r.wave)
            ASSERT_EQ (v, 0.0f);
    }

    // Faded to exactly nothing, the rings wake with the first frames of sound again.
    p.run (30.0);
    for (const auto& ring : p.view->discRings.rings)
        ASSERT_EQ (ring.level, 0.0f);
    p.run (0.25, audio);
    EXPECT_TRUE (p.view->captureLive);
    EXPECT_GT (p.view->discRings.energy, 0.0f);
    EXPECT_GT (p.view->discRings.loudestLevel(), 1.0e-3f);
}

TEST (DiscSimulation, SpinModel)
{
    // The amount at 0 from rest: no kick, no boost, nothing moves and nothing is rendered.
    {
        Panel p;
        p.harness.set (ParamIds::amount, 0.0f);
        p.make();
        p.run (3.0);
        EXPECT_EQ (p.view->discAngle, 0.0);
        EXPECT_EQ (p.view->spinSpeed, 0.0f);
        EXPECT_EQ (p.view->spinBoost, 0.0f);
        EXPECT_FALSE (p.view->settling);
        EXPECT_FALSE (p.view->discValid);
    }

    // The switch off: the disc stands at its rest angle whatever the amount.
    {
        Panel p;
        p.harness.set (ParamIds::amount, 100.0f);
        p.run (1.0);
        ASSERT_GT (p.view->spinSpeed, 1.0f);
        p.view->spinOn = false;
        for (int f = 0; f < 60; ++f)
        {
            p.step();
            ASSERT_EQ (p.view->discAngle, 0.0) << f;
            ASSERT_EQ (p.view->spinSpeed, 0.0f) << f;
            ASSERT_EQ (p.view->shownSpeed, 0.0f) << f;
        }
    }

    // One sweep of the fader over its full travel adds up to 4 turns per second of boost, which
    // decays with the kick holding; the boost never exceeds 6 however often the fader rises.
    Panel p;
    p.harness.set (ParamIds::amount, 0.0f);
    p.make();
    p.run (0.5);
    float most = 0.0f;
    // A drag: the fader's cap, and so the amount shown, follows the mouse exactly.
    p.view->dragState = FunView::hitFader;
    auto sweep = [&] (float from, float to, int frames) {
        for (int i = 0; i <= frames; ++i)
        {
            p.harness.set (ParamIds::amount, from + (to - from) * (float) i / (float) frames);
            p.step();
            most = std::max (most, p.view->spinBoost);
        }
    };
    sweep (0.0f, 100.0f, 30);
    EXPECT_LE (most, 4.0f);
    EXPECT_GT (most, 3.0f);
    const auto boost = p.view->spinBoost;
    p.step();
    EXPECT_NEAR (p.view->spinBoost, boost * std::exp (-frame / 1.4), 1.0e-5);
    for (int i = 0; i < 4; ++i)
    {
        sweep (100.0f, 0.0f, 3);
        sweep (0.0f, 100.0f, 3);
    }
    EXPECT_LE (most, 6.0f);
    EXPECT_GT (most, 5.0f);

    // Lowering the amount to 0 starts a coast that never turns back and ends exactly on a whole
    // turn, with the disc angle reset to 0.
    p.harness.set (ParamIds::amount, 0.0f);
    p.view->dragState = 0;
    // The disc angle is the fraction of the whole angle turned since the picture's rest angle.
    double turned = p.view->discAngle, previous = p.view->discAngle;
    bool coasted = false;
    for (int f = 0; f < 60 * 60 && (p.view->spinSpeed > 0.0f || p.view->discAngle != 0.0); ++f)
    {
        p.step();
        coasted = coasted || p.view->settling;
        auto d = p.view->discAngle - previous;
        if (d < -0.5)
            d += 1.0;
        EXPECT_GE (d, -1.0e-9);
        turned += d;
        previous = p.view->discAngle;
    }
    EXPECT_TRUE (coasted);
    EXPECT_FALSE (p.view->settling);
    EXPECT_EQ (p.view->discAngle, 0.0);
    EXPECT_EQ (p.view->spinSpeed, 0.0f);
    EXPECT_EQ (p.view->engage, 0.0f);
    EXPECT_NEAR (turned, std::round (turned), 1.0e-5) << turned;
}

TEST (DiscSimulation, CoastStopsAtTheNextWholeTurnFarEnoughAhead)
{
    struct Row
    {
        const char* name;
        double angle;
        float speed;
        double target;
    };
    // At 0.6 turns per second (the least cap) the disc needs 0.6^2 / 1.8 = 0.2 turns to stop; at
    // 1.0 it needs 0.56.
    const Row rows[] {
        { "0.6 turns/s, half a turn to go", 0.5, 0.5f, 1.0 },
        { "0.6 turns/s, 0.15 to go: one more turn", 0.85, 0.5f, 2.0 },
        { "1.0 turns/s, 0.9 to go", 0.1, 1.0f, 1.0 },
        { "1.0 turns/s, 0.4 to go: one more turn", 0.6, 1.0f, 2.0 },
    };
    for (const auto& r : rows)
    {
        Panel p;
        p.harness.set (ParamIds::amount, 0.0f);
        p.make();
        auto& v = *p.view;
        v.lastAmount = v.amountShown = 0.0f;
        v.discAngle = r.angle;
        v.spinSpeed = r.speed;
        v.stepSpin (frame);
        EXPECT_TRUE (v.settling) << r.name;
        EXPECT_EQ (v.settleTarget, r.target) << r.name;
        // The cap is the speed at the trigger, after this frame's slowing.
        EXPECT_FLOAT_EQ (v.settleMax, std::max (0.6f, r.speed * std::exp (-(float) frame / 0.75f))) << r.name;
    }
}

TEST (DiscSimulation, ReflectionColours)
{
    // The very first frame sets the colours directly, later frames glide toward the reflection.
    Panel p;
    p.harness.set (ParamIds::amount, 60.0f);
    p.make();
    p.step();
    auto& v = *p.view;
    ASSERT_NE (v.spectrum, nullptr);
    for (int j = 0; j < FunView::meterSegments; ++j)
        EXPECT_EQ (v.ledColour[j], fundisc::reflectionColour (*v.spectrum, v.ledPhase, 244.0f, 224.5f, j)) << j;
    EXPECT_EQ (v.softClipColour, fundisc::reflectionColour (*v.spectrum, v.ledPhase, 376.0f, -214.0f, 16));
    EXPECT_EQ (v.softClipColour.getAlpha(), 255);

    // The lamps see the rainbow move at 0.4 of the disc's turn.
    const auto phase = v.ledPhase, angle = v.discAngle;
    p.step();
    auto d = v.discAngle - angle;
    d -= std::floor (d + 0.5);
    EXPECT_NEAR (v.ledPhase, phase + 0.4 * d - std::floor (phase + 0.4 * d), 1.0e-9);

    // A jump of the rainbow: the stored colour moves only part of the way per frame.
    v.ledPhase += 0.25;
    const auto before = v.ledColour[5];
    p.step();
    const auto target = fundisc::reflectionColour (*v.spectrum, v.ledPhase, 244.0f, 224.5f, 5);
    const auto towards = [] (juce::uint8 from, juce::uint8 now, juce::uint8 to) {
        return (now - from) * (to - from) >= 0 && std::abs (now - to) <= std::abs (from - to);
    };
    EXPECT_NE (v.ledColour[5], target);
    EXPECT_TRUE (towards (before.getRed(), v.ledColour[5].getRed(), target.getRed()));
    EXPECT_TRUE (towards (before.getGreen(), v.ledColour[5].getGreen(), target.getGreen()));
    EXPECT_TRUE (towards (before.getBlue(), v.ledColour[5].getBlue(), target.getBlue()));

    // The tint follows the amount.
    p.run (6.0);
    EXPECT_NEAR (v.tint, fundisc::smoothstep ((0.6f - 0.04f) / 0.96f) * 0.9f, 1.0e-3f);
    p.harness.set (ParamIds::amount, 0.0f);
    p.run (10.0);
    EXPECT_EQ (v.tint, 0.0f);

    // Frame by frame the lamps arrive at the jumped rainbow's colours (within the glide's last
    // step, which rounds to nothing below 18 levels), also where they lay far from them.
    ASSERT_EQ (v.discAngle, 0.0); // the disc has come to rest
    v.ledPhase += 0.25;
    const auto phaseAfterJump = v.ledPhase;
    p.run (6.0);
    ASSERT_EQ (v.ledPhase, phaseAfterJump);
    auto far = 0;
    for (int j = 0; j < FunView::meterSegments; ++j)
    {
        const auto to = fundisc::reflectionColour (*v.spectrum, v.ledPhase, 244.0f, 224.5f, j);
        const auto from = fundisc::reflectionColour (*v.spectrum, v.ledPhase - 0.25, 244.0f, 224.5f, j);
        far = std::max ({ far, std::abs (to.getRed() - from.getRed()), std::abs (to.getGreen() - from.getGreen()) });
        EXPECT_LE (std::abs (v.ledColour[j].getRed() - to.getRed()), 18) << j;
        EXPECT_LE (std::abs (v.ledColour[j].getGreen() - to.getGreen()), 18) << j;
        EXPECT_LE (std::abs (v.ledColour[j].getBlue() - to.getBlue()), 18) << j;
    }
    EXPECT_GT (far, 40);
}

TEST (DiscSimulation, SpectrumOncePerProcessAndWhiteWithoutAPicture)
{
    Panel a, b;
    a.step();
    b.step();
    EXPECT_EQ (a.view->spectrum.get(), b.view->spectrum.get());

    // The spectrum of the disc picture has colour in it; without a picture everything is white.
    const auto& s = *a.view->spectrum;
    ASSERT_EQ (s.size(), (size_t) (256 * 22 * 3));
    float spread = 0.0f;
    for (size_t i = 0; i + 2 < s.size(); i += 3)
        spread = std::max (spread, std::max ({ s[i], s[i + 1], s[i + 2] }) - std::min ({ s[i], s[i + 1], s[i + 2] }));
    EXPECT_GT (spread, 0.2f);

    const auto white = fundisc::buildSpectrum ({});
    for (float x : white)
        ASSERT_EQ (x, 1.0f);
    for (double phase : { 0.0, 0.3, 0.77 })
        EXPECT_EQ (fundisc::reflectionColour (white, phase, 244.0f, 224.5f, 3), juce::Colour (0xffffffff));
}

TEST (DiscSimulation, FieldPhaseStaysWithinOneTurn)
{
    Panel p;
    auto& v = *p.view;
    struct Row
    {
        const char* name;
        float start;
    };
    const Row rows[] { { "after a long session", 5000.0f }, { "just below a turn", 6.2831f }, { "after the fader went down", -2.0f } };
    for (const auto& r : rows)
    {
        v.fieldPhase = r.start;
        p.step();
        auto expected = std::fmod ((double) r.start + 0.1 * frame, twoPi);
        if (expected < 0.0)
            expected += twoPi;
        EXPECT_GE (v.fieldPhase, 0.0f) << r.name;
        EXPECT_LT (v.fieldPhase, (float) twoPi) << r.name;
        EXPECT_NEAR (v.fieldPhase, expected, 1.0e-3) << r.name;
    }
}

TEST (DiscSimulation, QuietOnlyWhenTheSoundHasSettled)
{
    Panel p;
    p.run (0.2);
    EXPECT_TRUE (p.view->discQuiet());

    long long position = 0;
    p.run (0.3, [&] {
        p.write (position, 800, [] (int, long long at) { return 0.3f * (float) std::sin ((double) at * 0.05); });
        position += 800;
    });
    EXPECT_FALSE (p.view->discQuiet());

    // Turning "Sound bends the reflections" off freezes the rings and the energy where they are.
    p.view->soundBends = false;
    const auto energy = p.view->discRings.energy, level = p.view->discRings.rings[9].level;
    p.run (1.0);
    EXPECT_EQ (p.view->discRings.energy, energy);
    EXPECT_EQ (p.view->discRings.rings[9].level, level);
    EXPECT_FALSE (p.view->discLens()) << "no lens without the switch";

    p.view->soundBends = true;
    p.run (3.0);
    EXPECT_TRUE (p.view->discQuiet());
}

TEST (DiscSimulation, NonFiniteSamplesNeverEnterTheRings)
{
    auto capture = std::make_unique<CaptureBuffer>();
    const auto inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    fillBehind (*capture, 1000, [&] (int r, int behind) {
        if (behind % 7 == 0)
            return nan;
        if (behind % 13 == 0)
            return r == 1 ? -inf : inf;
        return 0.3f * std::sin ((float) behind * 0.01f);
    });
    auto rings = std::make_unique<fundisc::Rings>();
    rings->analyse (*capture, true, frame);
    for (const auto& r : rings->rings)
    {
        for (float v : r.wave)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_TRUE (std::isfinite (r.level));
    }
    EXPECT_TRUE (std::isfinite (rings->energy));
    EXPECT_GT (rings->energy, 0.0f);
}
