/*
 * Puts mouse events straight into FunView's handlers and reads the outcome as soon as each handler
 * returns, from the view's own state, the parameters and the session. Panel joins a harness to a
 * 900 x 500 view and turns points and modifiers into press, drag, release and wheel calls.
 * GestureCount listens on one parameter and tallies what the host would see, while undoSteps shows
 * what the session recorded. The tests set starting values first and take their counts and attach
 * their counters afterwards, so that set-up is not counted as an action.
 */
#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "support/MouseEvents.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>

// The panel's mouse handling without a window: mouse events made in-process and handed to the
// panel's handlers, and what the session makes of them: each press, drag and release, click,
// double click or wheel step is one change gesture on the host and one undo step.
namespace
{
using Mods = juce::ModifierKeys;
// Plain ints, so that a row can combine them with |, as in left | shift, before event() wraps the
// result in a ModifierKeys.
constexpr int left = Mods::leftButtonModifier;
constexpr int right = Mods::rightButtonModifier;
constexpr int shift = Mods::shiftModifier;

// The harness is declared before the view, so the processor exists when the view is built and
// outlives it on destruction.
struct Panel
{
    testsupport::ProcessorHarness harness { "gestures" };
    FunView view { harness.processor };
    double clockTime = 1000.0;
    juce::Time eventTime { juce::Time::getCurrentTime() };

    // The clock lambda captures this, so a Panel has to stay where it was constructed.
    Panel()
    {
        view.setSize (900, 500);
        // Time moves on between actions, so that no two of them merge into one undo step.
        harness.session.clock = [this] { return clockTime; };
    }

    juce::MouseEvent event (juce::Point<float> p, int mods, int clicks = 1)
    {
        // Each event is 10 ms later than the one before, so two events built here do not share a
        // time. A test that wants a repeated event has to pass the same event object twice.
        eventTime = eventTime + juce::RelativeTime::milliseconds (10);
        return testsupport::mouseEventAt (view, p, Mods (mods), clicks, eventTime);
    }

    // Points are positions in the view, not distances: a drag of 100 units up is the press point
    // with 100 taken from y. The release still carries the left button, as JUCE's mouseUp reports
    // the button that was let go.
    void press (juce::Point<float> p, int mods = left) { view.mouseDown (event (p, mods)); }
    void drag (juce::Point<float> p, int mods = left) { view.mouseDrag (event (p, mods)); }
    void release (juce::Point<float> p, int mods = left) { view.mouseUp (event (p, mods)); }
    void click (juce::Point<float> p, int mods = left)
    {
        press (p, mods);
        release (p, mods);
    }
    void wheel (juce::Point<float> p, float dy, int mods = 0, bool reversed = false, float dx = 0.0f)
    {
        // Value-initialised, so isSmooth and isInertial stay false. The reversed flag is passed on
        // beside deltaY and does not change its sign here; the view has to take account of it.
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        w.isReversed = reversed;
        view.mouseWheelMove (event (p, mods), w);
    }

    juce::RangedAudioParameter& param (const char* id) { return harness.param (id); }
    float normalised (const char* id) { return param (id).getValue(); }
    // Looks at the active slot only. The tests compare it with a count taken after set-up, so
    // steps that set-up may have left there do not matter.
    size_t undoSteps() { return harness.session.slots[(size_t) harness.session.active].undo.size(); }
};

// Counts the change gestures a parameter sends to the host.
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    // The parameter keeps a raw pointer to this listener until the destructor removes it, so the
    // counter has to be destroyed before the harness that owns the parameter. Declaring it after
    // the Panel ensures that.
    explicit GestureCount (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCount() override { param.removeListener (this); }
    // Counts value notifications whatever their source, so a test that expects none sets its
    // values before it makes the counter.
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
};

const juce::Point<float> driveCentre { 92, 140 }, toneCentre { 818, 136 };
} // namespace

TEST (PanelGestures, HitTestFindsEachControlInItsOrder)
{
    struct Row
    {
        const char* name;
        juce::Point<float> p;
        bool plugIn;
        // Knobs are numbered from 0; the other kinds, and a miss, carry -1.
        int kind, index;
    };
    const Row rows[] {
        { "socket centre", { 874, 34 }, false, FunView::hitPlug, -1 },
        { "cable rectangle, cable in", { 865, 58 }, true, FunView::hitPlug, -1 },
        { "cable rectangle, cable out", { 865, 58 }, false, FunView::hitNone, -1 },
        { "soft-clip button", { 820, 20 }, true, FunView::hitSafety, -1 },
        { "drive knob", { 92, 140 }, true, FunView::hitKnob, 0 },
        { "drive readout", { 92 + 100, 144 }, true, FunView::hitKnob, 0 },
        { "squash edge", { 92, 248 + 49 }, true, FunView::hitKnob, 1 },
        { "split", { 92, 356 }, true, FunView::hitKnob, 2 },
        { "tone knob", { 818 + 33, 136 }, true, FunView::hitKnob, 3 },
        { "sub readout", { 740, 222 }, true, FunView::hitKnob, 4 },
        { "readout not left of 700", { 690, 304 }, true, FunView::hitFader, -1 },
        { "output", { 818, 382 }, true, FunView::hitKnob, 6 },
        { "fader top", { 678, 83 }, true, FunView::hitFader, -1 },
        { "fader side limit", { 695.9f, 300 }, true, FunView::hitFader, -1 },
        { "beside the fader", { 697, 300 }, true, FunView::hitNone, -1 },
        { "mode switch", { 450, 477 }, true, FunView::hitMode, -1 },
        { "phase switch", { 100, 435 }, true, FunView::hitPhase, -1 },
        { "disc", { 450, 248 }, true, FunView::hitNone, -1 },
    };

    Panel p;
    for (const auto& r : rows)
    {
        // Set directly, without an animation frame. It decides the two rows at (865, 58), which
        // hit the plug with the cable in and nothing with it out; the socket itself answers with
        // the cable out too.
        p.view.plugIn = r.plugIn ? 1.0f : 0.0f;
        const auto [kind, index] = p.view.hitTest (r.p);
        EXPECT_EQ (kind, r.kind) << r.name;
        EXPECT_EQ (index, r.index) << r.name;
    }
}

TEST (PanelGestures, HoverCodesAndCursors)
{
    struct Row
    {
        const char* name;
        juce::Point<float> p;
        // A knob gives its index, the fader -5 and the plug -6. The mode switch gives -1 just like
        // an empty place, so only the cursor tells those two rows apart.
        int hover;
        juce::MouseCursor::StandardCursorType cursor;
    };
    const Row rows[] {
        { "tone", toneCentre, 3, juce::MouseCursor::UpDownResizeCursor },
        { "fader", { 678, 200 }, -5, juce::MouseCursor::UpDownResizeCursor },
        { "plug", { 874, 34 }, -6, juce::MouseCursor::PointingHandCursor },
        { "mode", { 450, 477 }, -1, juce::MouseCursor::PointingHandCursor },
        { "nothing", { 450, 248 }, -1, juce::MouseCursor::NormalCursor },
    };
    // One panel serves the whole table, so each move also has to replace what the row before left
    // behind: the last one goes from the pointing hand back to the normal cursor.
    Panel p;
    for (const auto& r : rows)
    {
        p.view.mouseMove (p.event (r.p, 0));
        EXPECT_EQ (p.view.hover, r.hover) << r.name;
        EXPECT_TRUE (p.view.getMouseCursor() == juce::MouseCursor (r.cursor)) << r.name;
    }

    // Leaving the panel clears the hover, except during a drag.
    p.view.mouseMove (p.event (toneCentre, 0));
    p.press (toneCentre);
    // x 950 lies beyond the view's width of 900, with the button still held. The knob keeps its
    // hover here, and the same exit after the release clears it.
    p.view.mouseExit (p.event ({ 950, 136 }, left));
    EXPECT_EQ (p.view.hover, 3);
    p.release ({ 950, 136 });
    p.view.mouseExit (p.event ({ 950, 136 }, 0));
    EXPECT_EQ (p.view.hover, -1);
}

// Every kind of action on every kind of control: the value it leaves, one gesture on the host and
// one undo step in the session (none for the plug: bypass is not part of the history).
TEST (PanelGestures, EachActionIsOneGestureAndOneUndoStep)
{
    struct Row
    {
        const char* name;
        const char* paramId;
        std::function<void (Panel&)> act;
        // Measured on paramId after the whole action, so a drag made of several events is judged
        // by its sum: moves to 50 and then 100 units up give 0.1, not 0.15.
        float expected; // normalised value afterwards
        size_t undoSteps = 1;
    };
    const auto toneStart = 0.5f;
    // A knob's full range is 1000 units of travel, so 50 to the right adds 0.05; shift divides by
    // five, 100 units giving 0.02 and a wheel step 0.017 instead of 0.085. On the diagonal, 10
    // right and 10 down give -0.01, the vertical part alone. The fader's range is 1200 units of
    // drag: from y 248 to 128 is 120 units, 0.1. A press at y 98 is the top of its track, hence
    // 1.0.
    const Row rows[] {
        { "knob drag up 100", ParamIds::tone, [] (Panel& p) { p.press (toneCentre); p.drag (toneCentre - juce::Point<float> (0, 50)); p.drag (toneCentre - juce::Point<float> (0, 100)); p.release (toneCentre - juce::Point<float> (0, 100)); }, toneStart + 0.1f },
        { "knob drag right 50", ParamIds::tone, [] (Panel& p) { p.press (toneCentre); p.drag (toneCentre + juce::Point<float> (50, 0)); p.release (toneCentre + juce::Point<float> (50, 0)); }, toneStart + 0.05f },
        { "knob diagonal takes the vertical", ParamIds::tone, [] (Panel& p) { p.press (toneCentre); p.drag (toneCentre + juce::Point<float> (10, 10)); p.release (toneCentre + juce::Point<float> (10, 10)); }, toneStart - 0.01f },
        { "knob drag with shift", ParamIds::tone, [] (Panel& p) { p.press (toneCentre, left | shift); p.drag (toneCentre - juce::Point<float> (0, 100), left | shift); p.release (toneCentre - juce::Point<float> (0, 100), left | shift); }, toneStart + 0.02f },
        { "knob wheel", ParamIds::tone, [] (Panel& p) { p.wheel (toneCentre, 1.0f); }, toneStart + 0.085f },
        { "knob wheel reversed", ParamIds::tone, [] (Panel& p) { p.wheel (toneCentre, 1.0f, 0, true); }, toneStart - 0.085f },
        { "knob wheel sideways", ParamIds::tone, [] (Panel& p) { p.wheel (toneCentre, 0.0f, 0, false, 1.0f); }, toneStart - 0.085f },
        { "knob wheel with shift", ParamIds::tone, [] (Panel& p) { p.wheel (toneCentre, 1.0f, shift); }, toneStart + 0.017f },
        { "knob double click", ParamIds::tone, [] (Panel& p) { p.view.mouseDoubleClick (p.event (toneCentre, left, 2)); }, 1.0f },
        { "fader drag on the cap", ParamIds::amount, [] (Panel& p) { p.press ({ 678, 248 }); p.drag ({ 678, 188 }); p.drag ({ 678, 128 }); p.release ({ 678, 128 }); }, 0.6f },
        { "fader jump", ParamIds::amount, [] (Panel& p) { p.click ({ 678, 98 }); }, 1.0f },
        { "fader wheel", ParamIds::amount, [] (Panel& p) { p.wheel ({ 678, 300 }, -1.0f); }, 0.5f - 0.085f },
        { "fader double click", ParamIds::amount, [] (Panel& p) { p.view.mouseDoubleClick (p.event ({ 678, 248 }, left, 2)); }, 0.0f },
        { "mode switch", ParamIds::mode, [] (Panel& p) { p.click ({ 450, 477 }); }, 1.0f },
        { "phase switch", ParamIds::phase, [] (Panel& p) { p.click ({ 100, 435 }); }, 1.0f },
        { "soft-clip button", ParamIds::safety, [] (Panel& p) { p.click ({ 820, 20 }); }, 1.0f },
        { "plug", ParamIds::bypass, [] (Panel& p) { p.click ({ 874, 34 }); }, 1.0f, 0 }, // bypass is never an undo step
    };

    for (const auto& r : rows)
    {
        Panel p;
        // Above zero, because at amount 0 the mode switch ignores clicks and its row would fail.
        p.harness.set (ParamIds::amount, 50.0f);
        p.param (ParamIds::tone).setValueNotifyingHost (toneStart);
        p.param (ParamIds::mode).setValueNotifyingHost (0.0f);
        p.param (ParamIds::phase).setValueNotifyingHost (0.0f);
        p.param (ParamIds::safety).setValueNotifyingHost (0.0f);
        p.param (ParamIds::bypass).setValueNotifyingHost (0.0f);
        const auto stepsBefore = p.undoSteps();

        GestureCount gestures (p.param (r.paramId));
        r.act (p);

        // The tolerance is a fifth of the smallest movement in the table, the diagonal drag's
        // 0.01, so it cannot hide an action that did nothing.
        EXPECT_NEAR (p.normalised (r.paramId), r.expected, 0.002f) << r.name;
        EXPECT_EQ (gestures.begins, 1) << r.name;
        EXPECT_EQ (gestures.ends, 1) << r.name;
        EXPECT_FALSE (p.harness.session.gestureOpen()) << r.name;
        EXPECT_EQ (p.undoSteps(), stepsBefore + r.undoSteps) << r.name;
        EXPECT_EQ (p.view.dragState, 0) << r.name;

        // And undo takes it back.
        if (r.undoSteps == 0)
            continue;
        // Compares pointers, not text. That works because the rows hold the very ParamIds
        // constants named here; an equal string from elsewhere might not match.
        const auto before = r.paramId == ParamIds::amount ? 0.5f : r.paramId == ParamIds::tone ? toneStart : 0.0f;
        p.harness.session.undo();
        EXPECT_NEAR (p.normalised (r.paramId), before, 0.002f) << r.name;
    }
}

TEST (PanelGestures, FaderJumpThenDragAndCursorBack)
{
    Panel p;
    p.harness.set (ParamIds::amount, 50.0f); // cap at y 248
    GestureCount gestures (p.param (ParamIds::amount));

    // 20 units below the cap: the value jumps to the press point, the cursor hides.
    p.press ({ 678, 268 });
    // The track runs from y 398 at 0 to y 98 at 100, 3 units for each percent: (398 - 268) / 3 =
    // 43.33.
    EXPECT_NEAR (p.harness.plain (ParamIds::amount), 100.0f * 130.0f / 300.0f, 0.06f);
    EXPECT_TRUE (p.view.faderJump);
    // After a jump the cap's centre lies under the pointer, so there is no offset to keep.
    EXPECT_EQ (p.view.grabOffset, 0.0f);
    EXPECT_TRUE (p.view.cursorHidden);
    EXPECT_EQ (p.view.dragState, FunView::hitFader);
    // The press itself opens the gesture and the release closes it, so the jump and the drag after
    // it share one.
    EXPECT_EQ (gestures.begins, 1);

    // Dragging on: 120 units up is a tenth of the range.
    p.drag ({ 678, 148 });
    // The drag adds to the jumped value at its own finer rate: 43.33 + 120 / 12 = 53.33. Reading
    // the pointer's place on the track instead would give (398 - 148) / 3 = 83.33.
    EXPECT_NEAR (p.harness.plain (ParamIds::amount), 100.0f * 130.0f / 300.0f + 10.0f, 0.06f);
    p.release ({ 678, 148 });
    EXPECT_FALSE (p.view.cursorHidden);
    EXPECT_FALSE (p.view.faderJump);
    EXPECT_EQ (gestures.ends, 1);

    // On the cap (11 units off): no jump.
    p.press ({ 678, 398.0f - 3.0f * p.harness.plain (ParamIds::amount) + 11.0f });
    EXPECT_FALSE (p.view.faderJump);
    // With the value at 53.33 the cap's centre is near y 238 and the press at about 249. The
    // offset is positive below the centre, as y grows downwards.
    EXPECT_NEAR (p.view.grabOffset, 11.0f, 0.01f);
    p.release ({ 678, 300 });
}

TEST (PanelGestures, TheFaderGivesThePointerBackWhereItGrabbedTheCap)
{
    // The cap's centre lies at y 398 - 3 x amount; a press up to 11 units off it grabs the cap
    // there, and after the drag the pointer is put back on the cap at that same offset.
    struct Row
    {
        const char* name;
        float offset;
    };
    const Row rows[] { { "above the cap's centre", -8.0f }, { "below it", 8.0f }, { "on it", 0.0f } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        Panel p;
        p.harness.set (ParamIds::amount, 50.0f); // cap at y 248
        p.press ({ 678, 248.0f + r.offset });
        EXPECT_FALSE (p.view.faderJump);
        EXPECT_NEAR (p.view.grabOffset, r.offset, 0.01f);
        p.drag ({ 678, 188.0f + r.offset }); // 60 units up: 5 %
        p.release ({ 678, 188.0f + r.offset });
        const auto amount = p.harness.plain (ParamIds::amount);
        EXPECT_NEAR (amount, 55.0f, 0.06f);
        // The view has no parent and sits at the origin, so its own coordinates serve as screen
        // coordinates.
        EXPECT_NEAR (p.view.savedScreenPos.x, 678.0f, 0.01f);
        // At 55 the cap's centre is at 398 - 165 = 233, so the row with offset -8 expects y 225,
        // although its drag stopped at 180. The pointer goes back to the cap, not to where the
        // mouse ended up.
        EXPECT_NEAR (p.view.savedScreenPos.y, 398.0f - 3.0f * amount + r.offset, 0.01f);
    }
}

TEST (PanelGestures, DormantBigKnobsWithAmountAtZero)
{
    Panel p;
    p.harness.set (ParamIds::amount, 0.0f);
    p.param (ParamIds::drive).setValueNotifyingHost (0.5f);
    GestureCount drive (p.param (ParamIds::drive)), mode (p.param (ParamIds::mode)), tone (p.param (ParamIds::tone));

    p.press (driveCentre);
    p.drag (driveCentre - juce::Point<float> (0, 100));
    p.release (driveCentre - juce::Point<float> (0, 100));
    p.view.mouseDoubleClick (p.event (driveCentre, left, 2));
    p.wheel (driveCentre, 1.0f);
    p.press (driveCentre, right);
    p.click ({ 450, 477 });
    EXPECT_EQ (p.normalised (ParamIds::drive), 0.5f);
    // The value check alone would miss a gesture that opens and closes without a change, so the
    // calls to the host are counted too.
    EXPECT_EQ (drive.begins + drive.changes, 0);
    // The mode switch is dormant together with the big knobs: its click at amount 0 reaches the
    // host no more than theirs do.
    EXPECT_EQ (mode.begins + mode.changes, 0);

    // The small knobs still work.
    p.wheel (toneCentre, -1.0f);
    EXPECT_EQ (tone.begins, 1);
}

TEST (PanelGestures, DoubleClickDuringItsOwnDragIsOneGesture)
{
    Panel p;
    p.param (ParamIds::tone).setValueNotifyingHost (0.3f);
    const auto steps = p.undoSteps();
    GestureCount g (p.param (ParamIds::tone));

    // A double click that arrives while its own press still drags the knob.
    p.press (toneCentre);
    // The press has already opened a gesture, and the reset to the default has to go into that
    // one. Opening another would make begins 2.
    p.view.mouseDoubleClick (p.event (toneCentre, left, 2));
    p.release (toneCentre);
    EXPECT_EQ (p.normalised (ParamIds::tone), p.param (ParamIds::tone).getDefaultValue());
    EXPECT_EQ (g.begins, 1);
    EXPECT_EQ (g.ends, 1);
    EXPECT_EQ (p.undoSteps(), steps + 1);
}

TEST (PanelGestures, ADoubleClickInJucesOrderIsOneUndoStep)
{
    // JUCE 7 delivers the double click after the second release: two plain clicks with no
    // movement come first and change nothing.
    struct Row
    {
        const char* name;
        const char* paramId;
        juce::Point<float> at;
    };
    const Row rows[] { { "knob", ParamIds::tone, toneCentre }, { "fader on its cap", ParamIds::amount, { 678, 248 } } };
    for (const auto& r : rows)
    {
        Panel p;
        // Puts the cap at y 248, where the fader row clicks. Off the cap, the first click would
        // make the value jump and leave an undo step of its own.
        p.harness.set (ParamIds::amount, 50.0f);
        p.param (ParamIds::tone).setValueNotifyingHost (0.3f);
        const auto steps = p.undoSteps();

        p.click (r.at);
        p.click (r.at);
        p.view.mouseDoubleClick (p.event (r.at, left, 2));
        EXPECT_EQ (p.normalised (r.paramId), p.param (r.paramId).getDefaultValue()) << r.name;
        // A press on a knob opens a gesture even if nothing moves, so the single step also shows
        // that a gesture without a change adds nothing to the history.
        EXPECT_EQ (p.undoSteps(), steps + 1) << r.name;
        EXPECT_FALSE (p.harness.session.gestureOpen()) << r.name;
    }
}

TEST (PanelGestures, DuplicateAndEmptyWheelEventsDoNothing)
{
    Panel p;
    p.param (ParamIds::tone).setValueNotifyingHost (0.5f);
    GestureCount g (p.param (ParamIds::tone));

    const auto e = p.event (toneCentre, 0);
    juce::MouseWheelDetails w {};
    w.deltaY = 1.0f;
    p.view.mouseWheelMove (e, w);
    p.view.mouseWheelMove (e, w); // the same event a second time
    // One step of 0.085 from 0.5; had the repeat counted, the value would be near 0.67.
    EXPECT_NEAR (p.normalised (ParamIds::tone), 0.585f, 0.002f);
    p.wheel (toneCentre, 0.0f);
    // Covers both the repeated event and the one with zero deltas, which is a new event but must
    // not open a gesture either.
    EXPECT_EQ (g.begins, 1);
}

TEST (PanelGestures, PopupClicksOpenNoGesture)
{
    Panel p;
    // Keeps the big knobs and the mode switch awake, so that it is the kind of click, not
    // dormancy, that keeps them quiet below.
    p.harness.set (ParamIds::amount, 50.0f);
    const auto steps = p.undoSteps();
    for (auto at : { toneCentre, driveCentre, juce::Point<float> (678, 248), juce::Point<float> (874, 34),
                     juce::Point<float> (450, 477), juce::Point<float> (820, 20), juce::Point<float> (100, 435),
                     juce::Point<float> (450, 120) })
    {
        p.press (at, right);
        p.release (at, right);
        // JUCE treats ctrl with the left button as a popup click on macOS only; adding
        // popupMenuClickModifier makes this press one on the other platforms too. The release that
        // follows carries the left button alone, and must not act as the end of an ordinary click.
        p.press (at, left | Mods::ctrlModifier | Mods::popupMenuClickModifier);
        p.release (at, left);
    }
    EXPECT_FALSE (p.harness.session.gestureOpen());
    EXPECT_EQ (p.undoSteps(), steps);
    // Checked separately because bypass adds no undo step: a plug that reacted to the click would
    // not show in the count above.
    EXPECT_EQ (p.harness.plain (ParamIds::bypass), 0.0f);
}

TEST (PanelGestures, IntroIgnoresEverythingUntilADoubleClickEndsIt)
{
    Panel p;
    p.harness.set (ParamIds::amount, 50.0f);
    // Set by hand, so the intro is in progress without any frame being advanced and cannot run out
    // by itself during the test.
    p.view.introPlaying = true;
    GestureCount g (p.param (ParamIds::tone));
    p.press (toneCentre);
    p.drag (toneCentre - juce::Point<float> (0, 100));
    p.release (toneCentre);
    p.wheel (toneCentre, 1.0f);
    EXPECT_EQ (g.begins + g.changes, 0);
    p.view.mouseDoubleClick (p.event (toneCentre, left, 2));
    EXPECT_FALSE (p.view.introPlaying);
    // The double click lands on the tone knob but is spent on ending the intro; it does not reset
    // the knob as well.
    EXPECT_EQ (g.begins + g.changes, 0);
}

TEST (PanelGestures, WheelOverDormantKnobsAndEmptyPlacesScrollsTheParent)
{
    struct Parent : juce::Component
    {
        // Component's default wheel handler passes the event to its parent, so this counts the
        // wheel events that the view declines.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    Panel p;
    Parent parent;
    parent.addAndMakeVisible (p.view);
    p.harness.set (ParamIds::amount, 0.0f);

    p.wheel (driveCentre, 1.0f);     // dormant big knob
    p.wheel ({ 450, 248 }, 1.0f);    // the disc
    EXPECT_EQ (parent.wheels, 2);
    p.wheel (toneCentre, 1.0f);      // a small knob takes it
    p.wheel ({ 678, 300 }, 1.0f);    // and so does the fader
    EXPECT_EQ (parent.wheels, 2);

    // And while a drag is in progress, the wheel is the parent's too.
    p.press (toneCentre);
    // The pointer is over the tone knob, which took the same wheel step above, so the open drag
    // alone makes the difference.
    p.wheel (toneCentre, 1.0f);
    EXPECT_EQ (parent.wheels, 3);
    p.release (toneCentre);
    // The parent does not own the view, which is a member of p. Taking it out here means that
    // neither is destroyed while still attached to the other.
    parent.removeChildComponent (&p.view);
}

TEST (PanelGestures, APanelClosedMidDragClosesItsGesture)
{
    // Made without Panel, so that the view can be destroyed in the inner block while the harness
    // and the counter live on to be checked.
    testsupport::ProcessorHarness harness { "gestures" };
    GestureCount g (harness.param (ParamIds::tone));
    {
        FunView view (harness.processor);
        view.setSize (900, 500);
        const auto e = testsupport::mouseEventAt (view, toneCentre, Mods (left));
        view.mouseDown (e);
        EXPECT_EQ (g.begins, 1);
        EXPECT_EQ (g.ends, 0);
    }
    // No mouseUp was sent, so this end comes from the view's destruction.
    EXPECT_EQ (g.ends, 1);
    EXPECT_FALSE (harness.session.gestureOpen());
}

TEST (PanelGestures, ASecondPressDuringADragEndsTheDragsGestureFirst)
{
    struct Row
    {
        const char* name;
        juce::Point<float> first;
        // The parameter of the first control. The counter follows this one, whatever the second
        // press lands on.
        const char* held;
        juce::Point<float> second;
        int mods;
    };
    const Row rows[] {
        { "knob, then a press on another knob", toneCentre, ParamIds::tone, { 818, 218 }, left },
        { "knob, then a right click on it", toneCentre, ParamIds::tone, toneCentre, right },
        { "fader, then a press on a knob", { 678, 398 }, ParamIds::amount, toneCentre, left },
        { "fader, then a click on empty panel", { 678, 398 }, ParamIds::amount, { 300, 20 }, left },
    };
    for (const auto& r : rows)
    {
        Panel p;
        GestureCount g (p.param (r.held));
        p.press (r.first);
        p.drag (r.first + juce::Point<float> (0, -20));
        // Without an open gesture the checks below would have nothing to prove, so the test stops
        // here if the press did not begin one.
        ASSERT_EQ (g.begins, 1) << r.name;
        // Comes with no release of the first press in between. The end is checked before the
        // second release, so that release cannot be what closed the gesture.
        p.press (r.second, r.mods);
        EXPECT_EQ (g.ends, 1) << r.name << ": the open gesture ended";
        p.release (r.second, r.mods);
        EXPECT_EQ (g.begins - g.ends, 0) << r.name;
        EXPECT_FALSE (p.harness.session.gestureOpen()) << r.name;
        // Goes through the whole set of knobs, since both the first and the second press may have
        // marked one as pressed.
        for (const auto& k : p.view.knobs)
            EXPECT_FALSE (k.pressed) << r.name;
    }
}
