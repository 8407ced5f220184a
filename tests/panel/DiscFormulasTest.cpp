#include "DiscHarness.h"
#include "panel/DiscColours.h"
#include "panel/DiscLens.h"

#include <gtest/gtest.h>

#include <cmath>

// The disc's formulas by value: the reflection colours of a known spectrum, the boost and the
// coast of the spin, the lens source of known ring displays, the blur with light, and the
// parameters the rendering step hands to the optics. Every expectation is worked out here from
// the formula, never taken from the code under test.
using disctest::frame;
using disctest::Panel;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A spectrum of one colour at every angle for `lamp`, white for the other lamps.
std::vector<float> oneColour (int lamp, float r, float g, float b)
{
    std::vector<float> s ((size_t) (fundisc::bins * fundisc::lamps * 3), 1.0f);
    for (int c = 0; c < fundisc::bins; ++c)
    {
        auto* rgb = &s[((size_t) c * fundisc::lamps + (size_t) lamp) * 3];
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
    }
    return s;
}

int toByte (double x)
{
    return x <= 0.0 ? 0 : (x >= 1.0 ? 255 : (int) std::lround (255.0 * x));
}

double smoothstep (double x)
{
    x = std::clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Raw weight of a ring at field row k: exp (-((x - radius) / 8)^2) with x = 64 + 118 k / 63,
// normalised over the 22 rings.
double ringWeight (const fundisc::Rings& rings, int k, int ring)
{
    const auto x = 64.0 + k * 118.0 / 63.0;
    double sum = 0.0, mine = 0.0;
    for (int r = 0; r < fundisc::ringCount; ++r)
    {
        const auto w = std::exp (-std::pow ((x - rings.rings[(size_t) r].radius) * 0.125, 2.0));
        sum += w;
        mine = r == ring ? w : mine;
    }
    return mine / std::max (sum, 1.0e-6);
}
} // namespace

TEST (DiscFormulas, ReflectionColourOfAKnownSpectrum)
{
    struct Row
    {
        const char* name;
        float r, g, b;
    };
    const Row rows[] {
        { "orange: red largest, green above blue", 1.0f, 0.5f, 0.0f },
        { "pink: red largest, blue above green", 1.0f, 0.2f, 0.6f },
        { "green largest", 0.3f, 0.9f, 0.1f },
        { "blue largest", 0.4f, 0.2f, 0.8f },
        { "pale red: saturation eased", 1.0f, 0.75f, 0.75f },
        { "dim teal", 0.05f, 0.3f, 0.25f },
        { "grey: no hue, no saturation", 0.5f, 0.5f, 0.5f },
        { "black", 0.0f, 0.0f, 0.0f },
    };
    for (const auto& row : rows)
        for (int lamp : { 0, 16, 21 })
        {
            const auto spectrum = oneColour (lamp, row.r, row.g, row.b);
            // The hexcone hue and the eased saturation, from the bytes.
            const double R = toByte (row.r), G = toByte (row.g), B = toByte (row.b);
            const auto M = std::max ({ R, G, B }), m = std::min ({ R, G, B });
            double hue = 0.0;
            if (M > m)
            {
                hue = R == M ? (G - B) / (M - m) : (G == M ? 2.0 + (B - R) / (M - m) : 4.0 + (R - G) / (M - m));
                hue /= 6.0;
                hue += hue < 0.0 ? 1.0 : 0.0;
            }
            const auto saturation = M > 0.0 ? (1.0 - std::exp (-6.0 * (M - m) / M)) * 0.75 : 0.0;
            const juce::Colour expected ((float) hue, (float) saturation, 1.0f, (juce::uint8) 255);

            for (double phase : { 0.0, 0.37 })
            {
                const auto c = fundisc::reflectionColour (spectrum, phase, 244.0f, 224.5f, lamp);
                SCOPED_TRACE (std::string (row.name) + ", lamp " + std::to_string (lamp) + ", phase " + std::to_string (phase));
                EXPECT_NEAR (c.getRed(), expected.getRed(), 1);
                EXPECT_NEAR (c.getGreen(), expected.getGreen(), 1);
                EXPECT_NEAR (c.getBlue(), expected.getBlue(), 1);
                EXPECT_EQ (c.getAlpha(), 255);
            }
        }
}

TEST (DiscFormulas, OnlyRaisingTheFaderBoostsTheSpin)
{
    struct Row
    {
        const char* name;
        float from, to;
        double boost; // 4 x the rise, decayed with tau 1.4 s (the kick holds) over the sweep
    };
    // A sweep over 30 frames, one thirtieth of the travel a frame; the boost decays every frame.
    const auto decayed = [] (float rise) {
        const auto keep = std::exp (-frame / 1.4);
        double b = 0.0;
        for (int i = 0; i < 30; ++i)
            b = (b + 4.0 * rise / 30.0) * keep;
        return b;
    };
    const Row rows[] {
        { "down from the top alone", 100.0f, 10.0f, 0.0 },
        { "down half way", 60.0f, 20.0f, 0.0 },
        { "up from 10", 10.0f, 100.0f, decayed (0.9f) },
        { "up a little", 40.0f, 55.0f, decayed (0.15f) },
    };
    for (const auto& r : rows)
    {
        Panel p;
        auto& v = *p.view;
        v.amountShown = v.lastAmount = r.from;
        v.spinBoost = 0.0f;
        for (int i = 1; i <= 30; ++i)
        {
            v.amountShown = r.from + (r.to - r.from) * (float) i / 30.0f;
            v.stepSpin (frame);
            if (r.boost == 0.0)
            {
                ASSERT_EQ (v.spinBoost, 0.0f) << r.name << ", frame " << i;
            }
        }
        EXPECT_NEAR (v.spinBoost, r.boost, 1.0e-4) << r.name;
    }
}

TEST (DiscFormulas, CoastFollowsTheStoppingSpeedToAWholeTurn)
{
    struct Row
    {
        const char* name;
        double angle, target;
        float speed, cap;
    };
    const Row rows[] {
        { "at the least cap, 0.6 turns to go", 0.4, 1.0, 0.6f, 0.6f },
        { "slow, below the cap: speeds up toward it", 0.1, 1.0, 0.2f, 0.6f },
        { "fast, a turn and a half to go", 0.5, 2.0, 1.1f, 1.1f },
    };
    for (const auto& r : rows)
    {
        Panel p;
        auto& v = *p.view;
        v.amountShown = v.lastAmount = 0.0f;
        v.settling = true;
        v.settleTarget = r.target;
        v.settleDecel = 0.9f;
        v.settleMax = r.cap;
        v.spinSpeed = r.speed;
        v.discAngle = r.angle;

        // The coast as the formula has it: the speed capped by the stopping speed
        // sqrt (2 x 0.9 x remaining) (rising toward it with tau 0.4 s), the angle moved by it.
        double angle = r.angle, speed = r.speed;
        int frames = 0;
        bool arrived = false;
        while (! arrived && frames < 60 * 20)
        {
            const auto remaining = r.target - angle;
            const auto vStop = std::sqrt (2.0 * 0.9 * std::max (remaining, 0.0));
            const auto cap = std::min (vStop, (double) r.cap);
            speed = cap > speed ? speed + (cap - speed) * (1.0 - std::exp (-frame / 0.4)) : cap;
            const auto shown = std::clamp (speed, 0.0, vStop);
            angle += std::min (shown * frame, remaining);
            arrived = vStop <= 1.0e-4 || r.target - angle <= 1.0e-6;
            ++frames;

            v.stepSpin (frame);
            SCOPED_TRACE (std::string (r.name) + ", frame " + std::to_string (frames));
            if (arrived)
                break;
            ASSERT_TRUE (v.settling);
            EXPECT_NEAR (v.spinSpeed, speed, 2.0e-4);
            EXPECT_NEAR (v.shownSpeed, shown, 2.0e-4);
            EXPECT_NEAR (v.discAngle + std::floor (r.angle), angle - std::floor (angle) + std::floor (r.angle), 1.0e-4);
        }
        EXPECT_TRUE (arrived) << r.name;
        // It arrives in the frame the formula does, exactly on the picture's rest angle.
        EXPECT_FALSE (v.settling) << r.name;
        EXPECT_EQ (v.discAngle, 0.0) << r.name;
        EXPECT_EQ (v.spinSpeed, 0.0f) << r.name;

        // At the cap until the stopping distance is reached, then a deceleration of 0.9 turns/s^2.
        if (r.speed == r.cap)
        {
            const auto stopping = (double) r.cap * r.cap / 1.8;
            const auto seconds = (r.target - r.angle - stopping) / r.cap + r.cap / 0.9;
            EXPECT_NEAR (frames * frame, seconds, 4.0 * frame) << r.name;
        }
    }
}

TEST (DiscFormulas, LensSourceOfKnownRingDisplays)
{
    fundisc::Rings rings;
    std::vector<float> blur ((size_t) (fundisc::fieldRows * fundisc::bins));
    std::vector<float> source ((size_t) (fundisc::fieldRows * fundisc::bins * 2));

    // Two rings with one display value all round: an inner ring (soft limit 0.32, gain 28) and
    // an outer one (0.15, gain 24); every other ring shows nothing.
    const int inner = 3, outer = fundisc::innerRings + 5;
    const double innerShown = 0.2, outerShown = -0.1;
    std::fill (std::begin (rings.rings[inner].display), std::end (rings.rings[inner].display), (float) innerShown);
    std::fill (std::begin (rings.rings[outer].display), std::end (rings.rings[outer].display), (float) outerShown);
    fundisc::buildLensSource (rings, blur, source);

    const auto innerValue = std::tanh (innerShown / 0.32) * 28.0, outerValue = std::tanh (outerShown / 0.15) * 24.0;
    // A constant round the circle stays itself through the profile's and the blur's smoothing.
    const auto field = [&] (int k) {
        double sum = 0.0;
        for (auto [ring, value] : { std::pair { inner, innerValue }, std::pair { outer, outerValue } })
        {
            const auto w = ringWeight (rings, k, ring);
            sum += w > 0.002 ? w * value : 0.0;
        }
        return std::clamp (sum, -42.0, 42.0);
    };

    int bent = 0;
    for (int k = 0; k < fundisc::fieldRows; ++k)
    {
        const auto here = field (k), slope = field (std::min (k + 1, 63)) - field (std::max (k - 1, 0));
        bent += std::abs (slope) > 0.5 ? 1 : 0;
        for (int j : { 0, 77, 255 })
        {
            SCOPED_TRACE ("row " + std::to_string (k) + ", cell " + std::to_string (j));
            EXPECT_NEAR (source[(size_t) ((k * fundisc::bins + j) * 2)], here, 2.0e-3);
            EXPECT_NEAR (source[(size_t) ((k * fundisc::bins + j) * 2 + 1)], slope, 2.0e-3);
            EXPECT_NEAR (blur[(size_t) (k * fundisc::bins + j)], here, 2.0e-3);
        }
        for (int ring = 0; ring < fundisc::ringCount; ++ring)
            ASSERT_NEAR (rings.weights[k][ring], ringWeight (rings, k, ring), 1.0e-5) << "row " << k << ", ring " << ring;
    }
    EXPECT_GT (bent, 10);
}

TEST (DiscFormulas, RingSeamAndOutputEnergy)
{
    // The capture: the high and low parts of the output constant, the ring the inner rings read a
    // rising ramp, the raw low band above zero everywhere (no trigger: each window starts where it
    // lies).
    auto capture = std::make_unique<CaptureBuffer>();
    capture->sampleRate.store (48000.0);
    const int w = 30000;
    const auto ramp = [] (int position) { return 1.0e-5f * (float) position; };
    for (int i = 0; i < CaptureBuffer::ringSize; ++i)
    {
        capture->rings[0][(size_t) i].store (0.1f);
        capture->rings[1][(size_t) i].store (i < w ? ramp (i) : 0.2f);
        capture->rings[2][(size_t) i].store (0.5f);
    }
    capture->writeIndex.store (w);
    auto rings = std::make_unique<fundisc::Rings>();
    rings->analyse (*capture, true, frame);

    // Each bin takes the largest sample of its stretch of the window (the last one of a rising
    // ramp); the last 18 bins bend into the first by (j / 18)^2.
    for (int index : { 0, 4 })
    {
        const auto& ring = rings->rings[(size_t) index];
        const auto window = rings->windowOf (ring, 48000.0);
        const auto start = w - window.delay - window.length;
        const auto step = (double) window.length / 256.0;
        const auto raw = [&] (int b) { return ramp (start + std::max ((int) std::floor (b * step) + 1, (int) std::floor ((b + 1) * step)) - 1); };
        for (int b : { 0, 100, 237 })
            EXPECT_FLOAT_EQ (ring.wave[b], raw (b)) << "ring " << index << ", bin " << b;
        for (int j = 0; j < 18; ++j)
        {
            const auto f = j / 18.0;
            EXPECT_NEAR (ring.wave[238 + j], raw (238 + j) + (raw (0) - raw (238 + j)) * f * f, 1.0e-6) << "ring " << index << ", seam " << j;
        }
    }

    // The newest round (0.0078 x rate) samples of the output: rms x 2.4. The ring-1 samples behind
    // the write index are ramp values.
    const auto m = (int) std::lround (0.0078 * 48000.0);
    double sum = 0.0;
    for (int j = 1; j <= m; ++j)
        sum += std::pow (0.1 + (double) ramp (w - j), 2.0);
    EXPECT_NEAR (rings->energy, std::sqrt (sum / m) * 2.4, 1.0e-5);
}

TEST (DiscFormulas, BlurWithLightHoldsPeaksAndBoostsColour)
{
    Panel p;
    auto& v = *p.view;
    v.prepareCd (1.0f);
    auto& o = v.optics;
    const auto E = o.polarAngles;

    // One bright, coloured, opaque column in an opaque black ring, with a known grain.
    const int row = 40, bright = 500;
    const double colour[3] = { 0.2, 0.5, 0.9 }; // blue, green, red in linear light
    for (int j = 0; j < E; ++j)
    {
        auto* cell = &o.polar[((size_t) row * (size_t) E + (size_t) j) * 4];
        for (int c = 0; c < 3; ++c)
            cell[c] = j == bright ? (float) colour[c] : 0.0f;
        cell[3] = 255.0f;
    }
    o.smearPixels.assign ((size_t) (o.polarRows * E), 0u);
    o.buildSrgb (1.0f);

    struct Row
    {
        float smear, intensity, grain;
    };
    const Row rows[] { { 0.05f, 0.6f, 0.8f }, { 0.02f, 1.0f, -1.2f }, { 0.2f, 0.3f, 0.0f } };
    for (const auto& r : rows)
    {
        o.smear = r.smear;
        o.intensity = r.intensity;
        o.grain[(size_t) row] = r.grain;
        o.buildSmear (row, row + 1);

        const double d = r.intensity, u = r.grain;
        const auto tail = std::max (0.25, (double) r.smear * E);
        const auto k = std::exp (-1.0 / tail);
        const auto hold = std::exp (-1.0 / std::max (0.25, std::min (0.12 * E, 0.4 * tail * (0.25 * d * u + 1.0))));
        const auto brightness = 1.0 + 0.06 * d * u, peakMix = 0.9 * d, sat = 0.5 * d + 1.0;
        const auto* out = &o.smearPixels[(size_t) row * (size_t) E];
        for (int j : { bright, bright - 1, bright - 2, bright - 5, bright - 30, bright + 1 })
        {
            const auto distance = (bright - j + E) % E;
            double c[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                const auto T = colour[ch] * (1.0 - k) * std::pow (k, distance) / (1.0 - std::pow (k, E));
                const auto P = colour[ch] * std::pow (hold, distance);
                c[ch] = (T + (P - T) * peakMix) * brightness;
            }
            const auto M = 0.2126 * c[2] + 0.7152 * c[1] + 0.0722 * c[0];
            SCOPED_TRACE ("smear " + std::to_string (r.smear) + ", column " + std::to_string (j));
            for (int ch = 0; ch < 3; ++ch)
            {
                const auto boosted = std::max (0.0, (c[ch] - M) * sat + M);
                const auto expected = (int) o.toSrgb[(int) std::clamp (boosted * 4095.0 + 0.5, 0.0, 4095.0)];
                EXPECT_NEAR ((int) ((out[j] >> (8 * ch)) & 0xff), expected, 1) << "channel " << ch;
            }
            EXPECT_EQ (out[j] >> 24, 255u);
        }
    }
}

TEST (DiscFormulas, RenderingStepHandsTheOpticsItsParameters)
{
    Panel p;
    p.startAudio();
    p.harness.set (ParamIds::amount, 60.0f);
    p.run (1.0, [&] { p.playFrame (90.0, 0.6f); });
    auto& v = *p.view;
    ASSERT_TRUE (v.discLens());

    struct Row
    {
        const char* name;
        float amountShown, energyFast, energySlow, spinSpeed, mode;
    };
    const Row rows[] {
        { "slow follower quieter than the fast one", 60.0f, 0.9f, 0.3f, 0.6f, 0.0f },
        { "slow follower louder, half way to bipolar", 35.0f, 0.2f, 0.7f, 1.1f, 0.5f },
        { "slow follower above 1 is taken as 1", 90.0f, 0.5f, 1.6f, 0.3f, 1.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        v.amountShown = r.amountShown;
        v.energyFast = r.energyFast;
        v.energySlow = r.energySlow;
        v.spinSpeed = r.spinSpeed;
        v.modeShown = r.mode;
        v.optics.gamma = -1.0f;
        v.optics.smearBuilt = -1.0f;
        ASSERT_TRUE (v.renderOptics (true));
        const auto& o = v.optics;

        // The blur: a smear of the angle turned in 50 ms, its intensity, and the output table's
        // exponent 1 + 0.25 x intensity.
        const auto smear = std::min (r.spinSpeed * 0.05, 1.0);
        const auto intensity = smoothstep ((smear - 0.004) / 0.066);
        ASSERT_TRUE (o.smearOn);
        EXPECT_NEAR (o.smear, smear, 1.0e-6);
        EXPECT_NEAR (o.intensity, intensity, 1.0e-5);
        EXPECT_NEAR (o.gamma, 1.0 + 0.25 * intensity, 1.0e-5);

        // The lens: amount^1.15, shaped by the slow follower (at most 1), the mode shown and the
        // field phase, with the blur's intensity.
        ASSERT_TRUE (o.lensOn);
        std::vector<float> expected (o.lens.size());
        const fundisc::LensShape shape { (float) std::pow (r.amountShown / 100.0, 1.15), std::min (r.energySlow, 1.0f), r.mode,
                                         (float) (v.fieldPhase / twoPi), (float) intensity };
        fundisc::buildLensField (expected, v.lensSource, shape);
        double worst = 0.0, largest = 0.0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            worst = std::max (worst, (double) std::abs (o.lens[i] - expected[i]));
            largest = std::max (largest, (double) std::abs (expected[i]));
        }
        EXPECT_LT (worst, 1.0e-3 * largest);
        EXPECT_GT (largest, 1.0);

        // The steps the blur reads are those of this frame's lens: each cell's angle and radius
        // and their differences to the next angle cell round the circle.
        double stepsOff = 0.0;
        for (int c = 0; c < fundisc::Optics::lensRows * fundisc::Optics::lensCells; ++c)
        {
            const auto next = c - c % fundisc::Optics::lensCells + (c + 1) % fundisc::Optics::lensCells;
            const float want[4] { o.lens[(size_t) c * 4 + 2], o.lens[(size_t) c * 4 + 3], o.lens[(size_t) next * 4 + 2] - o.lens[(size_t) c * 4 + 2],
                                  o.lens[(size_t) next * 4 + 3] - o.lens[(size_t) c * 4 + 3] };
            for (int k = 0; k < 4; ++k)
                stepsOff = std::max (stepsOff, (double) std::abs (o.lensSteps[(size_t) c * 4 + (size_t) k] - want[k]));
        }
        EXPECT_EQ (stepsOff, 0.0);
    }
}

TEST (DiscFormulas, LensAnglesAreTheNearestFloats)
{
    // The lens's angles against atan2 in double precision rounded to float: exactly on the axes,
    // the diagonals and a table of points round the circle, within the last bit for random points
    // of every size and sign (the two agree but where double rounding falls between them).
    const std::vector<std::pair<float, float>> points {
        { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.0f, -1.0f }, { -0.0f, -1.0f }, { -1.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, -0.0f }, { -0.0f, 2.0f },
        { 1.0f, 1.0f }, { -1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f }, { 3.0f, -4.0f }, { -4.0f, 3.0f },
        { 1.0e-30f, 1.0f }, { 1.0f, 1.0e-30f }, { 100.0f, 100.00001f }, { 0.41421356f, 1.0f }, { 1.0f, 0.41421356f },
        { 64.0f, 140.0f }, { -170.0f, 20.5f }, { 5.0f, -181.0f }, { -0.3f, -120.0f },
    };
    std::vector<float> y, x;
    for (const auto& [py, px] : points)
    {
        y.push_back (py);
        x.push_back (px);
    }
    juce::Random random (11);
    while (y.size() < 200000)
    {
        const auto size = std::pow (10.0f, random.nextFloat() * 6.0f - 3.0f);
        y.push_back ((random.nextFloat() * 2.0f - 1.0f) * size);
        x.push_back ((random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, random.nextFloat() * 6.0f - 3.0f));
    }
    std::vector<float> got (y.size());
    fundisc::angles (y.data(), x.data(), got.data(), (int) y.size());

    for (size_t i = 0; i < y.size(); ++i)
    {
        const auto want = (float) std::atan2 ((double) y[i], (double) x[i]);
        if (i < points.size())
            EXPECT_EQ (got[i], want) << "atan2 (" << y[i] << ", " << x[i] << ")";
        else
            ASSERT_LE (std::abs (got[i] - want), std::abs (std::nextafter (want, 4.0f) - want)) << "atan2 (" << y[i] << ", " << x[i] << ")";
    }
}

TEST (DiscFormulas, LensFieldOfAKnownSource)
{
    // Every cell of the lens field worked out here in double precision from its formula, for a
    // pseudo-random source, in each style and half way between them.
    std::vector<float> source ((size_t) (fundisc::fieldRows * fundisc::bins * 2));
    juce::Random random (17);
    for (auto& x : source)
        x = random.nextFloat() * 60.0f - 30.0f;
    std::vector<float> lens ((size_t) (fundisc::fieldRows * fundisc::bins * 4));
    constexpr int bins = fundisc::bins;

    for (const auto mode : { 0.0, 0.5, 1.0 })
    {
        const double A = 0.8, e = 0.7, phase = 0.3, I = 0.6;
        fundisc::buildLensField (lens, source, { (float) A, (float) e, (float) mode, (float) phase, (float) I });
        double worst[4] {};
        for (int k = 0; k < fundisc::fieldRows; ++k)
        {
            const auto r = 64.0 + (k + 0.5) * 118.0 / 64.0;
            const auto env = smoothstep ((r - 70.1) / 21.0) * (1.0 - smoothstep ((r - 144.6) / 28.0));
            const auto theta = (0.2 * e + 0.03) * A * env * (r - 69.1) / 105.5;
            for (int j = 0; j < bins; ++j)
            {
                double want[4] {};
                if (env > 0.0)
                {
                    const auto a = (j + 0.5) / bins;
                    const auto cs = std::cos (twoPi * a), sn = std::sin (twoPi * a);
                    const auto px = r * cs, py = r * sn, tx = sn, ty = -cs;
                    const auto w = (a - phase - std::floor (a - phase)) * bins - 0.5;
                    const auto j0 = ((int) std::floor (w) + bins) % bins, j1 = (j0 + 1) % bins;
                    const auto f = w - std::floor (w);
                    const auto* s = &source[(size_t) k * bins * 2];
                    const auto D = env * (s[2 * j0] + f * (s[2 * j1] - s[2 * j0]));
                    const auto G = env * (s[2 * j0 + 1] + f * (s[2 * j1 + 1] - s[2 * j0 + 1]));
                    const auto ux = px + 0.34 * A * D * tx, uy = py + 0.34 * A * D * ty;
                    const auto p1x = ux * std::cos (theta) - uy * std::sin (theta), p1y = ux * std::sin (theta) + uy * std::cos (theta);
                    const auto pull = (r - (0.12 * A * std::abs (D) + 7.0 * A * e * env)) / r;
                    const auto p2x = px * pull + 0.55 * A * G * tx, p2y = py * pull + 0.55 * A * G * ty;
                    const auto qx = p1x + (p2x - p1x) * mode, qy = p1y + (p2y - p1y) * mode;
                    const auto turn = std::atan2 (qy, qx) / twoPi - a;
                    want[0] = qx - px;
                    want[1] = qy - py;
                    want[2] = turn - std::floor (turn + 0.5);
                    want[3] = (std::hypot (qx, qy) - r) * (1.0 + 0.6 * I) + 0.55 * I * (0.34 * A * D * (1.0 - mode) + 0.55 * A * G * mode);
                }
                for (int c = 0; c < 4; ++c)
                    worst[c] = std::max (worst[c], std::abs (lens[((size_t) k * bins + (size_t) j) * 4 + (size_t) c] - want[c]));
            }
        }
        SCOPED_TRACE (mode);
        EXPECT_LT (worst[0], 1.0e-4);
        EXPECT_LT (worst[1], 1.0e-4);
        EXPECT_LT (worst[2], 1.0e-6); // turns
        EXPECT_LT (worst[3], 1.0e-4);
    }
}
