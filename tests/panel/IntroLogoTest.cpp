#include "editor/ui/FoldMask.h"
#include "panel/FunView.h"
#include "panel/IntroLogo.h"
#include "panel/PanelLogo.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

// The panel's intro without a window: its curves at the moments that matter, its clock, where it
// lands, what it paints, and that folded frames reuse their memory. The intro in the real window
// is tested in IntroWindowTest.
namespace
{
namespace intro = txpanel::intro;

juce::Image productLogo()
{
    return juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
}

struct Panel
{
    testsupport::ProcessorHarness harness { "intro" };
    FunView view { harness.processor };
    double t = 50.0;

    explicit Panel (bool withLogo = true)
    {
        view.setSize (900, 500);
        if (withLogo)
            view.setLogos (productLogo());
    }

    void frame (double dt = 1.0 / 60.0)
    {
        t += dt;
        view.advance (t, dt);
    }

    // Advances to the frame at which the intro has run for `seconds`.
    void runTo (double seconds)
    {
        const auto start = view.introStart < 0.0 ? t + 1.0 / 60.0 : view.introStart;
        while (t + 1.0 / 60.0 < start + seconds - 1.0e-9)
            frame();
        frame (start + seconds - t);
    }

    juce::Image paintAt (float scale)
    {
        juce::Image out (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
        juce::Graphics g (out);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return out;
    }
};

// The largest difference of any channel between two pictures inside an area of device pixels.
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()) });
        }
    return most;
}

int darkPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
    return n;
}
} // namespace

TEST (IntroLogo, CurvesAtTheirMoments)
{
    struct Row
    {
        double t;
        float opacity, fold, glide;
    };
    const Row rows[] {
        { 0.0, 0.0f, 0.0f, 0.0f },      // the first frame draws nothing visible
        { 0.125, 0.875f, 0.0f, 0.0f },
        { 0.25, 1.0f, 0.0f, 0.0f },
        { 0.35, 1.0f, 0.0f, 0.0f },
        { 0.9, 1.0f, 0.25f, 0.0f },     // folding, not yet with the random bands
        { 1.45, 1.0f, 1.0f, 0.0f },
        { 1.5, 1.0f, 1.0f, 0.0f },
        { 1.75, 1.0f, 0.125f, 0.0f },
        { 1.85, 1.0f, 0.0f, 0.0f },
        { 2.1, 1.0f, 0.0f, 0.0f },
        { 2.2, 1.0f, 0.0f, 0.0625f },   // 4 c^3 with c = 0.25
        { 2.3, 1.0f, 0.0f, 0.5f },
        { 2.4, 1.0f, 0.0f, 0.9375f },   // 1 - (2 - 2c)^3 / 2 with c = 0.75
        { 2.5, 1.0f, 0.0f, 1.0f },
        { 2.6, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& r : rows)
    {
        EXPECT_NEAR (intro::opacity (r.t), r.opacity, 1.0e-5f) << "t = " << r.t;
        EXPECT_NEAR (intro::foldAmount (r.t), r.fold, 1.0e-5f) << "t = " << r.t;
        EXPECT_NEAR (intro::glide (r.t), r.glide, 1.0e-5f) << "t = " << r.t;
    }
    EXPECT_EQ (intro::glide (2.5), 1.0f) << "exactly at its end, so the logo lands exactly";
}

TEST (IntroLogo, GeometryGlidesFromTheMiddleOntoTheStaticLogo)
{
    // The 483 x 158 wordmark: 24 high it is 73.37 wide.
    struct Row
    {
        const char* name;
        float e;
        float width, centreX, centreY;
    };
    const Row rows[] {
        { "start", 0.0f, 330.0f, 450.0f, 225.0f },
        { "halfway (t = 2.3)", 0.5f, 201.68f, 255.34f, 125.5f },
        { "landed", 1.0f, 24.0f * 483.0f / 158.0f, 12.0f * 483.0f / 158.0f + 24.0f, 26.0f },
    };
    for (const auto& r : rows)
    {
        const auto a = intro::logoArea (r.e, 483, 158);
        EXPECT_NEAR (a.getWidth(), r.width, 0.05f) << r.name;
        EXPECT_NEAR (a.getHeight(), a.getWidth() * 158.0f / 483.0f, 1.0e-3f) << r.name;
        EXPECT_NEAR (a.getCentreX(), r.centreX, 0.05f) << r.name;
        EXPECT_NEAR (a.getCentreY(), r.centreY, 0.05f) << r.name;
    }
    EXPECT_EQ (intro::logoArea (1.0f, 483, 158), intro::restingArea (483, 158));
    EXPECT_EQ (intro::restingArea (483, 158).getPosition(), juce::Point<float> (24.0f, 14.0f));
    EXPECT_EQ (intro::foldedArea ({ 100.0f, 50.0f, 200.0f, 60.0f }), juce::Rectangle<float> (10.0f, 30.0f, 380.0f, 100.0f));
}

TEST (IntroLogo, ClockStartsAtTheFirstFrameAndEndsAtTwoPointSixSeconds)
{
    Panel p;
    EXPECT_FALSE (p.view.introPlaying);
    p.view.startIntro();
    EXPECT_TRUE (p.view.introPlaying);
    EXPECT_LT (p.view.introStart, 0.0) << "not started by the call";
    ASSERT_NE (p.view.introLogo, nullptr);
    EXPECT_EQ (p.view.introLogo->mask.width, 0) << "an empty mask until the first folded frame";
    EXPECT_FALSE (p.harness.processor.hasIntroPlayed()) << "asked for, not yet shown";

    p.frame();
    EXPECT_EQ (p.view.introStart, p.t);
    EXPECT_EQ (p.view.introTime, 0.0);
    EXPECT_TRUE (p.harness.processor.hasIntroPlayed()) << "its first frame marks the state";

    p.runTo (2.59);
    EXPECT_TRUE (p.view.introPlaying);
    p.runTo (2.6);
    EXPECT_FALSE (p.view.introPlaying);

    // A later intro reuses the holder and starts from its own first frame.
    const auto* holder = p.view.introLogo.get();
    p.frame (1.0);
    p.view.startIntro();
    EXPECT_EQ (p.view.introLogo.get(), holder);
    p.frame();
    EXPECT_EQ (p.view.introStart, p.t);
}

TEST (IntroLogo, LandsExactlyOnTheStaticLogo)
{
    for (auto scale : { 1.0f, 1.5f, 2.0f })
    {
        Panel p;
        const auto logoPixels = (intro::restingArea (483, 158).expanded (2.0f) * scale).getSmallestIntegerContainer();

        p.view.startIntro();
        p.frame();
        const auto first = p.paintAt (scale);
        p.runTo (2.55); // landed, still playing
        ASSERT_TRUE (p.view.introPlaying);
        const auto landed = p.paintAt (scale);
        p.runTo (2.6);
        ASSERT_FALSE (p.view.introPlaying);
        const auto after = p.paintAt (scale);

        EXPECT_EQ (largestDifference (landed, after, logoPixels), 0) << "the static logo takes over without a jump, " << scale;
        EXPECT_GT (darkPixels (after, logoPixels), 50) << scale;
        EXPECT_EQ (darkPixels (first, logoPixels), 0) << "no static logo while the intro plays, " << scale;
        // The first frame is at opacity 0: the middle of the panel shows what it shows afterwards.
        const auto middle = (juce::Rectangle<float> (285.0f, 170.0f, 330.0f, 110.0f) * scale).getSmallestIntegerContainer();
        EXPECT_EQ (largestDifference (first, after, middle), 0) << scale;
    }
}

TEST (IntroLogo, FoldsTheLogoInInkWiderThanItself)
{
    Panel p;
    p.view.startIntro();
    p.frame();
    p.runTo (0.3); // before the fold: the logo in its own width
    const auto plain = p.paintAt (1.0f);
    p.runTo (1.5); // full fold
    const auto folded = p.paintAt (1.0f);

    // The fold's outer lobes reach beyond the logo's own 330 units (x 285..615).
    const juce::Rectangle<int> left { 140, 160, 140, 130 }, right { 620, 160, 140, 130 };
    Panel still;
    still.frame();
    const auto background = still.paintAt (1.0f);
    EXPECT_EQ (largestDifference (plain, background, left), 0);
    EXPECT_EQ (largestDifference (plain, background, right), 0);
    EXPECT_GT (largestDifference (folded, background, left), 60);
    EXPECT_GT (largestDifference (folded, background, right), 60);
    EXPECT_GT (darkPixels (plain, { 285, 170, 330, 110 }), 500) << "the logo in the middle before the fold";

    // The mask at the display's density, 330 x 108 units.
    EXPECT_EQ (p.view.introLogo->mask.width, 330);
    EXPECT_EQ (p.view.introLogo->mask.height, juce::roundToInt (330.0f * 158.0f / 483.0f));
    p.paintAt (2.0f);
    EXPECT_EQ (p.view.introLogo->mask.width, 660) << "built again for another density";
}

TEST (IntroLogo, FoldedFramesReuseTheirMemory)
{
    Panel p;
    p.view.startIntro();
    p.frame();
    p.runTo (1.0);
    p.paintAt (2.0f);
    auto& frame = p.view.introLogo->frame;
    ASSERT_TRUE (frame.image.isValid());
    const auto pixelsOf = [] (juce::Image& image) { return juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data; };
    const auto* before = pixelsOf (frame.image);
    const auto* coverage = frame.coverage.data();
    p.frame();
    p.paintAt (2.0f);
    EXPECT_EQ (pixelsOf (frame.image), before) << "the same image, rewritten";
    EXPECT_EQ (frame.coverage.data(), coverage);

    // Rendering a frame of an unchanged size allocates nothing.
    const auto& mask = p.view.introLogo->mask;
    long allocations = 0;
    {
        testsupport::ScopedAllocationCount count;
        txui::renderFolded (mask, 0.8f, 1.2, 2.0f, juce::Colour (0xff18181a), frame);
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);

    // And it is the frame the pure routine makes.
    const auto fresh = txui::renderFolded (mask, 0.8f, 1.2, 2.0f, juce::Colour (0xff18181a));
    ASSERT_EQ (fresh.getBounds(), frame.image.getBounds());
    EXPECT_EQ (largestDifference (fresh, frame.image, fresh.getBounds()), 0);
}

TEST (IntroLogo, WithoutALogoItStillLastsItsTime)
{
    Panel p (false);
    p.view.startIntro();
    p.frame();
    p.runTo (1.0);
    p.paintAt (1.0f); // draws nothing, and does not fail
    EXPECT_TRUE (p.view.introPlaying);
    p.runTo (2.6);
    EXPECT_FALSE (p.view.introPlaying);
}

TEST (IntroLogo, ShrunkCopyKeepsThinLinesWhole)
{
    // A one-pixel line across a 100-wide picture, shrunk four times: every column of the copy
    // keeps a quarter of the line's weight, none drops out.
    juce::Image line (juce::Image::ARGB, 100, 40, true);
    for (int x = 0; x < 100; ++x)
        line.setPixelAt (x, 21, juce::Colours::black);
    const auto copy = txpanel::shrunkCopy (line, 25.0f, 10.0f);
    ASSERT_EQ (copy.getBounds(), juce::Rectangle<int> (0, 0, 25, 10));
    for (int x = 0; x < 25; ++x)
    {
        EXPECT_NEAR (copy.getPixelAt (x, 5).getAlpha(), 64, 1) << x;
        EXPECT_EQ (copy.getPixelAt (x, 4).getAlpha(), 0) << x;
    }

    // A fractional size covers its last column only in part.
    const auto part = txpanel::shrunkCopy (line, 24.5f, 10.0f);
    EXPECT_EQ (part.getWidth(), 25);
    EXPECT_LT (part.getPixelAt (24, 5).getAlpha(), part.getPixelAt (23, 5).getAlpha());
    EXPECT_TRUE (txpanel::shrunkCopy ({}, 10.0f, 10.0f).isNull());
}

TEST (IntroLogo, StaticLogosWaveStaysWholeAtEveryDensity)
{
    // The wave under the letters is a line a few pixels thick in the 483 x 158 picture, shrunk
    // three to seven times on the panel. Column by column across its run, the painted logo
    // darkens the panel under the wave's rows: no column of it drops out.
    const auto picture = productLogo();
    ASSERT_TRUE (picture.isValid());
    const int waveTop = 100, waveBottom = 145; // picture rows below the letters
    int firstColumn = picture.getWidth(), lastColumn = -1;
    for (int x = 0; x < picture.getWidth(); ++x)
        for (int y = waveTop; y < waveBottom; ++y)
            if (picture.getPixelAt (x, y).getAlpha() > 128)
            {
                firstColumn = std::min (firstColumn, x);
                lastColumn = std::max (lastColumn, x);
            }
    ASSERT_GT (lastColumn - firstColumn, 300) << "the wave runs across most of the logo";

    for (auto scale : { 1.0f, 1.25f, 2.0f })
    {
        Panel with, without (false);
        with.frame();
        without.frame();
        const auto a = with.paintAt (scale), b = without.paintAt (scale);
        const auto area = intro::restingArea (picture.getWidth(), picture.getHeight()) * scale;
        const auto unit = area.getWidth() / (float) picture.getWidth(); // device pixels per picture pixel
        const auto top = (int) std::floor (area.getY() + waveTop * unit), bottom = (int) std::ceil (area.getY() + waveBottom * unit);
        int weakest = 255;
        for (auto x = (int) std::ceil (area.getX() + (firstColumn + 3) * unit); x < (int) (area.getX() + (lastColumn - 3) * unit); ++x)
        {
            int strongest = 0;
            for (int y = top; y < bottom; ++y)
                strongest = std::max (strongest, (int) (255.0f * (b.getPixelAt (x, y).getBrightness() - a.getPixelAt (x, y).getBrightness())));
            weakest = std::min (weakest, strongest);
        }
        EXPECT_GT (weakest, 40) << "scale " << scale;
    }
}
