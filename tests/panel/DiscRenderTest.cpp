#include "DiscHarness.h"
#include "panel/DiscLens.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The disc's picture: what preparation builds at each display scale, what the optics make of the
// still picture, the lens field, the slices the passes are split into, the hub overlay, and what
// each frame renders and repaints.
using disctest::Panel;
using disctest::frame;

namespace
{
// Records what the panel asks to repaint instead of repainting it.
struct RepaintLog final : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas;
    int whole = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}
    void clear()
    {
        areas.clear();
        whole = 0;
    }
};

RepaintLog& logRepaints (FunView& view)
{
    auto* log = new RepaintLog();
    view.setCachedComponentImage (log); // owned by the view
    view.setVisible (true);
    return *log;
}

// A panel on which the disc spins and the sound bends the reflections.
void spinWithSound (Panel& p, float amount = 70.0f, double seconds = 1.0)
{
    p.startAudio();
    p.harness.set (ParamIds::amount, amount);
    p.run (seconds, [&] { p.playFrame (90.0, 0.6f); });
}

uint32_t brightness (uint32_t pixel)
{
    return ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
}

// The static layer, the disc picture shown and the hub overlay drawn by JUCE one over the other,
// at that scale.
juce::Image layersDrawn (FunView& v, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.drawImage (v.backgroundCache, { 0.0f, 0.0f, 900.0f, 500.0f });
    v.refreshDiscImage(); // copied only for a paint that draws it
    g.drawImage (v.discValid ? v.discImage : v.staticDisc, v.discBounds().toFloat());
    g.drawImage (v.hubOverlay, v.hubOverlayArea);
    return image;
}

// How many pixels of the composed square differ from `expected` at `square`; with `only`, just
// those for which it is true.
int compositeDiffers (const FunView& v, const juce::Image& expected, juce::Rectangle<int> square,
                      const std::function<bool (int, int)>& only = {})
{
    int n = 0;
    for (int y = 0; y < square.getHeight(); ++y)
        for (int x = 0; x < square.getWidth(); ++x)
            if ((! only || only (x, y)) && v.discComposite.getPixelAt (x, y) != expected.getPixelAt (square.getX() + x, square.getY() + y))
                ++n;
    return n;
}
} // namespace

TEST (DiscRender, PreparedSizesAtEachDisplayScale)
{
    struct Row
    {
        float scale;
        int size, polarRows, polarAngles;
    };
    const Row rows[] { { 1.0f, 368, 118, 1024 }, { 1.5f, 552, 176, 1024 }, { 2.0f, 736, 234, 2048 } };
    Panel p;
    auto& v = *p.view;
    ASSERT_EQ (v.art->disc.getWidth(), 736);
    for (const auto& r : rows)
    {
        v.prepareCd (r.scale);
        EXPECT_EQ (v.optics.size, r.size) << r.scale;
        EXPECT_EQ (v.staticDisc.getWidth(), r.size) << r.scale;
        EXPECT_EQ (v.discImage.getWidth(), r.size) << r.scale;
        EXPECT_EQ (v.optics.polarRows, r.polarRows) << r.scale;
        EXPECT_EQ (v.optics.polarAngles, r.polarAngles) << r.scale;
        EXPECT_FLOAT_EQ (v.optics.scale, r.scale);
        EXPECT_FLOAT_EQ (v.optics.centre, 184.0f);
        EXPECT_EQ (v.optics.polar.size(), (size_t) (r.polarRows * r.polarAngles * 4));
        EXPECT_FALSE (v.discValid);
    }
    // At scale 2 the still disc is the picture itself, not a rescaled copy.
    EXPECT_EQ (v.staticDisc.getPixelData(), v.art->disc.getPixelData());

    // Preparing again for the same scale rebuilds nothing.
    const auto* quads0 = v.optics.quads.data();
    v.discValid = true;
    v.prepareCd (2.0f);
    EXPECT_EQ (v.optics.quads.data(), quads0);
    EXPECT_TRUE (v.discValid);
}

TEST (DiscRender, AStillDiscRendersExactlyTheStillPicture)
{
    for (float scale : { 1.0f, 2.0f })
    {
        Panel p;
        auto& v = *p.view;
        v.prepareCd (scale);
        auto& o = v.optics;
        o.rotation = 0.0f;
        o.rotCos = 1.0f;
        o.rotSin = 0.0f;
        o.smear = 0.0f;
        o.lensOn = false;
        auto out = disctest::markedAnnulus (o, v.discSource);
        o.renderRows (out.data(), 0, o.size);
        EXPECT_EQ (out, v.discSource) << scale;

        // A blur shorter than 0.8 device pixels at the outer edge leaves every pixel sharp: turned
        // by a quarter, the picture is the same with that blur as without.
        o.rotation = 0.25f;
        o.rotCos = 0.0f;
        o.rotSin = 1.0f;
        o.renderRows (out.data(), 0, o.size);
        const auto sharp = out;
        o.smear = 0.79f / (juce::MathConstants<float>::twoPi * scale * 174.6f);
        out = disctest::markedAnnulus (o, v.discSource);
        o.renderRows (out.data(), 0, o.size);
        EXPECT_EQ (out, sharp) << scale;
        EXPECT_NE (out, v.discSource) << scale;
    }
}

TEST (DiscRender, LensBeyondThePictureSamplesItsEdge)
{
    Panel p;
    auto& v = *p.view;
    v.prepareCd (1.0f);
    auto& o = v.optics;
    for (size_t i = 0; i < o.lens.size(); i += 4)
        o.lens[i] = 1000.0f; // dx far past the right edge
    o.lensOn = true;
    o.prepareLensSteps();
    o.smear = 0.0f;
    std::vector<uint32_t> out (v.discSource.size());
    o.renderRows (out.data(), 0, o.size);
    for (int r = 0; r < o.size; r += 7)
        for (auto q = o.rowQuads[(size_t) r]; q < o.rowQuads[(size_t) r + 1]; ++q)
            for (int x : o.quads[(size_t) q].x)
                ASSERT_EQ (out[(size_t) (r * o.size + x)], v.discSource[(size_t) (r * o.size + o.size - 1)]) << r << "," << x;
}

TEST (DiscRender, BlurTailsBehindTheRotation)
{
    Panel p;
    auto& v = *p.view;
    v.prepareCd (1.0f);
    auto& o = v.optics;
    const auto E = o.polarAngles;

    // One bright opaque column in an opaque dark ring.
    const int row = 50, bright = 300;
    for (int j = 0; j < E; ++j)
    {
        auto* cell = &o.polar[((size_t) row * (size_t) E + (size_t) j) * 4];
        const float c = j == bright ? 1.0f : 0.0f;
        cell[0] = cell[1] = cell[2] = c;
        cell[3] = 255.0f;
    }
    o.smearPixels.assign ((size_t) (o.polarRows * E), 0u);
    o.buildSrgb (1.0f);
    o.intensity = 0.0f;

    // A whole turn: each column gathers the columns ahead of it with weights falling as
    // exp (-distance / E), round the whole circle.
    o.smear = 1.0f;
    o.buildSmear (row, row + 1);
    const auto* out = &o.smearPixels[(size_t) row * (size_t) E];
    EXPECT_GE (brightness (out[bright]), brightness (out[bright - 1]));
    EXPECT_GT (brightness (out[bright]), brightness (out[bright - 300]));
    EXPECT_GT (brightness (out[bright - 300]), brightness (out[bright + 1]));
    EXPECT_GT (brightness (out[bright + 1]), 0u) << "the tail wraps round the circle";

    // With intensity 0 the blur is the plain circular exponential tail, without peak hold, grain
    // or colour boost: compare one row with the tail summed round the circle.
    for (float smear : { 0.002f, 0.05f, 0.4f })
    {
        o.smear = smear;
        o.buildSmear (row, row + 1);
        const auto tail = std::max (0.25, (double) smear * E);
        const auto k = std::exp (-1.0 / tail);
        for (int j : { bright, bright - 1, bright - 3, bright - 40, bright + 1, 0 })
        {
            const auto distance = (bright - j + E) % E;
            const auto T = (1.0 - k) * std::pow (k, distance) / (1.0 - std::pow (k, E));
            const auto expected = (int) o.toSrgb[(int) std::clamp (T * 4095.0 + 0.5, 0.0, 4095.0)];
            EXPECT_NEAR ((int) (out[j] & 0xff), expected, 1) << smear << " column " << j;
            EXPECT_EQ (out[j] >> 24, 255u);
        }
    }
}

TEST (DiscRender, LensRowsOutsideTheBandStayStill)
{
    std::vector<float> source ((size_t) (fundisc::fieldRows * fundisc::bins * 2));
    juce::Random random (3);
    for (auto& x : source)
        x = random.nextFloat() * 80.0f - 40.0f;
    std::vector<float> lens ((size_t) (fundisc::fieldRows * fundisc::bins * 4), 7.0f);

    for (float mode : { 0.0f, 0.5f, 1.0f })
    {
        fundisc::buildLensField (lens, source, { 1.0f, 1.0f, mode, 0.3f, 1.0f });
        int moving = 0;
        for (int k = 0; k < fundisc::fieldRows; ++k)
        {
            const auto r = 64.0f + ((float) k + 0.5f) * 118.0f / 64.0f;
            float most = 0.0f;
            for (int j = 0; j < fundisc::bins * 4; ++j)
                most = std::max (most, std::abs (lens[(size_t) (k * fundisc::bins * 4 + j)]));
            if (r <= 70.1f || r >= 172.6f)
                EXPECT_EQ (most, 0.0f) << "row " << k << " at radius " << r << ", mode " << mode;
            else
                moving += most > 0.0f ? 1 : 0;
        }
        EXPECT_GT (moving, 40) << mode;
    }
}

TEST (DiscRender, SlicesAndInlineRenderTheSamePixels)
{
    Panel p;
    spinWithSound (p);
    auto& v = *p.view;
    ASSERT_TRUE (v.discLens());
    ASSERT_TRUE (v.optics.smearOn);

    struct Row
    {
        const char* name;
        int helpers, slices;
    };
    const Row rows[] {
        { "inline", 0, 4 }, { "1 slice", 3, 1 }, { "2 slices", 3, 2 }, { "3 slices", 3, 3 }, { "4 slices", 3, 4 }, { "2 slices, 1 helper", 1, 2 },
        { "5 slices, 2 helpers", 2, 5 },
    };
    std::vector<uint32_t> pixels, blur;
    for (const auto& r : rows)
    {
        v.sliceRunner.setHelpers (r.helpers);
        v.slices = r.slices;
        v.discPixels = disctest::markedAnnulus (v.optics, v.discSource);
        std::fill (v.optics.smearPixels.begin(), v.optics.smearPixels.end(), 0xdeadbeef);
        v.optics.smearBuilt = -1.0f; // the blur pass runs too
        ASSERT_TRUE (v.renderOptics (true)) << r.name;
        EXPECT_TRUE (v.optics.smearDirty) << r.name;
        EXPECT_EQ (v.pool.getNumJobs(), 0) << r.name << ": no job outlives its frame";
        if (pixels.empty())
        {
            pixels = v.discPixels;
            blur = v.optics.smearPixels;
            EXPECT_NE (pixels, v.discSource);
            continue;
        }
        EXPECT_TRUE (v.discPixels == pixels) << r.name;
        EXPECT_TRUE (v.optics.smearPixels == blur) << r.name;
    }
}

TEST (DiscRender, SliceRunnerNeverWaitsForAThreadThatHasNotStarted)
{
    // The pool's only thread is held by another job, so the pass's own job cannot start: the
    // caller renders every slice itself and returns without waiting for it.
    juce::ThreadPool pool (1);
    juce::WaitableEvent release;
    std::atomic<bool> heldOn { false }, started { false };
    pool.addJob ([&] {
        started = true;
        heldOn = ! release.wait (20000);
    });
    while (! started)
        juce::Thread::yield();

    fundisc::SliceRunner runner (pool, 1);
    std::vector<int> done (40, 0);
    runner.run ((int) done.size(), 4, [&] (int from, int to) {
        for (int i = from; i < to; ++i)
            ++done[(size_t) i];
    });
    release.signal();
    EXPECT_EQ (done, std::vector<int> (40, 1));
    EXPECT_TRUE (runner.idle());
    pool.removeAllJobs (false, -1);
    EXPECT_FALSE (heldOn) << "the pass waited for the held thread";

    // Uneven and empty slices: every row exactly once.
    for (int n : { 1, 3, 7, 118, 368 })
        for (int slices : { 1, 2, 3, 4, 9 })
        {
            std::vector<std::atomic<int>> seen ((size_t) n);
            runner.run (n, slices, [&] (int from, int to) {
                for (int i = from; i < to; ++i)
                    ++seen[(size_t) i];
            });
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (seen[(size_t) i].load(), 1) << n << " rows, " << slices << " slices, row " << i;
        }
}

TEST (DiscRender, HelpersAndSlicesForTheMachine)
{
    struct Row
    {
        int cpus, helpers;
    };
    for (const auto& r : { Row { 1, 0 }, Row { 2, 1 }, Row { 3, 2 }, Row { 4, 3 }, Row { 8, 3 }, Row { 32, 3 } })
        EXPECT_EQ (FunView::sliceHelpersFor (r.cpus), r.helpers) << r.cpus << " CPUs";

    Panel p;
    const auto cpus = juce::SystemStats::getNumCpus();
    EXPECT_EQ (p.view->slices, juce::jlimit (2, 4, cpus));
    EXPECT_EQ (p.view->sliceRunner.helpers(), FunView::sliceHelpersFor (cpus));
}

TEST (DiscRender, WhatEachFrameRendersAndRepaints)
{
    Panel p;
    auto& v = *p.view;
    auto& log = logRepaints (v);
    const auto disc = v.discBounds();
    EXPECT_EQ (disc, juce::Rectangle<int> (266, 64, 368, 368));

    // At rest: nothing rendered, and nothing else changes, so nothing is repainted.
    p.run (1.0);
    log.clear();
    p.run (1.0);
    EXPECT_TRUE (log.areas.empty());
    EXPECT_EQ (log.whole, 0);
    EXPECT_FALSE (v.discValid);

    // Spinning with nothing else moving: each frame renders and repaints the disc's bounds only.
    p.harness.set (ParamIds::amount, 50.0f);
    p.run (3.0);
    log.clear();
    p.run (1.0);
    EXPECT_EQ (log.whole, 0);
    EXPECT_EQ ((int) log.areas.size(), 60);
    for (const auto& a : log.areas)
        ASSERT_EQ (a, disc);
    EXPECT_TRUE (v.discValid);

    // A whole-turn blur without lens renders once, then repaints nothing: it looks the same at
    // every angle.
    log.clear();
    v.spinSpeed = 25.0f;
    EXPECT_TRUE (v.renderOptics (false));
    for (int i = 0; i < 5; ++i)
    {
        v.discAngle += 0.3;
        EXPECT_FALSE (v.renderOptics (false));
    }
    EXPECT_EQ (log.areas.size(), 1u);

    // A blur length that changes by less than 0.4 % keeps the blur built before.
    v.spinSpeed = 2.0f;
    ASSERT_TRUE (v.renderOptics (false));
    const auto built = v.optics.smearBuilt;
    const auto blur = v.optics.smearPixels;
    v.spinSpeed = 2.006f;
    ASSERT_TRUE (v.renderOptics (false));
    EXPECT_FALSE (v.optics.smearDirty);
    EXPECT_EQ (v.optics.smear, built);
    EXPECT_TRUE (v.optics.smearPixels == blur);
    v.spinSpeed = 2.02f;
    ASSERT_TRUE (v.renderOptics (false));
    EXPECT_TRUE (v.optics.smearDirty);
    EXPECT_NE (v.optics.smearBuilt, built);

    // Back at rest: one frame returns the still picture, then nothing is rendered.
    p.harness.set (ParamIds::amount, 0.0f);
    for (int f = 0; f < 60 * 30 && (v.spinSpeed > 0.0f || v.discAngle != 0.0); ++f)
        p.step();
    ASSERT_EQ (v.discAngle, 0.0);
    p.step();
    EXPECT_FALSE (v.discValid);
    log.clear();
    EXPECT_FALSE (v.renderOptics (false));
    EXPECT_TRUE (log.areas.empty());
}

TEST (DiscRender, ARenderedFrameAllocatesNothing)
{
    Panel p;
    spinWithSound (p, 80.0f);
    auto& v = *p.view;
    ASSERT_TRUE (v.discLens());
    for (int i = 0; i < 3; ++i) // the pool's job list grows once
    {
        v.optics.smearBuilt = -1.0f;
        v.renderOptics (true);
    }

    for (int i = 0; i < 5; ++i)
    {
        p.playFrame (90.0, 0.6f);
        v.optics.smearBuilt = -1.0f; // with the blur pass
        testsupport::ScopedAllocationCount count;
        v.analyseDisc (frame);
        v.stepSpin (frame);
        v.stepReflections (frame);
        ASSERT_TRUE (v.renderOptics (v.discLens()));
        EXPECT_EQ (count.count(), 0) << "frame " << i;
    }
}

TEST (DiscRender, HubOverlayAtTheHubsBounds)
{
    struct Row
    {
        float scale;
        int pixels;
    };
    for (const auto& r : { Row { 1.0f, 122 }, Row { 1.5f, 184 }, Row { 2.0f, 244 } })
    {
        Panel p;
        p.view->makeCaches (r.scale);
        const auto& hub = p.view->hubOverlay;
        ASSERT_TRUE (hub.isValid()) << r.scale;
        EXPECT_EQ (hub.getWidth(), r.pixels) << r.scale;
        EXPECT_EQ (hub.getHeight(), r.pixels) << r.scale;
        // Whole device pixels round the hub's circle of radius 60.
        const auto area = p.view->hubOverlayArea;
        EXPECT_NEAR (area.getWidth() * r.scale, (float) r.pixels, 1.0e-3f);
        EXPECT_TRUE (area.contains (juce::Rectangle<float> (390.0f, 188.0f, 120.0f, 120.0f)));
        // Opaque over the hub, clear in its corners.
        EXPECT_EQ (hub.getPixelAt (r.pixels / 2 + (int) (40 * r.scale), r.pixels / 2).getAlpha(), 255);
        EXPECT_EQ (hub.getPixelAt (r.pixels / 2, r.pixels / 2).getAlpha(), 255) << "the chassis shows in the cap";
        EXPECT_EQ (hub.getPixelAt (1, 1).getAlpha(), 0);
    }
}

TEST (DiscRender, TheDiscSquareShowsItsLayersAsIfDrawnOneOverTheOther)
{
    // On the display's own pixels the disc's square is painted as one opaque picture. It must show
    // what the static layer, the disc picture and the hub overlay drawn one over the other show,
    // at rest, on every frame of a spin (the picture changes each frame) and back at rest, and
    // the static layer must still show all round the square.
    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        Panel p;
        auto& v = *p.view;
        const auto w = (int) std::ceil (900 * scale), h = (int) std::ceil (500 * scale);
        juce::Image shot (juce::Image::ARGB, w, h, true);
        const auto paint = [&] {
            juce::Graphics g (shot);
            g.addTransform (juce::AffineTransform::scale (scale));
            v.paint (g);
        };
        const auto layered = [&] { return layersDrawn (v, scale); };
        const auto square = (v.discBounds().toFloat() * scale).toNearestInt();
        // Pixels of the square and of a frame of 1 unit round it that differ (the dormant knob patches begin beyond it); the hub's lettering
        // and the fader reading, drawn over the hub, are left out (within 62 units of the centre).
        const auto differing = [&] (const juce::Image& expected) {
            int n = 0;
            const auto around = square.expanded (juce::roundToInt (scale));
            for (int y = around.getY(); y < around.getBottom(); ++y)
                for (int x = around.getX(); x < around.getRight(); ++x)
                {
                    const auto d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) / scale - FunView::discCentre;
                    if (d.getDistanceFromOrigin() > 62.0f && shot.getPixelAt (x, y) != expected.getPixelAt (x, y))
                        ++n;
                }
            return n;
        };
        const auto compositeDiffering = [&] (const juce::Image& expected) { return compositeDiffers (v, expected, square); };

        paint();
        ASSERT_TRUE (v.compositeValid) << scale;
        EXPECT_FALSE (v.discValid);
        EXPECT_EQ (v.discComposite.getBounds(), square.withZeroOrigin()) << scale;
        EXPECT_EQ (differing (layered()), 0) << "at rest, scale " << scale;
        EXPECT_EQ (compositeDiffering (layered()), 0) << "at rest, scale " << scale;

        p.harness.set (ParamIds::amount, 50.0f);
        p.run (1.0);
        for (int i = 0; i < 3; ++i)
        {
            p.step();
            ASSERT_TRUE (v.discValid);
            paint();
            EXPECT_EQ (differing (layered()), 0) << "spinning, frame " << i << ", scale " << scale;
            EXPECT_EQ (compositeDiffering (layered()), 0) << "spinning, frame " << i << ", scale " << scale;
        }

        // Stopped by the disc's switch, the still picture returns at once from a turned one.
        p.harness.set (ParamIds::amount, 0.0f);
        v.spinOn = false;
        p.step();
        ASSERT_FALSE (v.discValid);
        paint();
        EXPECT_EQ (differing (layered()), 0) << "back at rest, scale " << scale;
    }
}

TEST (DiscRender, EachFormOfTheSquaresBlendShowsTheLayers)
{
    // The square blended one to one in each form the machine runs (one pixel at a time, four,
    // eight), whole and only over the spans that move, against JUCE drawing the three layers: at
    // rest, spinning with the lens bent, and with layers of made-up pixels at every alpha (runs of
    // opaque pixels, one of alpha 254 among them, clear ones, light with alpha 0, channels above
    // their alpha whose sums saturate) over a background and under a hub of any bytes.
    const auto forms = disctest::composeForms();
    const char* names[] { "one at a time", "four at a time", "eight at a time" };

    uint32_t seed = 12345u;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto any = [&] { return (next() << 8) ^ next(); }; // 32 random bits
    const auto upTo = [] (uint32_t alpha, uint32_t bits) {   // premultiplied: no channel above alpha
        const auto c = [&] (int shift) { return ((bits >> shift) & 0xffu) % (alpha + 1) << shift; };
        return alpha << 24 | c (16) | c (8) | c (0);
    };
    // Any bytes into an area of an RGB picture, or premultiplied pixels of any alpha into an ARGB one.
    const auto randomPixels = [&] (juce::Image& image, juce::Rectangle<int> area) {
        const juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto bits = any();
                if (d.pixelFormat == juce::Image::ARGB)
                    *reinterpret_cast<uint32_t*> (d.getPixelPointer (x, y)) = upTo (bits >> 24, bits);
                else
                    reinterpret_cast<juce::PixelRGB*> (d.getPixelPointer (x, y))->setARGB (255, (juce::uint8) (bits >> 16), (juce::uint8) (bits >> 8), (juce::uint8) bits);
            }
    };
    const auto madeUpDisc = [&] (std::vector<uint32_t>& pixels) {
        for (size_t k = 0; k < pixels.size(); k += 11) // runs of 11, across the steps of four and eight
        {
            const auto kind = next() % 6, odd = next() % 11;
            for (size_t i = k; i < std::min (pixels.size(), k + 11); ++i)
            {
                const auto bits = any();
                const uint32_t kinds[] { 0xff000000u | bits, i - k == odd ? upTo (254, bits) : 0xff000000u | bits, 0u,
                                         upTo (bits >> 24, bits), bits & 0xffffffu, bits };
                pixels[i] = kinds[kind];
            }
        }
    };

    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        Panel p;
        auto& v = *p.view;
        juce::Image shot (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
        const auto paint = [&] {
            juce::Graphics g (shot);
            g.addTransform (juce::AffineTransform::scale (scale));
            v.paint (g);
        };
        const auto square = (v.discBounds().toFloat() * scale).toNearestInt();
        const auto check = [&] (const char* state) {
            const auto expected = layersDrawn (v, scale);
            const juce::Colour poison (0xff5a3c1eu);
            for (const auto form : forms)
            {
                v.composeLanes = form;
                const auto name = std::string (state) + ", " + names[(int) form] + ", scale " + std::to_string (scale);
                v.composedFrom = {};
                v.compositeValid = false;
                ASSERT_TRUE (v.composeDisc()) << name;
                EXPECT_EQ (compositeDiffers (v, expected, square), 0) << name << ", whole";

                // Only the spans blended again, into a square of another colour.
                v.discComposite.clear (v.discComposite.getBounds(), poison);
                v.compositeValid = false;
                ASSERT_TRUE (v.composeDisc()) << name;
                const auto moving = [&] (int x, int y) {
                    const auto& s = v.movingSpans[(size_t) y];
                    return (x >= s[0] && x < s[1]) || (x >= s[2] && x < s[3]);
                };
                EXPECT_EQ (compositeDiffers (v, expected, square, moving), 0) << name << ", the spans";
                int written = 0;
                for (int y = 0; y < square.getHeight(); ++y)
                    for (int x = 0; x < square.getWidth(); ++x)
                        written += ! moving (x, y) && v.discComposite.getPixelAt (x, y) != poison;
                EXPECT_EQ (written, 0) << name << ": pixels outside the spans written";
            }
            v.composeLanes = FunView::widestComposeLanes();
        };

        paint();
        ASSERT_TRUE (v.compositeValid) << scale;
        check ("at rest");

        spinWithSound (p, 80.0f, 1.5);
        ASSERT_TRUE (v.discValid);
        ASSERT_TRUE (v.discLens());
        check ("spinning, bent by the sound");

        randomPixels (v.backgroundCache, square);
        randomPixels (v.hubOverlay, v.hubOverlay.getBounds());
        madeUpDisc (v.discPixels);
        v.discImageCurrent = false;
        check ("made-up layers");
    }
}
