// The toolbar in process, on the processor's own session: where its parts sit and answer the
// pointer, what it shows after changes made anywhere (gestures, its own buttons), how the mouse
// drives its actions, and how its highlights and the A/B thumb animate.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/Toolbar.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/RepaintCount.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Holds a toolbar on a real processor's session, without a window. Tests pass mouse events
// straight to its handlers and let time pass in two ways: by calling timerCallback for a single
// tick, or by pumping messages so that the real timer runs.
struct Harness
{
    testsupport::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    // Refers to an object the processor owns, so it has to be declared after the processor, and
    // before any use by the toolbar.
    ka::Session& session { *processor.session };
    std::unique_ptr<ka::Toolbar> toolbar;

    // The default is a null image, which gives the layout without a logo. The other hooks stay
    // unset.
    explicit Harness (juce::Image logo = {})
    {
        ka::Hooks hooks;
        hooks.logo = logo;
        toolbar = std::make_unique<ka::Toolbar> (session, std::move (hooks));
        toolbar->setBounds (0, 0, 900, 30);
    }

    // The toolbar was built on the processor's session, so it has to go while the processor still
    // exists.
    ~Harness() { toolbar.reset(); }

    // The result of the lookup is dereferenced unchecked, so the id must be one the session knows.
    juce::RangedAudioParameter& param (const char* id) { return *session.param (id); }

    // One change gesture, as the panel makes it.
    void gesture (const char* id, float normalised)
    {
        // Begin and end enclose the write so that the session sees one finished edit and records
        // it as an undo step.
        param (id).beginChangeGesture();
        param (id).setValueNotifyingHost (normalised);
        param (id).endChangeGesture();
    }

    juce::MouseEvent event (juce::Point<float> p) { return testsupport::mouseEventAt (*toolbar, p); }

    // Takes the position from the toolbar's own layout, so the tests that click parts go on
    // working when the layout moves; the fixed numbers are left to the layout and hit tests.
    juce::Point<float> centre (int part) { return toolbar->partBounds (part).getCentre(); }

    void down (int part) { toolbar->mouseDown (event (centre (part))); }
    void up (int part) { toolbar->mouseUp (event (centre (part))); }
    // Sends both halves of a click, since parts differ in when they act: the slots on the press,
    // previous and next on the release.
    void click (int part)
    {
        down (part);
        up (part);
    }
};

TEST (Toolbar, PartsSitWhereTheLayoutPutsThemForANullLogo)
{
    Harness h;
    struct Row
    {
        int part;
        float x, y, w, h;
    };
    // At a width of 900 the preset group runs from 300 to 600, centred on 450, and its three parts
    // touch. The right-hand group ends at 866 + 26 = 892, 8 from the edge. The slots are 18 high
    // and start at 6, the other parts are 22 high and start at 4.
    const Row rows[] {
        { ka::Toolbar::undoPart, 70.5f, 4, 26, 22 },      { ka::Toolbar::redoPart, 98.5f, 4, 26, 22 },
        { ka::Toolbar::previousPart, 300, 4, 24, 22 },    { ka::Toolbar::presetBoxPart, 324, 4, 252, 22 },
        { ka::Toolbar::nextPart, 576, 4, 24, 22 },        { ka::Toolbar::slotAPart, 745.5f, 6, 24, 18 },
        { ka::Toolbar::slotBPart, 769.5f, 6, 24, 18 },    { ka::Toolbar::copyPart, 799.5f, 4, 26, 22 },
        { ka::Toolbar::savePart, 838, 4, 26, 22 },        { ka::Toolbar::morePart, 866, 4, 26, 22 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (h.toolbar->partBounds (r.part), juce::Rectangle<float> (r.x, r.y, r.w, r.h)) << "part " << r.part;
}

TEST (Toolbar, ALogoWidensItsSlotByItsAspectRatio)
{
    // The image is four times as wide as high, so a width of 60 means a drawn height of 15. Undo
    // moves from 70.5 to 90.5, so the logo takes 20 more than the space kept without one.
    Harness h (juce::Image (juce::Image::ARGB, 200, 50, true));
    EXPECT_FLOAT_EQ (h.toolbar->logoWidth(), 60.0f);
    EXPECT_FLOAT_EQ (h.toolbar->partBounds (ka::Toolbar::undoPart).getX(), 90.5f);
    // The preset group and the right-hand parts do not depend on the logo.
    EXPECT_FLOAT_EQ (h.toolbar->partBounds (ka::Toolbar::previousPart).getX(), 300.0f);
}

TEST (Toolbar, HitTestWidensButtonsSidewaysAndSlotsUpAndDown)
{
    Harness h;
    struct Row
    {
        const char* name;
        float x, y;
        int part;
    };
    // Undo is laid out from 70.5 to 96.5 and answers from 70 up to, but not including, 97; redo
    // begins to answer at 98, so a gap of one unit stays between them. The slots are laid out from
    // 6 to 24 in height but answer from 4 to 26 like their neighbours.
    const Row rows[] {
        { "undo, half a unit left of its edge", 70.0f, 10, ka::Toolbar::undoPart },
        { "left of the widened undo", 69.9f, 10, 0 },
        { "undo's widened right edge is exclusive", 97.0f, 10, 0 },
        { "redo's widened left edge", 98.0f, 10, ka::Toolbar::redoPart },
        { "above every part", 450, 3.9f, 0 },
        { "top edge inclusive", 450, 4.0f, ka::Toolbar::presetBoxPart },
        { "bottom edge exclusive", 450, 26.0f, 0 },
        { "slot A from y 4", 750, 4.0f, ka::Toolbar::slotAPart },
        { "slot A up to y 26", 750, 25.9f, ka::Toolbar::slotAPart },
        { "slot A is not widened sideways", 745.4f, 10, 0 },
        { "slot B", 780, 15, ka::Toolbar::slotBPart },
        { "the gap before copy", 796, 15, 0 },
        { "copy", 810, 15, ka::Toolbar::copyPart },
        { "more", 880, 15, ka::Toolbar::morePart },
        { "the logo", 20, 15, 0 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (h.toolbar->partAt ({ r.x, r.y }), r.part) << r.name;
}

TEST (Toolbar, UndoBecomesAvailableAfterAGestureAndTheButtonRevertsIt)
{
    Harness h;
    auto& drive = h.param (ParamIds::drive);
    const auto before = drive.getValue();
    EXPECT_FALSE (h.toolbar->getShownCanUndo());

    // The target lies on the far side of the middle from the default, so the gesture is a real
    // change whatever the default is.
    h.gesture (ParamIds::drive, before < 0.5f ? 0.9f : 0.1f);
    // The toolbar hears of a gesture made elsewhere on its next tick, so one is run by hand. After
    // the toolbar's own buttons, as below, what it shows is right at once and no tick is needed.
    h.toolbar->timerCallback();
    EXPECT_TRUE (h.toolbar->getShownCanUndo());
    EXPECT_FALSE (h.toolbar->getShownCanRedo());
    EXPECT_TRUE (h.toolbar->getShownEdited());

    h.click (ka::Toolbar::undoPart);
    EXPECT_NEAR (drive.getValue(), before, 1e-6);
    EXPECT_FALSE (h.toolbar->getShownCanUndo());
    EXPECT_TRUE (h.toolbar->getShownCanRedo());
    // Undoing the single edit leads back to the preset's own values, so the edited mark goes as
    // well.
    EXPECT_FALSE (h.toolbar->getShownEdited());

    h.click (ka::Toolbar::redoPart);
    EXPECT_NEAR (drive.getValue(), before < 0.5f ? 0.9f : 0.1f, 1e-6);
    EXPECT_TRUE (h.toolbar->getShownCanUndo());
}

TEST (Toolbar, UndoWithNothingToUndoIgnoresTheClick)
{
    Harness h;
    h.down (ka::Toolbar::undoPart);
    // The press is refused as a whole: no part counts as pressed, so the release has nothing to
    // finish, and there is no flash to suggest that something happened.
    EXPECT_EQ (h.toolbar->getPressedPart(), 0);
    EXPECT_EQ (h.toolbar->getFlash (ka::Toolbar::undoPart), 0.0f);
    h.up (ka::Toolbar::undoPart);
    // An undo that had been carried out would have left something to redo.
    EXPECT_FALSE (h.session.canRedo());
}

TEST (Toolbar, SlotSwitchActsOnMouseDownAndTheThumbEasesOver)
{
    Harness h;
    EXPECT_EQ (h.toolbar->getSlotPos(), 0.0f);

    h.down (ka::Toolbar::slotBPart);
    // Checked before the release, which is what shows that the slot acts on the press. The session
    // has switched already while the thumb is still on its way.
    EXPECT_EQ (h.session.active, 1);
    EXPECT_EQ (h.toolbar->getShownActive(), 1);
    h.up (ka::Toolbar::slotBPart);

    // Moving, at 60 Hz.
    EXPECT_GT (h.toolbar->getSlotPos(), 0.0f);
    EXPECT_LT (h.toolbar->getSlotPos(), 1.0f);
    // Integer division gives 16 ms while something moves and 33 ms at rest, the same values the
    // toolbar's timer has to report.
    EXPECT_EQ (h.toolbar->timerIntervalMs(), 1000 / 60);

    // About a quarter of a second later it has arrived and the timer is back at 30 Hz.
    testsupport::pumpMessages (600);
    EXPECT_EQ (h.toolbar->getSlotPos(), 1.0f);
    EXPECT_EQ (h.toolbar->timerIntervalMs(), 1000 / 30);

    // Pressing the active slot again changes nothing.
    const auto revision = h.session.revision.load();
    h.click (ka::Toolbar::slotBPart);
    EXPECT_EQ (h.session.active, 1);
    EXPECT_EQ (h.session.revision.load(), revision);
    EXPECT_EQ (h.toolbar->getSlotPos(), 1.0f);
}

TEST (Toolbar, CopyFillsTheOtherSlotWithTheActiveOne)
{
    Harness h;
    // Gives slot A a value of its own and an undo step, so the copy has both to carry over.
    h.gesture (ParamIds::mix, 0.25f);
    const auto revision = h.session.revision.load();

    h.click (ka::Toolbar::copyPart);
    EXPECT_GT (h.session.revision.load(), revision);
    EXPECT_TRUE (h.session.slots[1].filled);
    EXPECT_NEAR (h.session.slots[1].values.at (ParamIds::mix), 0.25f, 1e-6);
    // The undo history is copied along with the values, so slot B can be undone as far as slot A.
    EXPECT_EQ (h.session.slots[1].undo.size(), h.session.slots[0].undo.size());

    // Switching to B now keeps the copied sound.
    h.click (ka::Toolbar::slotBPart);
    EXPECT_NEAR (h.param (ParamIds::mix).getValue(), 0.25f, 1e-6);
}

TEST (Toolbar, PresetNameFollowsTheSessionWithUntitledForNoName)
{
    Harness h;
    const auto factoryName = h.session.presetState().ref.name;
    ASSERT_TRUE (factoryName.isNotEmpty());
    EXPECT_EQ (h.toolbar->getShownName(), factoryName);
    EXPECT_FALSE (h.toolbar->getShownEdited());

    h.session.setPresetState ({}, {});
    // Setting the session's state does not reach the toolbar by itself; the name is picked up on
    // this tick.
    h.toolbar->timerCallback();
    EXPECT_EQ (h.toolbar->getShownName(), "Untitled");
}

// The toolbar learns of the session's changes on its timer and repaints then, and only then.
TEST (Toolbar, RepaintsWhenTheSessionChanges)
{
    struct Row
    {
        const char* name;
        std::function<void (Harness&)> change;
    };
    // The order matters: the undo row needs the step recorded by the gesture row before it, or
    // there would be nothing to undo and no change to repaint.
    const Row rows[] {
        { "a gesture", [] (Harness& h) { h.gesture (ParamIds::drive, 0.7f); } },
        { "undo", [] (Harness& h) { h.session.undo(); } },
        { "the preset's name", [] (Harness& h) { h.session.setPresetState ({}, {}); } },
    };

    Harness h;
    h.toolbar->setVisible (true);
    auto& repaints = testsupport::RepaintCount::attach (*h.toolbar);
    // Its own animations run on the real clock; at rest a tick repaints nothing.
    const auto settles = [&]
    {
        return testsupport::waitUntil ([&]
        {
            const auto before = repaints.count;
            h.toolbar->timerCallback();
            return repaints.count == before;
        }, testsupport::patienceMs, [] { juce::Thread::sleep (5); });
    };
    // Without this, a repaint left over from an animation at the start could be taken for the
    // reaction to the first change.
    ASSERT_TRUE (settles());

    for (const auto& row : rows)
    {
        row.change (h);
        // Counted after the change, so the repaint has to come from the tick that follows and not
        // from the change itself.
        const auto before = repaints.count;
        h.toolbar->timerCallback();
        EXPECT_GT (repaints.count, before) << row.name;
        EXPECT_TRUE (settles()) << row.name;
    }
}

TEST (Toolbar, PreviousReleasedOverNextDoesNothingReleasedOverItselfStepsOnce)
{
    Harness h;
    const auto start = h.session.presetState().ref;

    // The press and the release land on different buttons; neither may act, so the factory index
    // stays as it was.
    h.down (ka::Toolbar::previousPart);
    h.up (ka::Toolbar::nextPart);
    EXPECT_EQ (h.session.presetState().ref.factory, start.factory);

    h.click (ka::Toolbar::nextPart);
    const auto after = h.session.presetState().ref;
    EXPECT_NE (after.factory, start.factory);
    EXPECT_EQ (h.toolbar->getShownName(), after.name);

    h.click (ka::Toolbar::previousPart);
    EXPECT_EQ (h.session.presetState().ref.factory, start.factory);
}

TEST (Toolbar, LongNamesAreCutToTheRoomAndEndInAnEllipsis)
{
    const auto font = ka::makeFont (nullptr, 12.5f);
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    const juce::String longName ("A very long preset name that cannot possibly fit into the preset box at all");
    // The room is 223 units less the third argument, which is the width the edited suffix takes.
    const auto cut = ka::Toolbar::fitName (longName, font, 0.0f);
    EXPECT_TRUE (cut.endsWith (ellipsis)) << cut;
    EXPECT_LE (font.getStringWidthFloat (cut), 223.0f);
    // Taking off the one-character ellipsis must leave an unaltered start of the name.
    EXPECT_TRUE (longName.startsWith (cut.dropLastCharacters (1)));

    // With the edited suffix there is less room.
    const auto cutEdited = ka::Toolbar::fitName (longName, font, 60.0f);
    // 223 - 60 leaves 163 for the name with its ellipsis.
    EXPECT_LE (font.getStringWidthFloat (cutEdited), 163.0f);
    EXPECT_LT (cutEdited.length(), cut.length());

    // A name that fits is kept, also one that exactly fills the room.
    EXPECT_EQ (ka::Toolbar::fitName ("Warm", font, 0.0f), "Warm");
    const auto exact = font.getStringWidthFloat ("Warm");
    // The suffix is chosen to leave just the width of "Warm", so the comparison with the room has
    // to include equality.
    EXPECT_EQ (ka::Toolbar::fitName ("Warm", font, 223.0f - exact), "Warm");

    // Trailing spaces before the cut go.
    const auto spaced = ka::Toolbar::fitName ("Word " + juce::String::repeatedString ("W", 80), font, 0.0f);
    EXPECT_TRUE (spaced.endsWith (ellipsis));
}

// The cut by a measure whose widths are known: 5 units a character, 10 for a "W", 5 for the
// ellipsis. The kept start is the longest one that fits with the ellipsis after it.
TEST (Toolbar, NamesAreCutByTheLongestStartThatFitsWithAFewMeasurements)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    int measured = 0;
    juce::int64 charactersMeasured = 0;
    // Stands in for the font so that the expected cuts can be worked out by hand, and counts calls
    // and characters to check the cost as well as the result.
    const auto width = [&] (const juce::String& text) {
        ++measured;
        charactersMeasured += text.length();
        float w = 0.0f;
        for (auto c : text)
            w += c == 'W' ? 10.0f : 5.0f;
        return w;
    };
    const auto as = [] (int n) { return juce::String::repeatedString ("a", n); };

    struct Row
    {
        const char* name;
        juce::String text;
        float room;
        juce::String expected;
    };
    // In the white space row, 43 characters and the ellipsis fill the 220, so the cut falls after
    // the three spaces. They are then dropped, which leaves 40 letters and the ellipsis, 205 wide.
    // When not even the ellipsis fits, it is returned all the same.
    const Row rows[] = {
        { "fits", "Warm", 223.0f, "Warm" },
        { "fills the room exactly", as (44), 220.0f, as (44) },
        { "one character too many: 43 and the ellipsis fill 220", as (45), 220.0f, as (43) + ellipsis },
        { "wide letters: 21 W and the ellipsis take 215 of 223", juce::String::repeatedString ("W", 30), 223.0f,
          juce::String::repeatedString ("W", 21) + ellipsis },
        { "mixed: 5 W (50), 33 a (165) and the ellipsis (5) take 220 of 223", "WWWWW" + as (40), 223.0f,
          "WWWWW" + as (33) + ellipsis },
        { "white space before the cut goes", as (40) + "   " + juce::String::repeatedString ("b", 10), 220.0f, as (40) + ellipsis },
        { "not even the ellipsis fits", "Warm", 3.0f, ellipsis },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        measured = 0;
        EXPECT_EQ (ka::Toolbar::fitName (row.text, row.room, width), row.expected);
        // The bound is that of a binary search plus two extra measurements: 45 characters allow 2
        // + 6 = 8, as log2 of 46 is about 5.5.
        EXPECT_LE (measured, 2 + (int) std::ceil (std::log2 (row.text.length() + 1)));
    }

    // A name of 100,000 characters: about log2 of its length measurements, each of at most the
    // whole name, where cutting one character at a time would measure it 100,000 times.
    const auto huge = as (100000);
    measured = 0;
    charactersMeasured = 0;
    // 43 letters and the ellipsis take 220 of the 223; one more letter would make 225.
    EXPECT_EQ (ka::Toolbar::fitName (huge, 223.0f, width), as (43) + ellipsis);
    // log2 of 100,001 is about 16.6, rounded up to 17.
    EXPECT_LE (measured, 2 + 17);
    // The one added to the length is for the ellipsis, which may be measured together with the
    // kept start.
    EXPECT_LE (charactersMeasured, (juce::int64) measured * (huge.length() + 1));

    // The same through the toolbar's font, as a paint does it.
    {
        testsupport::Watchdog watchdog ("fitting a name of 100,000 characters");
        const auto cut = ka::Toolbar::fitName (huge, ka::makeFont (nullptr, 12.5f), 0.0f);
        EXPECT_TRUE (cut.endsWith (ellipsis));
    }
}

TEST (Toolbar, HoverRisesAndFallsAndAPressFlashes)
{
    Harness h;
    h.toolbar->mouseMove (h.event (h.centre (ka::Toolbar::savePart)));
    EXPECT_EQ (h.toolbar->getHoveredPart(), ka::Toolbar::savePart);
    // This tick lets the toolbar take up the new hover at once; the pumped messages then run its
    // timer until the highlight is full.
    h.toolbar->timerCallback();
    testsupport::pumpMessages (300);
    EXPECT_EQ (h.toolbar->getHover (ka::Toolbar::savePart), 1.0f);

    // The point lies below the toolbar, which is 30 high. The highlight fades over several ticks,
    // hence the wait before it is compared with exactly 0.
    h.toolbar->mouseExit (h.event ({ 450, 40 }));
    testsupport::pumpMessages (700);
    EXPECT_EQ (h.toolbar->getHover (ka::Toolbar::savePart), 0.0f);
    EXPECT_EQ (h.toolbar->timerIntervalMs(), 1000 / 30);

    h.gesture (ParamIds::drive, 0.7f);
    h.down (ka::Toolbar::copyPart);
    // The flash starts at its full value on the press, so it is read before any messages run and
    // can fade it.
    EXPECT_EQ (h.toolbar->getFlash (ka::Toolbar::copyPart), 1.0f);
    h.up (ka::Toolbar::copyPart);
    testsupport::pumpMessages (600);
    EXPECT_EQ (h.toolbar->getFlash (ka::Toolbar::copyPart), 0.0f);
}

TEST (Toolbar, PaintsTheBarUndoGreyWhileThereIsNothingToUndo)
{
    Harness h (juce::Image (juce::Image::ARGB, 120, 30, true));
    // At scale 1 a pixel of the snapshot is one unit of the toolbar, so partBounds can be used to
    // find an icon in the image.
    auto shot = [&] { return h.toolbar->createComponentSnapshot ({ 0, 0, 900, 30 }, true, 1.0f); };

    // The darkest pixel of the undo icon's box.
    auto darkest = [&] (const juce::Image& image)
    {
        const auto box = h.toolbar->partBounds (ka::Toolbar::undoPart).toNearestInt();
        // Starts at the highest brightness there is, so any darker pixel replaces it.
        float lowest = 1.0f;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                lowest = juce::jmin (lowest, image.getPixelAt (x, y).getBrightness());
        return lowest;
    };

    const auto idle = shot();
    // This corner lies outside all the parts, so it shows the plain colour of the bar.
    EXPECT_EQ (idle.getPixelAt (2, 2), juce::Colour (0xffececef));
    const auto grey = darkest (idle);
    EXPECT_GT (grey, 0.5f);

    h.gesture (ParamIds::drive, 0.8f);
    // Without a tick the toolbar would still show undo as unavailable, and the second picture
    // would be as grey as the first.
    h.toolbar->timerCallback();
    // The comparison is relative to the grey measured above, with a margin of 0.2, so small
    // differences in how edges are smoothed do not decide the test.
    EXPECT_LT (darkest (shot()), grey - 0.2f);
}
} // namespace
