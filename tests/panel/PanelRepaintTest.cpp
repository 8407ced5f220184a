#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "support/ProcessorHarness.h"
#include "support/RepaintRecorder.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// What the panel's per-frame step asks to be repainted: nothing while nothing changes, only the
// patch of a part that changes while it moves, and always enough that painting just those patches
// over the previous picture gives the picture a whole repaint would.
namespace
{
struct Panel
{
    testsupport::ProcessorHarness harness { "repaint" };
    FunView view { harness.processor };
    testsupport::RepaintRecorder* recorder = new testsupport::RepaintRecorder ({ 0, 0, 900, 500 });
    double t = 100.0;

    Panel()
    {
        view.setSize (900, 500);
        view.setVisible (true);
        view.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
        view.setCachedComponentImage (recorder);
        // The disc spins with the effect on and paints its own bounds; here it stays at rest, so
        // that what moves is only what each test moves.
        view.spinOn = false;
    }

    void frame()
    {
        t += 1.0 / 60.0;
        view.advance (t, 1.0 / 60.0);
    }

    // Runs frames for that long and gives the areas they marked.
    juce::RectangleList<int> run (double seconds, const std::function<void (int)>& eachFrame = {})
    {
        recorder->areas.clear();
        for (int i = 0; i < juce::roundToInt (seconds * 60.0); ++i)
        {
            if (eachFrame)
                eachFrame (i);
            frame();
        }
        return recorder->areas;
    }

    void settle()
    {
        run (4.0);
        recorder->areas.clear();
    }

    juce::Image paintAt (float scale, juce::Image onto = {}, const juce::RectangleList<int>* only = nullptr)
    {
        if (onto.isNull())
            onto = juce::Image (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
        juce::Graphics g (onto);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (only != nullptr)
            g.reduceClipRegion (*only);
        view.paint (g);
        return onto;
    }

    // Every layer painted afresh, past the panel's own picture of itself.
    juce::Image paintLayers (float scale)
    {
        juce::Image onto (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
        juce::Graphics g (onto);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintPanel (g, true);
        return onto;
    }

    void setPlain (const char* id, float v) { harness.set (id, v); }
};

double share (const juce::RectangleList<int>& areas)
{
    double sum = 0.0;
    for (const auto& r : areas)
        sum += (double) r.getWidth() * r.getHeight();
    return sum / (900.0 * 500.0);
}

// How many pixels differ, and where.
struct Difference
{
    int pixels = 0;
    juce::Rectangle<int> where;
};

Difference difference (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                ++d.pixels;
                d.where = d.where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.where.getUnion ({ x, y, 1, 1 });
            }
    return d;
}
} // namespace

TEST (PanelRepaint, AStillPanelRepaintsNothing)
{
    Panel p;
    p.setPlain (ParamIds::amount, 40.0f);
    p.settle();
    EXPECT_TRUE (p.run (2.0).isEmpty());
}

TEST (PanelRepaint, AClickKeepsTheFullFrameRateForTwoSecondsOnly)
{
    // Touch markers fade over 3.3 s but nothing draws them: they keep no frame rate up.
    Panel p;
    p.settle();
    p.view.touchMarkers[FunView::tone] = 1.0f;
    p.view.lastInteraction = p.t;
    p.run (2.1);
    int looks = 0;
    for (int i = 0; i < 60; ++i)
    {
        const auto before = p.view.lastRender;
        p.frame();
        looks += p.view.lastRender != before ? 1 : 0;
    }
    EXPECT_LE (looks, 12);
    EXPECT_GT (p.view.touchMarkers[FunView::tone], 0.01f) << "the marker itself still fades";
}

TEST (PanelRepaint, AMovingPartRepaintsItsOwnPatch)
{
    const juce::Rectangle<int> meter { 590, 452, 210, 42 };
    struct Row
    {
        const char* name;
        std::function<void (Panel&, int)> change;
        juce::Rectangle<int> within; // every marked area lies inside
        double largestShare;
    };
    const Row rows[] {
        { "a small knob gliding", [] (Panel& p, int i) { if (i == 0) p.setPlain (ParamIds::tone, 3000.0f); }, { 680, 80, 220, 110 }, 0.06 },
        { "a big knob gliding", [] (Panel& p, int i) { if (i == 0) p.setPlain (ParamIds::drive, 12.0f); }, { 18, 66, 248, 148 }, 0.09 },
        { "the meter lit", [] (Panel& p, int i) { p.harness.processor.inputPeak.store (i % 2 == 0 ? 0.9f : 0.3f); }, meter, 0.02 },
        { "the phase switch sliding", [] (Panel& p, int i) { if (i == 0) p.setPlain (ParamIds::phase, 1.0f); }, { 10, 410, 240, 50 }, 0.03 },
        { "the cable unplugged", [] (Panel& p, int i) { if (i == 0) p.setPlain (ParamIds::bypass, 1.0f); }, { 840, 0, 60, 500 }, 0.07 },
    };
    for (const auto& r : rows)
    {
        Panel p;
        p.setPlain (ParamIds::amount, 40.0f);
        p.settle();
        const auto areas = p.run (0.5, [&] (int i) { r.change (p, i); });
        EXPECT_FALSE (areas.isEmpty()) << r.name;
        for (const auto& a : areas)
            EXPECT_TRUE (r.within.contains (a)) << r.name << ": " << a.toString();
        EXPECT_LT (share (areas), r.largestShare) << r.name;
    }
}

TEST (PanelRepaint, RepaintingThePatchesGivesTheWholePicture)
{
    // Frame by frame, the marked patches painted over the previous picture give exactly what
    // painting every layer afresh gives, at both display densities, while every kind of part moves
    // (the panel's own picture of itself is painted again only where the patches say).
    for (auto scale : { 1.0f, 2.0f })
    {
        Panel p;
        p.view.spinOn = true; // the disc turns as the fold rises, repainting its own bounds
        p.setPlain (ParamIds::amount, 0.0f);
        p.settle();
        auto picture = p.paintAt (scale);
        p.recorder->areas.clear();

        const std::function<void (int)> changes = [&p] (int i) {
            if (i == 2) p.setPlain (ParamIds::amount, 70.0f); // fader glides, big knobs wake, mode switch too
            if (i == 5) p.setPlain (ParamIds::tone, 2000.0f);
            if (i == 8) p.setPlain (ParamIds::mode, 1.0f);
            if (i == 11) p.setPlain (ParamIds::safety, 1.0f);
            if (i == 14) p.setPlain (ParamIds::bypass, 1.0f);
            if (i == 20) p.setPlain (ParamIds::split, 160.0f);
            if (i == 40) p.view.hover = -6; // the mouse over the empty socket: the cable's ghost
            if (i == 65) p.view.hover = -1;
            p.harness.processor.inputPeak.store (i < 30 ? 0.7f : 0.0f);
        };
        // Compared every 15 frames, on a frame at which the panel looked at itself: a panel at
        // rest looks only 12 times a second, and shows what it looked like at the last look.
        int checks = 0;
        bool due = false;
        for (int i = 0; i < 120; ++i)
        {
            changes (i);
            p.recorder->areas.clear();
            p.frame();
            const auto areas = p.recorder->areas;
            if (! areas.isEmpty())
                picture = p.paintAt (scale, picture, &areas);
            due = due || i % 15 == 14;
            if (due && p.view.lastRender == p.t)
            {
                due = false;
                ++checks;
                const auto d = difference (picture, p.paintLayers (scale));
                EXPECT_EQ (d.pixels, 0) << "scale " << scale << ", frame " << i << ", in " << d.where.toString();
            }
        }
        EXPECT_GE (checks, 7) << scale;
    }
}

TEST (PanelRepaint, ThePictureOfItselfIsItsLayers)
{
    // The panel's picture, laid from the static layer and the cable blended on it once, against
    // every layer painted afresh, in each state of the cable, at each density it is laid at.
    struct Row
    {
        const char* name;
        float plugIn;
        int hover;
    };
    const Row rows[] { { "plugged in", 1.0f, -1 }, { "unplugged", 0.0f, -1 }, { "unplugged, its ghost shown", 0.0f, -6 } };
    for (auto scale : { 1.0f, 1.25f, 2.0f })
        for (const auto& r : rows)
        {
            Panel p;
            p.setPlain (ParamIds::bypass, r.plugIn > 0.5f ? 0.0f : 1.0f);
            p.settle();
            p.view.plugIn = r.plugIn;
            p.view.hover = r.hover;
            p.view.markChanged();
            const auto picture = p.paintAt (scale);
            const auto d = difference (picture, p.paintLayers (scale));
            EXPECT_EQ (d.pixels, 0) << r.name << ", scale " << scale << ", in " << d.where.toString();
        }
}
