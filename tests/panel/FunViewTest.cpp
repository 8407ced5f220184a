/*
 * Builds a FunView on a harness processor and checks it from the outside: tests either write
 * parameters and build the view again, call its write methods and read the parameters back, or set
 * its state and inspect the pixels and cached layers after a paint. Coordinates are in panel units
 * on a 900 x 500 surface, and device pixels are those units times the paint scale. The static
 * layer, the knob patches and the hub lettering are filled by painting, so a test paints before it
 * reads them. The theme version is a global shared by the tests, and those that change it put it
 * back.
 */
#include "editor/ui/Theme.h"
#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "panel/PanelText.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

// The hardware panel without a window: its controls and the parameters they write, its fixed
// places, the writes a gesture makes, painting at every display scale and the static layer's
// rebuild rule.
namespace
{
struct Panel
{
    // Declared before the view because members are destroyed in reverse order: the view goes
    // first, while the processor it was built on still exists.
    testsupport::ProcessorHarness harness { "panel" };
    std::unique_ptr<FunView> view;

    Panel() { make(); }

    // Replaces the view while keeping the processor and its parameter values, so a test can set
    // parameters first and then see what a newly opened panel shows. The size matters as well: the
    // coordinates used in the tests assume 900 x 500.
    void make()
    {
        view = std::make_unique<FunView> (harness.processor);
        view->setSize (900, 500);
    }

    float normalised (const char* id) { return harness.param (id).getValue(); }

    // Paints the panel into a picture at that many device pixels per panel unit, as a whole repaint
    // after a change does (the tests set the panel's state directly, not through its frame step).
    juce::Image paintAt (float scale)
    {
        // Rounded up so that a fraction of a device pixel at the right or bottom edge still gets a
        // column or row. The picture starts fully transparent, which lets a test recognise a pixel
        // the panel left unpainted by its alpha.
        juce::Image out (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
        juce::Graphics g (out);
        // This transform is how the view learns the display density: no scale is passed to it, yet
        // its displayScale follows the value given here.
        g.addTransform (juce::AffineTransform::scale (scale));
        view->markChanged();
        view->paint (g);
        return out;
    }
};

// Counts the change gestures a parameter sends to the host.
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    // Registers itself for as long as it lives, so it has to be destroyed before the parameter.
    // The tests declare it after their Panel, which gives that order.
    explicit GestureCount (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCount() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
};
} // namespace

TEST (FunView, KnobsInTableOrderBoundToTheirParameters)
{
    struct Row
    {
        const char* name;
        FunView::Id id;
        const char* paramId;
        juce::Point<float> centre;
        bool big;
    };
    const Row rows[] {
        { "drive", FunView::drive, ParamIds::drive, { 92, 140 }, true },
        { "squash", FunView::squash, ParamIds::squash, { 92, 248 }, true },
        { "split", FunView::split, ParamIds::split, { 92, 356 }, true },
        { "tone", FunView::tone, ParamIds::tone, { 818, 136 }, false },
        { "sub", FunView::sub, ParamIds::sub, { 818, 218 }, false },
        { "mix", FunView::mix, ParamIds::mix, { 818, 300 }, false },
        { "output", FunView::output, ParamIds::output, { 818, 382 }, false },
    };

    Panel p;
    ASSERT_EQ (p.view->knobs.size(), std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& k = p.view->knobs[i];
        const auto& r = rows[i];
        EXPECT_EQ (k.id, r.id) << r.name;
        EXPECT_EQ ((int) k.id - 1, (int) i) << r.name << ": the index into knobs is id - 1";
        // Compares the characters; a plain equality check on two char pointers would compare
        // addresses.
        EXPECT_STREQ (k.paramId, r.paramId) << r.name;
        EXPECT_EQ (k.centre, r.centre) << r.name;
        EXPECT_EQ (k.big, r.big) << r.name;
        EXPECT_EQ (k.lastTouch, -9.0) << r.name;
        EXPECT_FALSE (k.pressed) << r.name;
        ASSERT_NE (p.view->param (k.paramId), nullptr) << r.name << " writes a real parameter";
        // Compares addresses, so the view must hand out the processor's own parameter object and
        // not merely one with an equal value.
        EXPECT_EQ (p.view->param (k.paramId), &p.harness.param (r.paramId)) << r.name;
    }

    // The ids the panel reads as plain values exist too; an unknown ID has no parameter.
    for (auto id : { ParamIds::amount, ParamIds::mode, ParamIds::phase, ParamIds::bypass, ParamIds::safety })
        EXPECT_NE (p.view->param (id), nullptr) << id;
    EXPECT_EQ (p.view->param ("nothing"), nullptr);
    EXPECT_EQ (p.view->value ("nothing"), 0.0f);
    p.view->setNormalised ("nothing", 0.5f); // does nothing, and does not crash
    p.view->toggleChoice ("nothing");
}

TEST (FunView, FixedPlaces)
{
    EXPECT_EQ (FunView::modeBox, juce::Rectangle<float> (360, 462, 180, 30));
    EXPECT_EQ (FunView::phaseBox, juce::Rectangle<float> (20, 420, 220, 30));
    EXPECT_EQ (FunView::safetyButton, juce::Rectangle<float> (802, 6, 48, 38));
    EXPECT_EQ (FunView::safetyLamp, juce::Point<float> (826, 34));
    EXPECT_EQ (FunView::plugSocket, juce::Point<float> (874, 34));
    EXPECT_EQ (FunView::plugSocketRadius, 17.0f);
    EXPECT_EQ (FunView::discCentre, juce::Point<float> (450, 248));
    EXPECT_EQ (FunView::faderX, 678.0f);
    // The cap moves 3 units per percent, upwards as the value grows, since y counts downwards: 50
    // percent gives 398 - 150 = 248, level with the disc's centre.
    EXPECT_FLOAT_EQ (FunView::faderCapY (0.0f), 398.0f);
    EXPECT_FLOAT_EQ (FunView::faderCapY (100.0f), 98.0f);
    EXPECT_FLOAT_EQ (FunView::faderCapY (50.0f), 248.0f);
    // The two functions are inverse but use different units: the cap position takes percent, the
    // value read back is 0 to 1. For 13 percent the cap stands at 398 - 39 = 359, and 359 reads
    // back as 0.13.
    for (const auto percent : { 0.0f, 13.0f, 50.0f, 100.0f })
        EXPECT_NEAR (FunView::faderValueAt (FunView::faderCapY (percent)), percent / 100.0f, 1e-6f) << percent;

    Panel p;
    EXPECT_TRUE (p.view->isOpaque()) << "the panel paints every pixel of its bounds";
}

TEST (FunView, DormantPatchesKeepAQuarterOfStrongContrast)
{
    // Contrast up to 5 either way passes unchanged and the part beyond 5 is divided by four, with
    // the sign kept: 9 gives 5 + 4 / 4 = 6, -13 gives -(5 + 8 / 4) = -7, and 45 gives 5 + 40 / 4 =
    // 15.
    const std::pair<float, float> rows[] { { 0.0f, 0.0f },  { 3.0f, 3.0f },   { -5.0f, -5.0f },
                                           { 9.0f, 6.0f },  { -13.0f, -7.0f }, { 45.0f, 15.0f } };
    for (const auto& [d, kept] : rows)
        EXPECT_FLOAT_EQ (FunView::compressedContrast (d), kept) << d;
}

TEST (FunView, WorkerThreadsPerCpuCount)
{
    // One CPU is left free, with at least one thread and at most three: 3 CPUs give 2 threads, 1
    // CPU still gives 1, and 64 give 3.
    const std::pair<int, int> rows[] { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 8, 3 }, { 64, 3 } };
    for (auto [cpus, threads] : rows)
        EXPECT_EQ (FunView::workerThreadsFor (cpus), threads) << cpus << " CPUs";

    Panel p;
    EXPECT_EQ (p.view->pool.getNumThreads(), FunView::workerThreadsFor (juce::SystemStats::getNumCpus()));
}

TEST (FunView, OpensShowingWhereTheParametersStand)
{
    Panel p;
    EXPECT_EQ (p.view->plugIn, 1.0f) << "processing on: cable in";
    EXPECT_EQ (p.view->modeShown, 0.0f);
    EXPECT_EQ (p.view->phaseShown, 0.0f);

    p.harness.set (ParamIds::bypass, 1.0f);
    p.harness.set (ParamIds::mode, 1.0f);
    p.harness.set (ParamIds::phase, 1.0f);
    p.harness.set (ParamIds::amount, 42.0f);
    p.harness.set (ParamIds::drive, 6.0f);
    p.harness.set (ParamIds::tone, 3000.0f);
    // The parameters have to be set before this call. No frame is stepped afterwards, so the
    // positions checked below must come from the construction itself, without an animation from
    // the old places.
    p.make();

    EXPECT_EQ (p.view->plugIn, 0.0f) << "bypassed: the cable is drawn unplugged";
    EXPECT_EQ (p.view->modeShown, 1.0f);
    EXPECT_EQ (p.view->phaseShown, 1.0f);
    EXPECT_NEAR (p.view->amountShown, 42.0f, 1e-4f);
    for (const auto& k : p.view->knobs)
        EXPECT_EQ (k.value, p.normalised (k.paramId)) << k.paramId;
    // Ties the first knob to the 6 set above; the loop before it compares the view with the
    // parameter and would also hold if neither had moved.
    EXPECT_NEAR (p.view->knobs[0].value, p.harness.param (ParamIds::drive).convertTo0to1 (6.0f), 1e-6f);
    EXPECT_EQ (p.view->leftActive, -1.0f) << "not yet set: snaps on the first frame";
}

TEST (FunView, FaderWriteClampsAndTurnsTheField)
{
    Panel p;
    GestureCount gestures (p.harness.param (ParamIds::amount));
    // The field's turn for the fader's full travel, about 4.712 radians. The phase follows the
    // clamped value: 1.7 counts as 1 and gives 4.712, where the raw value would give about 8.01,
    // and the return to 0 brings the phase back to 0.
    const auto turn = juce::MathConstants<float>::pi * 1.5f;

    p.view->setCurve (0.25f);
    EXPECT_NEAR (p.normalised (ParamIds::amount), 0.25f, 1e-6f);
    EXPECT_NEAR (p.view->fieldPhase, 0.25f * turn, 1e-5f);

    p.view->setCurve (1.7f);
    EXPECT_EQ (p.view->dragValue, 1.0f);
    EXPECT_EQ (p.normalised (ParamIds::amount), 1.0f);
    EXPECT_NEAR (p.view->fieldPhase, 1.0f * turn, 1e-5f) << "turned by (1 - 0.25) x 1.5 pi more";

    p.view->setCurve (-0.2f);
    EXPECT_EQ (p.view->dragValue, 0.0f);
    EXPECT_EQ (p.normalised (ParamIds::amount), 0.0f);
    EXPECT_NEAR (p.view->fieldPhase, 0.0f, 1e-5f);

    // setCurve writes the value without a begin or end, because a drag calls it many times within
    // one gesture. The toggles tested further down differ: they open and close their own.
    EXPECT_EQ (gestures.begins, 0) << "the caller opens the gesture";
    EXPECT_EQ (gestures.ends, 0);
}

TEST (FunView, WritesSnapToLegalValues)
{
    struct Row
    {
        const char* id;
        float normalised;
    };
    const Row rows[] {
        { ParamIds::drive, 0.50137f },  // 0.1 dB steps
        { ParamIds::split, 0.4321f },   // whole hertz
        { ParamIds::tone, 0.777f },     // 10 Hz steps
        { ParamIds::mode, 0.7f },       // a two-way choice
        { ParamIds::mix, 1.5f },        // beyond the end
        { ParamIds::output, -0.5f },    // below the start
    };

    Panel p;
    for (const auto& r : rows)
    {
        auto& prm = p.harness.param (r.id);
        const auto& range = prm.getNormalisableRange();
        p.view->setNormalised (r.id, r.normalised);
        const auto plain = p.harness.plain (r.id);
        EXPECT_NEAR (plain, range.snapToLegalValue (plain), 1e-3f) << r.id << ": a legal value, never between steps";
        EXPECT_GE (plain, range.start) << r.id;
        EXPECT_LE (plain, range.end) << r.id;
        // The expected value is worked out in the order clamp, convert to plain units, snap. For
        // mix, 1.5 becomes 1 and then 100; for output, -0.5 becomes 0 and then -24.
        const auto wanted = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, r.normalised)));
        // The tolerance grows with the value because a plain value passes through a 0 to 1 float
        // and back, and the error scales with its size. At 3000 it is about 0.031; near zero the
        // fixed 0.001 remains.
        EXPECT_NEAR (plain, wanted, std::abs (wanted) * 1e-5f + 1e-3f) << r.id;
    }
    EXPECT_EQ (p.harness.plain (ParamIds::mix), 100.0f);
    EXPECT_EQ (p.harness.plain (ParamIds::output), -24.0f);
    EXPECT_EQ (p.harness.plain (ParamIds::mode), 1.0f);
}

TEST (FunView, TogglesFlipInsideOneGesture)
{
    Panel p;
    for (auto id : { ParamIds::phase, ParamIds::safety })
    {
        // A new counter for each parameter, so the two flips below must account for exactly two
        // begins and two ends. Hosts take a gesture as the time a control is held, so each begin
        // needs its end.
        GestureCount gestures (p.harness.param (id));
        p.view->toggleChoice (id);
        EXPECT_EQ (p.harness.plain (id), 1.0f) << id;
        p.view->toggleChoice (id);
        EXPECT_EQ (p.harness.plain (id), 0.0f) << id;
        EXPECT_EQ (gestures.begins, 2) << id;
        EXPECT_EQ (gestures.ends, 2) << id;
    }

    GestureCount gestures (p.harness.param (ParamIds::bypass));
    p.view->toggleBypass();
    EXPECT_EQ (p.view->value (ParamIds::bypass), 1.0f);
    p.view->toggleBypass();
    EXPECT_EQ (p.view->value (ParamIds::bypass), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}

TEST (FunView, ShortVersionInTheCorner)
{
    // A final ".0" is dropped when the version has exactly three parts, and just one is dropped:
    // "2.0.0" becomes "2.0", not "2". Versions of one, two or four parts stay as they are, even if
    // they end in zero.
    const std::pair<const char*, const char*> rows[] {
        { "1.1.0", "1.1" }, { "2.0.0", "2.0" }, { "1.1.2", "1.1.2" }, { "1.0", "1.0" },
        { "1.0.0.0", "1.0.0.0" }, { "10.2.0", "10.2" }, { "0", "0" },
    };
    for (auto [version, shown] : rows)
        EXPECT_EQ (FunView::shortVersion (version), juce::String (shown)) << version;
    // Tied to the version this is built with, so the expected text has to be changed along with a
    // version that shortens to something else.
    EXPECT_EQ (FunView::shortVersion (JucePlugin_VersionString), "1.1");

    Panel p;
    EXPECT_GT (p.view->cornerPrefixWidth(), 10.0f);
    const auto pill = p.view->updateArea();
    // The area follows the measured width of the text before it, 22 units further right, so a
    // longer version text pushes it along. Its vertical place is fixed: 471 to 495, inside the 500
    // high panel.
    EXPECT_FLOAT_EQ (pill.getX(), p.view->cornerPrefixWidth() + 22.0f);
    EXPECT_EQ (pill.getY(), 471.0f);
    EXPECT_EQ (pill.getHeight(), 24.0f);
    EXPECT_GT (pill.getWidth(), 20.0f + 60.0f) << "room for \"update available\"";
}

TEST (FunView, PaintsAtEveryDisplayScale)
{
    // Device pixels per panel unit: the interface sizes times 1 and 2 (high density), and beyond.
    const float scales[] { 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f };

    Panel p;
    for (auto s : scales)
    {
        const auto picture = p.paintAt (s);
        // The cached layer's density stays between 1 and 2 whatever the display asks for: at 0.5 a
        // 900 x 500 layer is drawn smaller, at 1.25 it is 1125 x 625, and at 3 an 1800 x 1000
        // layer is enlarged. One panel goes through the whole list, so each change of density also
        // replaces the layer left by the previous one.
        const auto cache = juce::jlimit (1.0f, 2.0f, s);
        EXPECT_FLOAT_EQ (p.view->displayScale, cache) << s;
        EXPECT_FLOAT_EQ (p.view->cacheScale, cache) << s;
        ASSERT_TRUE (p.view->backgroundCache.isValid()) << s;
        EXPECT_EQ (p.view->backgroundCache.getWidth(), (int) std::ceil (900 * cache)) << s;
        EXPECT_EQ (p.view->backgroundCache.getHeight(), (int) std::ceil (500 * cache)) << s;

        // Opaque: every pixel painted, corners included.
        for (auto [x, y] : { std::pair { 0, 0 }, { picture.getWidth() - 1, 0 }, { 0, picture.getHeight() - 1 },
                             { picture.getWidth() - 1, picture.getHeight() - 1 } })
            EXPECT_EQ (picture.getPixelAt (x, y).getAlpha(), 255) << s << " at " << x << "," << y;

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (p.view->knobPatches[i].isValid()) << s << " patch " << i;
    }
}

TEST (FunView, StaticLayerIsTheChassisAtDoubleDensity)
{
    Panel p;
    ASSERT_TRUE (p.view->art->chassis.isValid());
    // Scale 2 makes the layer as wide as the 1800 pixel photograph, so the same x and y name the
    // same spot in both pictures below.
    p.paintAt (2.0f);
    const auto& chassis = p.view->art->chassis;
    const auto& cache = p.view->backgroundCache;

    // Away from the plate, the scales and the moving parts the layer is the photograph one to one.
    for (auto [x, y] : { std::pair { 900, 20 }, { 500, 960 }, { 1200, 900 }, { 20, 980 } })
    {
        // The channels may differ by 2, which leaves room for rounding when the photograph is
        // drawn into the layer.
        const auto a = chassis.getPixelAt (x, y), b = cache.getPixelAt (x, y);
        EXPECT_NEAR (a.getRed(), b.getRed(), 2) << x << "," << y;
        EXPECT_NEAR (a.getGreen(), b.getGreen(), 2) << x << "," << y;
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 2) << x << "," << y;
    }

    // The plate under the disc is lit from the upper left: brighter there than lower right.
    const auto upperLeft = cache.getPixelAt (2 * 330, 2 * 140).getBrightness();
    // The two points lie on opposite sides of the disc's centre at (450, 248), about equally far
    // out. They are read from the static layer and not from the finished picture, so the disc
    // drawn on top doesn't hide the plate.
    const auto lowerRight = cache.getPixelAt (2 * 580, 2 * 380).getBrightness();
    EXPECT_GT (upperLeft, lowerRight);
}

// The printed scales' numbers stand clear of their ticks by at least a space of their font, so no
// tick reads as a minus sign: painted alone at the static layer's densities, no tick pixel lies
// within that gap of a number's box, and each number's ink lies in its box.
TEST (FunView, ScaleNumbersStandASpaceClearOfTheTicks)
{
    Panel p;
    const auto marks = p.view->scaleMarks();
    // Pins the number of labelled marks at 45. The loop below skips marks without a label, so
    // without this count it would pass on a list that had lost its numbers.
    ASSERT_EQ (std::count_if (marks.begin(), marks.end(), [] (const auto& m) { return m.label.isNotEmpty(); }), 7 + 5 + 7 + 7 + 7 + 5 + 7);

    for (const auto scale : { 1.0f, 2.0f })
    {
        // Ticks and numbers go into separate transparent pictures, so any pixel with alpha above
        // zero belongs to the kind being measured and one kind can't be mistaken for the other.
        const auto layer = [&] (bool ticks, bool numbers) {
            juce::Image image (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            FunView::paintScaleMarks (g, marks, ticks, numbers);
            return image;
        };
        const auto ticks = layer (true, false), numbers = layer (false, true);

        // Whether a pixel's centre, in panel units, lies in the area.
        const auto pixelsIn = [&] (const juce::Image& image, juce::Rectangle<float> area, auto&& counts) {
            int n = 0;
            // The area is widened to whole pixels and clipped to the picture to bound the loop;
            // the test on the pixel's centre then decides. At scale 2, pixel 10 has its centre at
            // 10.5 / 2 = 5.25 units.
            const auto b = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
            for (int y = b.getY(); y < b.getBottom(); ++y)
                for (int x = b.getX(); x < b.getRight(); ++x)
                    if (area.contains (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale) && counts (juce::Point<float> { ((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale })
                        && image.getPixelAt (x, y).getAlpha() > 0)
                        ++n;
            return n;
        };

        for (const auto& m : marks)
        {
            if (m.label.isEmpty())
                continue;
            SCOPED_TRACE (juce::String (m.label) + " at " + m.anchor.toString() + ", scale " + juce::String (scale));
            const auto space = txui::uiFont (m.size * 1.21f).getStringWidthFloat (" ");
            // The gap must exceed one unit for the last check to mean anything: the ink may spread
            // 1 / scale units past the box, a whole unit at scale 1, and a narrower gap would
            // leave no ring around it to search.
            ASSERT_GT (space, 1.0f);
            const auto gap = m.box.expanded (space);
            EXPECT_EQ (pixelsIn (ticks, gap, [] (auto) { return true; }), 0) << "a tick within a space of the number";

            // The ink: pixels in the box (with a pixel of smoothing), none in the gap around it.
            const auto inked = m.box.expanded (1.0f / scale);
            EXPECT_GT (pixelsIn (numbers, inked, [] (auto) { return true; }), 0);
            EXPECT_EQ (pixelsIn (numbers, gap, [&] (juce::Point<float> q) { return ! inked.contains (q); }), 0) << "ink outside the box";
        }
    }
}

// Every knob's reading, at its widest text over the parameter's whole range, stands a space of its
// font clear of the chassis artwork beside it (the fader's scale ticks, the printed names above):
// no dark printed pixel of the photograph lies within that gap of the text's ink.
TEST (FunView, ReadingsStandClearOfTheArtworkForTheirLongestTexts)
{
    Panel p;
    const auto& chassis = p.view->art->chassis;
    ASSERT_EQ (chassis.getWidth(), 1800); // two pixels per panel unit
    const auto font = txui::uiFont (txpanel::readingSize * 1.21f);
    const auto space = font.getStringWidthFloat (" ");

    for (const auto& k : p.view->knobs)
    {
        SCOPED_TRACE (k.paramId);
        auto& prm = p.harness.param (k.paramId);
        juce::String widest;
        // Tries 4001 evenly spaced positions and compares drawn widths, not character counts,
        // because glyphs differ in width and the widest text need not stand at either end of the
        // range.
        for (int i = 0; i <= 4000; ++i)
            if (const auto t = prm.getText ((float) i / 4000.0f, 100); txpanel::textWidth (t, font) > txpanel::textWidth (widest, font))
                widest = t;

        // The ink of the text where the reading puts it.
        const auto at = txpanel::readingPlace (k.centre, k.big);
        const auto w = txpanel::textWidth (widest, font);
        // A negative justification puts the text's left edge at x, a positive one its right edge,
        // and zero its middle. With x = 100 and a width of 40 the text starts at 100, 60 or 80.
        const auto left = at.justification < 0 ? at.x : (at.justification > 0 ? at.x - w : at.x - w / 2.0f);
        juce::GlyphArrangement line;
        line.addLineOfText (font, widest, left, at.baselineY);
        juce::Path ink;
        line.createPath (ink);
        // The bounds of the glyph outlines, tighter than the font's line box, so the clearance is
        // measured from what is really drawn.
        const auto box = ink.getBounds();

        const auto area = (box.expanded (space) * 2.0f).getSmallestIntegerContainer();
        // A pixel counts as dark when its channels add up to less than 480, an average below 160:
        // a grey of 150 counts, one of 170 doesn't. This separates the print from the lighter
        // chassis around it.
        int dark = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = chassis.getPixelAt (x, y); c.getRed() + c.getGreen() + c.getBlue() < 3 * 160)
                    ++dark;
        EXPECT_EQ (dark, 0) << "\"" << widest << "\" in " << box.toString();
    }
}

TEST (FunView, StaticLayerRebuiltOnlyWhenScaleOrThemeChanges)
{
    Panel p;
    p.paintAt (1.0f);
    // Copying a juce::Image shares its pixels, and == asks whether two handles share the same
    // pixels, not whether they look alike. Keeping this handle also keeps the old pixels alive, so
    // a rebuilt layer can't land at their address and pass for the old one.
    const auto first = p.view->backgroundCache;
    p.paintAt (1.0f);
    p.paintAt (1.0f);
    EXPECT_TRUE (p.view->backgroundCache == first) << "repeated paints at one scale rebuild nothing";
    p.paintAt (0.75f);
    EXPECT_TRUE (p.view->backgroundCache == first) << "0.75 uses the layer built at 1";

    p.paintAt (2.0f);
    const auto dense = p.view->backgroundCache;
    EXPECT_FALSE (dense == first) << "a new scale rebuilds";
    p.paintAt (3.0f);
    EXPECT_TRUE (p.view->backgroundCache == dense) << "3 uses the layer built at 2";

    // The version is global and outlives the panel, so it is saved here and restored at the end.
    // The checks in between use EXPECT, which carries on after a failure; an ASSERT would return
    // early and leave the changed version to later tests.
    const auto savedVersion = txui::themeVersion;
    txui::themeVersion = savedVersion + 7;
    p.paintAt (2.0f);
    EXPECT_FALSE (p.view->backgroundCache == dense) << "a theme change rebuilds at an unchanged scale";
    EXPECT_EQ (p.view->shownThemeVersion, savedVersion + 7);
    const auto rethemed = p.view->backgroundCache;
    p.paintAt (2.0f);
    EXPECT_TRUE (p.view->backgroundCache == rethemed);
    txui::themeVersion = savedVersion;
}

TEST (FunView, ZeroSizedPanelBuildsNothing)
{
    Panel p;
    // Taken back to nothing before the first paint, so the paint below is the first chance to
    // build a layer and has no area to build one for.
    p.view->setSize (0, 0);
    juce::Image out (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (out);
        p.view->paint (g);
    }
    EXPECT_TRUE (p.view->backgroundCache.isNull());
    EXPECT_TRUE (p.view->knobPatches[0].isNull());

    p.view->setSize (900, 500);
    p.paintAt (1.0f);
    EXPECT_EQ (p.view->backgroundCache.getWidth(), 900) << "built once the panel has a size";
}

TEST (FunView, KnobPatchesCoverEachBigKnobAndItsReading)
{
    struct Row
    {
        float scale;
        int knob;
        juce::Rectangle<float> rect;
    };
    // Each area reaches 72 units left, above and below the knob's centre and 172 to the right, for
    // the reading: knob 0 at (92, 140) gives x 20 to 264 and y 68 to 212. The edges then move
    // outward to whole device pixels. At 1.3 the right edge is 343.2, so it becomes 344, and the
    // left is exactly 26, which makes 318 pixels.
    const Row rows[] {
        { 1.0f, 0, { 20, 68, 244, 144 } },
        { 1.5f, 0, { 20, 68, 244, 144 } },
        { 2.0f, 1, { 20, 176, 244, 144 } },
        { 1.0f, 2, { 20, 284, 244, 144 } },
        { 1.3f, 0, { 20, 88 / 1.3f, 318 / 1.3f, 188 / 1.3f } }, // y 88.4..275.6 widened outward to whole pixels
    };

    for (const auto& r : rows)
    {
        Panel p;
        p.paintAt (r.scale);
        const auto& rect = p.view->knobPatchRects[r.knob];
        const auto& patch = p.view->knobPatches[r.knob];
        const auto label = juce::String (r.scale) + " knob " + juce::String (r.knob);
        EXPECT_NEAR (rect.getX(), r.rect.getX(), 1e-4f) << label;
        EXPECT_NEAR (rect.getY(), r.rect.getY(), 1e-4f) << label;
        EXPECT_NEAR (rect.getWidth(), r.rect.getWidth(), 1e-4f) << label;
        EXPECT_NEAR (rect.getHeight(), r.rect.getHeight(), 1e-4f) << label;
        ASSERT_TRUE (patch.isValid()) << label;
        EXPECT_EQ (patch.getWidth(), juce::roundToInt (rect.getWidth() * r.scale)) << label;

        // Opaque over the knob and its reading, clear in the corners beyond both.
        const auto c = p.view->knobs[(size_t) r.knob].centre;
        // Turns a panel position into a patch pixel by taking off the patch's origin and scaling.
        // For knob 1 at scale 2 the centre (92, 248) becomes ((92 - 20) x 2, (248 - 176) x 2) =
        // (144, 144).
        auto at = [&] (float x, float y)
        {
            return patch.getPixelAt ((int) ((x - rect.getX()) * r.scale), (int) ((y - rect.getY()) * r.scale)).getAlpha();
        };
        EXPECT_EQ (at (c.x, c.y), 255) << label;
        EXPECT_EQ (at (c.x + 110, c.y), 255) << label << ": the reading";
        EXPECT_EQ (at (rect.getX() + 0.5f, rect.getY() + 0.5f), 0) << label;
        // The step back from the edge keeps the sample inside the patch: at scale 1 it reads
        // column 243 of 244. Outside the picture getPixelAt returns a transparent colour, so a
        // sample there would pass without testing anything.
        EXPECT_EQ (at (rect.getRight() - 0.6f, rect.getBottom() - 0.6f), 0) << label;
    }
}

TEST (FunView, MeterLightsAsManySegmentsAsItReads)
{
    Panel p;
    p.view->meter = 0.0f;
    const auto dark = p.paintAt (2.0f);
    p.view->meter = 5.5f;
    const auto lit = p.paintAt (2.0f);

    // The first dot of each segment, in device pixels at scale 2.
    auto change = [&] (int i)
    {
        // Segments are 8.6 units apart, so segment 5 starts 43 units, or 86 device pixels, to the
        // right of the first.
        const auto x = juce::roundToInt (2.0f * (FunView::meterX + 8.6f * (float) i)), y = 2 * 462;
        const auto a = dark.getPixelAt (x, y), b = lit.getPixelAt (x, y);
        // Absolute differences are added per channel, so a rise in one colour can't cancel a fall
        // in another.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };

    for (int i = 0; i <= 4; ++i)
        EXPECT_GT (change (i), 0) << "segment " << i << " lit";
    EXPECT_GT (change (5), 0) << "segment 5 at half brightness";
    EXPECT_LT (change (5), change (4)) << "segment 5 dimmer than a full one";
    // An exact zero can be asked for because both pictures come from the same panel at the same
    // scale, with nothing but the meter changed between them.
    for (int i = 6; i < FunView::meterSegments; ++i)
        EXPECT_EQ (change (i), 0) << "segment " << i << " not drawn";
}

TEST (FunView, CableShownPluggedInUnpluggedOrAsAGhost)
{
    Panel p;
    // A place on the cable's run down the right edge, well below the socket.
    const int x = 2 * 878, y = 2 * 300;
    // Paints anew on each call, so it shows the state at that moment: plugIn and hover have to be
    // set before it is called.
    auto pixel = [&] { return p.paintAt (2.0f).getPixelAt (x, y); };

    const auto plugged = pixel();
    p.view->plugIn = 0.0f;
    const auto unplugged = pixel();
    // plugIn is still 0 here, so whatever appears at this place comes from the hover alone.
    p.view->hover = -6;
    const auto ghost = pixel();

    // Read after the paints above, which built the layer at scale 2, so the pixel coordinates used
    // for the pictures fit it too.
    const auto background = p.view->backgroundCache.getPixelAt (x, y);
    EXPECT_EQ (unplugged.getARGB(), background.getARGB()) << "bypassed, mouse away: nothing of the plug is drawn";
    EXPECT_NE (plugged.getARGB(), background.getARGB()) << "the cable hangs there while plugged in";
    EXPECT_NE (ghost.getARGB(), background.getARGB()) << "hovering the socket shows the ghost";
    EXPECT_GT (std::abs (ghost.getBrightness() - background.getBrightness()), 0.0f);
    EXPECT_LT (std::abs (ghost.getBrightness() - background.getBrightness()),
               std::abs (plugged.getBrightness() - background.getBrightness()))
        << "the ghost is fainter than the cable";
}

TEST (FunView, HubLetteringLaidOutOncePerThemeAndPaintedAlike)
{
    // The letters of "wavefold" stand on the arc above the hub, the same on every paint, laid out
    // again after a theme change.
    Panel p;
    const auto first = p.paintAt (1.0f);
    // Stops the test if the count is wrong, since the first and last letters are taken from this
    // list further down.
    ASSERT_EQ (p.view->hubLetters.size(), 8u);
    const auto again = p.paintAt (1.0f);
    for (int y = 190; y < 210; ++y)
        for (int x = 400; x < 500; ++x)
            ASSERT_EQ (first.getPixelAt (x, y), again.getPixelAt (x, y)) << x << "," << y;

    for (const auto& [letter, placed] : p.view->hubLetters)
    {
        // Each letter is kept as a glyph arrangement with its own transform, so its place on the
        // panel is the middle of its untransformed box moved by that transform.
        const auto centre = letter.getBoundingBox (0, -1, true).getCentre().transformedBy (placed);
        EXPECT_LT (centre.y, 248.0f - 40.0f);
        EXPECT_NEAR (centre.getDistanceFrom ({ 450.0f, 248.0f }), 44.6f + 3.0f, 3.0f);
    }
    const auto firstX = p.view->hubLetters.front().first.getBoundingBox (0, -1, true).getCentre().transformedBy (p.view->hubLetters.front().second).x;
    const auto lastX = p.view->hubLetters.back().first.getBoundingBox (0, -1, true).getCentre().transformedBy (p.view->hubLetters.back().second).x;
    // Two points mirrored about x = 450 have x values that add up to 900, for example 420 and 480.
    // The margin of 6 allows for the first and last letters having different widths.
    EXPECT_NEAR (firstX + lastX, 2.0f * 450.0f, 6.0f) << "the run is centred on the top";

    const auto savedVersion = txui::themeVersion;
    txui::themeVersion = savedVersion + 3;
    p.paintAt (1.0f);
    EXPECT_EQ (p.view->hubLettersTheme, savedVersion + 3);
    EXPECT_EQ (p.view->hubLetters.size(), 8u);
    txui::themeVersion = savedVersion;
}
