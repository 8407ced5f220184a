#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <functional>

// The intro in the real editor window on a private X server: a fresh plug-in state opens with it,
// a frame painted while it folds (the driver holds the intro at that moment, so a busy machine
// cannot miss it) shows the logo folded out beyond its own width, and once it has ended the window
// looks exactly like one that never played it: the logo in its corner, nothing left behind in the
// middle. A double click ends it early.
namespace
{
struct Intro
{
    gui::XServer x;
    std::unique_ptr<gui::EditorDriver> driver;

    juce::var info (int slot) { return driver->send ("info " + juce::String (slot)); }

    bool waitFor (int slot, const std::function<bool (const juce::var&)>& condition)
    {
        for (const auto end = juce::Time::getMillisecondCounterHiRes() + 30000; juce::Time::getMillisecondCounterHiRes() < end;)
        {
            if (condition (info (slot)))
                return true;
            driver->send ("wait 10");
        }
        return false;
    }

    juce::String open (int slot)
    {
        const auto window = driver->send ("open " + juce::String (slot))["window"].toString();
        EXPECT_TRUE (gui::waitForGeometry (x, window, 900, 530).viewable) << slot;
        return window;
    }
};

// How many pixels of the area differ between the two pictures by more than `by` in some channel.
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int by)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            n += std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                             std::abs (p.getBlue() - q.getBlue()) }) > by ? 1 : 0;
        }
    return n;
}

double introTime (const juce::var& info) { return (double) info["introTime"]; }
bool introPlaying (const juce::var& info) { return (bool) info["introPlaying"]; }
} // namespace

TEST (IntroWindow, FoldsThenLeavesTheWindowAsIfItNeverPlayed)
{
    Intro t;
    ASSERT_TRUE (t.x.isRunning()) << "Xvfb did not start";
    t.driver = std::make_unique<gui::EditorDriver> (t.x);

    // The reference: a state whose intro has played, as a project saved after it.
    t.driver->send ("played 9");
    const auto still = t.open (9);
    EXPECT_FALSE (introPlaying (t.info (9)));
    t.driver->send ("wait 300");
    const auto reference = gui::screenshot (t.x, still, gui::artefacts().getChildFile ("intro-reference.png"));
    ASSERT_TRUE (reference.isValid());

    // Window rows: the panel starts 30 below the toolbar. The fold's outer lobes reach beyond the
    // logo's own width (x 285..615 in the middle of the panel), into these two bands.
    const juce::Rectangle<int> leftBand { 140, 190, 140, 130 }, rightBand { 620, 190, 140, 130 };

    // A frame inside the fold: the intro is held at 1.2 s (A = 0.60) once it gets there, the frames
    // painted at that moment meanwhile.
    const auto window = t.open (0);
    t.driver->send ("hold 0 1.2");
    ASSERT_TRUE (t.waitFor (0, [] (const juce::var& i) { return introTime (i) >= 1.19; }));
    t.driver->send ("wait 200");
    const auto shot = gui::screenshot (t.x, window, gui::artefacts().getChildFile ("intro-folding.png"));
    ASSERT_TRUE (shot.isValid());
    EXPECT_NEAR (introTime (t.info (0)), 1.2, 0.05) << "held";
    EXPECT_GT (differing (shot, reference, leftBand, 60), 50) << "folded out to the left";
    EXPECT_GT (differing (shot, reference, rightBand, 60), 50) << "folded out to the right";
    EXPECT_GT (differing (shot, reference, { 20, 40, 84, 32 }, 60), 0) << "the static logo is not drawn while it plays";

    // Let go, and the last frame: the window as if the intro had never played, logo and middle alike.
    t.driver->send ("hold 0 off");
    ASSERT_TRUE (t.waitFor (0, [] (const juce::var& i) { return ! introPlaying (i); }));
    EXPECT_GE (introTime (t.info (0)), 2.6);
    t.driver->send ("wait 200");
    const auto ended = gui::screenshot (t.x, window, gui::artefacts().getChildFile ("intro-ended.png"));
    ASSERT_TRUE (ended.isValid());
    EXPECT_EQ (differing (ended, reference, { 20, 40, 84, 32 }, 0), 0) << "the logo in its corner";
    EXPECT_EQ (differing (ended, reference, { 130, 140, 640, 200 }, 0), 0) << "nothing left in the middle";

    EXPECT_EQ (t.driver->quit(), 0);
    const auto errors = t.driver->errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}

TEST (IntroWindow, ADoubleClickEndsIt)
{
    Intro t;
    ASSERT_TRUE (t.x.isRunning()) << "Xvfb did not start";
    t.driver = std::make_unique<gui::EditorDriver> (t.x);

    const auto window = t.open (0);
    t.driver->send ("hold 0 0.5");
    ASSERT_TRUE (t.waitFor (0, [] (const juce::var& i) { return introTime (i) > 0.45; }));
    ASSERT_TRUE (gui::runTool (t.x, { "xdotool", "mousemove", "--window", window, "450", "300", "sleep", "0.1",
                                      "click", "--repeat", "2", "--delay", "80", "1" }));
    ASSERT_TRUE (t.waitFor (0, [] (const juce::var& i) { return ! introPlaying (i); }));
    EXPECT_LT (introTime (t.info (0)), 0.6) << "ended by the double click, not by its clock";

    EXPECT_EQ (t.driver->quit(), 0);
    const auto errors = t.driver->errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
