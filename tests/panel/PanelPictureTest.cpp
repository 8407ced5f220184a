#include "DiscHarness.h"
#include "editor/ui/Theme.h"
#include "panel/IntroLogo.h"
#include "support/AllocationCounter.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

// The panel's picture of itself where it does not lie one to one on the static layer's pixels:
// at 125 % the panel's corner falls on half pixels of the window (30 units of toolbar above it), at
// 75 % and on a double-density screen at 125 % and 150 % the static layer is resampled. There the
// picture is kept at the window's pixels and shows what painting every layer into the window
// shows; the list of areas waiting for it stays short; and a frame of the spinning disc, with its
// paint, makes no large allocation.
namespace
{
using disctest::frame;
using disctest::Panel;

// Where the panel lies in the window: that many pixels a unit, its top-left that far down.
struct Placement
{
    float scale, top;
};

juce::Image blank (Placement at)
{
    return juce::Image (juce::Image::ARGB, (int) std::ceil (900.0f * at.scale), (int) std::ceil (at.top + 500.0f * at.scale), true);
}

juce::AffineTransform transformFor (Placement at)
{
    return juce::AffineTransform::scale (at.scale).translated (0.0f, at.top);
}

// The panel's own paint, through its picture.
juce::Image painted (FunView& v, Placement at)
{
    auto image = blank (at);
    juce::Graphics g (image);
    g.addTransform (transformFor (at));
    g.reduceClipRegion (v.getLocalBounds()); // as JUCE paints a component
    v.paint (g);
    return image;
}

// Every layer painted straight into the window's image, one over the other.
juce::Image layered (FunView& v, Placement at)
{
    auto image = blank (at);
    juce::Graphics g (image);
    g.addTransform (transformFor (at));
    g.reduceClipRegion (v.getLocalBounds());
    v.paintPanel (g, false);
    return image;
}

// The largest difference of a channel, how many pixels differ and where.
struct Difference
{
    int largest = 0, pixels = 0;
    juce::Rectangle<int> where;
};

Difference difference (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour (x, y), q = pb.getPixelColour (x, y);
            const auto m = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            if (m == 0)
                continue;
            d.largest = std::max (d.largest, m);
            ++d.pixels;
            d.where = d.where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.where.getUnion ({ x, y, 1, 1 });
        }
    return d;
}

void playLoud (Panel& p)
{
    p.playFrame (110.0, 0.6f);
}

// A panel whose intro has started, with the logo, painted at 100 % in its window.
struct Intro
{
    Panel p;
    FunView& v = *p.view;
    juce::Image window = blank ({ 1.0f, 30.0f });

    Intro()
    {
        v.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
        v.startIntro();
    }

    void frame()
    {
        p.step();
        juce::Graphics g (window);
        g.addTransform (transformFor ({ 1.0f, 30.0f }));
        g.reduceClipRegion (v.getLocalBounds());
        v.paint (g);
    }
};
} // namespace

TEST (PanelPicture, AtTheWindowsPixelsItIsTheLayersDrawnThere)
{
    // The static layer and the hub resampled once by JUCE, the disc picture resampled by hand each
    // frame as JUCE does: the same pixels as every layer drawn into the window. Where JUCE's own
    // stepping along a row rounds a 256th of a pixel the other way (its steps start afresh at each
    // run of its clip, and the picture's clip is not the window's), a sprite's pixel may differ by
    // one level: a few pixels at 75 % and at 250 %, none at 125 % and 300 %.
    const Placement placements[] { { 1.25f, 37.5f }, { 0.75f, 22.5f }, { 2.5f, 75.0f }, { 3.0f, 90.0f } };
    for (const auto at : placements)
    {
        Panel p;
        auto& v = *p.view;
        v.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
        p.startAudio();
        // The disc's square resampled and blended in each form the machine runs.
        const auto forms = disctest::composeForms();
        const auto check = [&] (const char* state) {
            for (const auto form : forms)
            {
                v.composeLanes = form;
                v.composedFrom = {};
                v.compositeValid = false;
                v.markChanged (v.discBounds()); // the square blended again in this form
                const auto picture = painted (v, at); // first: it prepares the layers for the placement
                const auto d = difference (picture, layered (v, at));
                EXPECT_LE (d.largest, 1) << state << " at " << at.scale << ", form " << (int) form << ", in " << d.where.toString() << " ("
                                         << d.pixels << " pixels)";
                EXPECT_EQ (v.pictureDensity, at.scale) << "the picture is at the window's pixels";
                if (at.scale == 1.25f || at.scale == 3.0f)
                {
                    EXPECT_EQ (d.pixels, 0) << state << " at " << at.scale << ", form " << (int) form << ": exactly the layers";
                }
                if (d.pixels > 0)
                    std::cout << state << " at " << at.scale << ": " << d.pixels << " pixels one level off, in " << d.where.toString() << std::endl;
            }
            v.composeLanes = FunView::widestComposeLanes();
        };

        p.run (0.5);
        check ("at rest");
        EXPECT_FALSE (v.discValid);

        p.harness.set (ParamIds::amount, 50.0f);
        p.run (1.0);
        for (int i = 0; i < 3; ++i)
        {
            p.step();
            ASSERT_TRUE (v.discValid);
            check ("spinning");
        }

        p.harness.set (ParamIds::amount, 80.0f);
        p.run (1.5, [&] { playLoud (p); });
        ASSERT_TRUE (v.discLens());
        for (int i = 0; i < 2; ++i)
        {
            playLoud (p);
            p.step();
            check ("bent by loud sound");
        }

        p.harness.set (ParamIds::amount, 0.0f);
        v.spinOn = false;
        for (int i = 0; i < 60 * 20 && v.discValid; ++i)
            p.step();
        ASSERT_FALSE (v.discValid);
        check ("back at rest");
    }
}

TEST (PanelPicture, AtHalfPixelsTheDiscsSquareIsComposedAndOnlyItsRingBlendedAgain)
{
    // At 125 % the disc is composed at the window's pixels; a new frame of the disc blends again
    // only the ring the optics render, not the corners of the square or the hub's hole.
    Panel p;
    auto& v = *p.view;
    const Placement at { 1.25f, 37.5f };
    p.harness.set (ParamIds::amount, 50.0f);
    p.run (1.0);
    painted (v, at);
    ASSERT_TRUE (v.compositeValid);
    EXPECT_EQ (v.discComposite.getBounds(), v.pictureSquare.withZeroOrigin());
    // 368 units of disc at 1.25 from x 332.5 and y 117.5: 461 pixels each way.
    EXPECT_EQ (v.pictureSquare, juce::Rectangle<int> (332, 117, 461, 461));

    long long moving = 0;
    for (const auto& s : v.movingSpans)
        moving += (s[1] - s[0]) + (s[3] - s[2]);
    const auto all = (double) v.discComposite.getWidth() * v.discComposite.getHeight();
    const auto ring = juce::MathConstants<double>::pi * (std::pow (174.6 + 4.0, 2.0) - std::pow (59.0 - 4.0, 2.0)) * 1.25 * 1.25;
    EXPECT_LT ((double) moving, ring) << "within the ring and its margin";
    EXPECT_LT ((double) moving / all, 0.7);

    // A pixel outside every span: the composite keeps it, and it is the square's pixel as the
    // layers show it (checked with the whole picture above); poisoned, it stays so after a frame.
    const juce::Point<int> corner { 3, 3 };
    ASSERT_EQ (v.movingSpans[3][0], v.movingSpans[3][1]) << "no moving pixel near the corner";
    v.discComposite.setPixelAt (corner.x, corner.y, juce::Colours::red);
    p.step();
    painted (v, at);
    EXPECT_EQ (v.discComposite.getPixelAt (corner.x, corner.y), juce::Colours::red) << "the corner was blended again";
}

TEST (PanelPicture, TheListOfChangedAreasStaysShort)
{
    Panel p;
    auto& v = *p.view;
    // Without a paint to take them (a hidden window), areas join into one past the limit, and that
    // one covers them all.
    painted (v, { 1.25f, 37.5f });
    ASSERT_TRUE (v.pictureStale.empty());
    for (int i = 0; i < 1000; ++i)
        v.markChanged ({ i % 900, (7 * i) % 500, 3, 3 });
    EXPECT_LE (v.pictureStale.size(), FunView::maxStale);
    EXPECT_LE (v.pictureStale.capacity(), FunView::maxStale);
    juce::RectangleList<int> covered;
    for (const auto& r : v.pictureStale)
        covered.add (r);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE (covered.containsRectangle ({ i % 900, (7 * i) % 500, 3, 3 })) << i;

    // Each paint at a placement that is not one to one takes the list, as one to one does.
    p.harness.set (ParamIds::amount, 50.0f);
    for (const auto at : { Placement { 1.25f, 37.5f }, Placement { 0.75f, 22.5f }, Placement { 3.0f, 90.0f }, Placement { 1.0f, 30.0f } })
        for (int i = 0; i < 10; ++i)
        {
            p.step();
            ASSERT_FALSE (v.pictureStale.empty());
            painted (v, at);
            EXPECT_TRUE (v.pictureStale.empty()) << at.scale;
        }
}

TEST (PanelPicture, ASpinningFrameWithItsPaintMakesNoLargeAllocation)
{
    // The disc spinning and bent by loud sound, the meter lit. The per-frame step allocates
    // nothing (the value texts are asked for again only when a value changes). The paint makes
    // no allocation of an eighth of the window's picture (what is left is JUCE's own bookkeeping
    // for each drawing call, its edge tables as tall as the clip: 110 kB at one pixel a unit);
    // composing the disc's square allocates nothing, and a line printed before is drawn without
    // being laid out again.
    for (const auto at : { Placement { 1.0f, 30.0f }, Placement { 1.25f, 37.5f }, Placement { 2.0f, 60.0f }, Placement { 3.0f, 90.0f } })
    {
        Panel p;
        auto& v = *p.view;
        v.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
        p.startAudio();
        p.harness.set (ParamIds::amount, 80.0f);
        auto window = blank (at);
        const auto largestBookkeeping = (long long) window.getWidth() * window.getHeight() * 3 / 8;
        const auto paint = [&] {
            juce::Graphics g (window);
            g.addTransform (transformFor (at));
            g.reduceClipRegion (v.getLocalBounds());
            v.paint (g);
        };
        p.run (1.5, [&] { playLoud (p); paint(); });
        ASSERT_TRUE (v.discLens());

        for (int i = 0; i < 5; ++i)
        {
            playLoud (p);
            long steps = 0;
            {
                testsupport::ScopedAllocationCount count;
                p.step();
                steps = count.count();
            }
            EXPECT_EQ (steps, 0) << "the step at " << at.scale << ", frame " << i;
            ASSERT_FALSE (v.pictureStale.empty());

            testsupport::ScopedAllocationCount count;
            paint();
            EXPECT_LT (count.largest(), largestBookkeeping) << "the paint at " << at.scale << ", frame " << i;
        }

        // The square alone, as a new frame of the disc asks for it.
        v.compositeValid = false;
        testsupport::ScopedAllocationCount count;
        EXPECT_TRUE (at.scale == 2.0f || at.scale == 1.0f ? v.composeDisc() : v.composeSquare()) << at.scale;
        EXPECT_EQ (count.count(), 0) << "composing at " << at.scale;
    }
}

TEST (PanelPicture, ALinePrintedBeforeIsNotLaidOutAgain)
{
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (1.25f));
    const juce::SharedResourcePointer<txpanel::LaidLines> held;
    const juce::String line ("16.0 kHz");
    txpanel::text (g, line, 10.0f, 20.0f, 13.5f, juce::Colours::black, -1);

    // Drawing its glyphs is what is left: no more allocations than drawing them from a laid line.
    const auto& laid = held->get (line, 13.5f * 1.21f);
    long direct = 0;
    {
        testsupport::ScopedAllocationCount count;
        g.setFont (laid.font);
        laid.glyphs.draw (g, juce::AffineTransform::translation (10.0f, 20.0f));
        direct = count.count();
    }
    testsupport::ScopedAllocationCount count;
    txpanel::text (g, line, 10.0f, 20.0f, 13.5f, juce::Colours::black, -1);
    EXPECT_LE (count.count(), direct);

    // And it prints what laying it out afresh prints.
    juce::Image fresh (juce::Image::ARGB, 200, 40, true), cached (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics a (fresh);
        a.addTransform (juce::AffineTransform::scale (1.25f));
        juce::GlyphArrangement arrangement;
        const auto font = txui::uiFont (13.5f * 1.21f);
        arrangement.addLineOfText (font, line, 10.0f - txpanel::textWidth (line, font), 20.0f);
        a.setColour (juce::Colours::black);
        arrangement.draw (a);
    }
    {
        juce::Graphics b (cached);
        b.addTransform (juce::AffineTransform::scale (1.25f));
        txpanel::text (b, line, 10.0f, 20.0f, 13.5f, juce::Colours::black, 1);
    }
    EXPECT_EQ (difference (fresh, cached).pixels, 0);
}

TEST (PanelPicture, AFrameOfTheIntroMakesNoLargeAllocation)
{
    // The intro at scale 1: the logo shown smaller than its picture is drawn from a copy shrunk
    // to its size (its working buffer alone is several megabytes), made once for all the frames
    // of one size.
    Intro intro;
    const auto& v = intro.v;
    const auto largest = intro.window.getWidth() * intro.window.getHeight() * 3 / 8;
    // Before the fold starts (0.35 s) and after it ends (1.85 s), until the glide (2.1 s).
    for (const auto& [from, to] : { std::pair { 0.05, 0.33 }, std::pair { 1.9, 2.08 } })
    {
        intro.frame();
        while (v.introTime < from)
            intro.frame();
        int frames = 0;
        while (v.introTime < to)
        {
            testsupport::ScopedAllocationCount count;
            intro.frame();
            EXPECT_LT (count.largest(), largest) << "at " << v.introTime << " s: " << count.count() << " allocations";
            ++frames;
        }
        EXPECT_GT (frames, 3);
        EXPECT_TRUE (v.introPlaying);
    }
}

TEST (PanelPicture, ValueTextsFollowTheirValues)
{
    // Asked of the parameter again only when its value moved, so always its current text.
    Panel p;
    auto& v = *p.view;
    for (const auto plain : { 40.0f, 40.0f, 65.0f, 0.0f })
    {
        p.harness.set (ParamIds::amount, plain);
        EXPECT_EQ (v.valueText (ParamIds::amount), v.param (ParamIds::amount)->getCurrentValueAsText()) << plain;
    }
    p.harness.set (ParamIds::tone, 3000.0f);
    EXPECT_EQ (v.valueText (ParamIds::tone), v.param (ParamIds::tone)->getCurrentValueAsText());
    EXPECT_TRUE (v.valueText ("no such parameter").isEmpty());
}

TEST (PanelPicture, TheIntrosShrunkLogoIsOfTheSizeShown)
{
    // While the logo glides into its corner it shrinks frame by frame: each frame's copy is of
    // that frame's size, not the last frame's.
    Intro intro;
    const auto& v = intro.v;
    int checked = 0;
    while (v.introTime < 2.45 || ! v.introPlaying)
    {
        intro.frame();
        if (! v.introPlaying)
            break;
        const auto e = txpanel::intro::glide (v.introTime);
        if (e <= 0.0f || txpanel::intro::foldAmount (v.introTime) > 0.003f)
            continue;
        const auto area = txpanel::intro::logoArea (e, v.logo.getWidth(), v.logo.getHeight());
        ASSERT_TRUE (v.movingLogo.isValid());
        EXPECT_EQ (v.movingLogo.getWidth(), (int) std::ceil (area.getWidth())) << v.introTime;
        ++checked;
    }
    EXPECT_GT (checked, 5);
}

TEST (PanelPicture, APatchRepaintedAloneShowsWhatAWholePaintShows)
{
    // A small area marked inside a knob, away from the corners of the knob's pictures: painted
    // alone into the picture, it shows the knob there as painting all of it does (no part is
    // left out because its picture's corner lies outside the area).
    for (const auto at : { Placement { 1.0f, 30.0f }, Placement { 1.25f, 37.5f } })
    {
        Panel p;
        auto& v = *p.view;
        p.harness.set (ParamIds::amount, 50.0f);
        v.spinOn = false;
        p.run (1.0);
        const auto whole = painted (v, at);
        for (const auto& k : v.knobs)
        {
            v.markChanged (juce::Rectangle<float> (k.centre.x + 8.0f, k.centre.y + 8.0f, 12.0f, 12.0f).toNearestInt());
            const auto d = difference (painted (v, at), whole);
            // Resampled, JUCE's steps along a row start afresh at the patch's edge: a level off.
            EXPECT_LE (d.largest, at.scale == 1.0f ? 0 : 1) << "knob " << (int) k.id << " at " << at.scale << ", in " << d.where.toString();
        }
    }
}
