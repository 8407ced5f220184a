// The toolbar's tooltip and dialog cards in process: the tooltip's texts (the undo and redo step
// names from the session), where it hangs under a part and how it keeps inside the window, when
// the pointer's rest makes it show, and how the toolbar opens, replaces and removes its cards.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/Toolbar.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/TempHome.h"
#include "support/ToolbarHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Holds a real toolbar in a 900 x 600 window and drives it by direct calls, so timing depends on
// how long a test pumps messages. With inWindow false the toolbar is built and sized but gets no
// parent.
struct TipHarness : testsupport::ToolbarHarness
{
    explicit TipHarness (bool inWindow = true, juce::Rectangle<int> bar = { 0, 0, 900, 30 })
    {
        window.setBounds (0, 0, 900, 600);
        toolbar = std::make_unique<ka::Toolbar> (session, ka::Hooks());
        toolbar->setBounds (bar);
        if (inWindow)
            window.addAndMakeVisible (*toolbar);
    }

    // Sets a parameter between a begin and an end call, as a host control would, so the change
    // counts as one undo step. The value is normalised, from 0 to 1.
    void gesture (const char* id, float normalised)
    {
        auto& p = *session.param (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    juce::MouseEvent event (juce::Point<float> p) { return testsupport::mouseEventAt (*toolbar, p); }

    // Calls the toolbar's mouseMove itself, so the real pointer plays no part. The tip's delay
    // then runs while messages are pumped.
    void moveTo (int part) { toolbar->mouseMove (event (toolbar->partBounds (part).getCentre())); }

    // The reference belongs to the toolbar and must not be used after toolbar.reset().
    const ka::Toolbar::Tip& tip() const { return toolbar->getTip(); }
};

TEST (ToolbarTip, FixedTextsOfTheParts)
{
    TipHarness h;
    struct Row
    {
        int part;
        const char* text;
    };
    const Row rows[] {
        { ka::Toolbar::previousPart, "Previous preset" }, { ka::Toolbar::presetBoxPart, "Presets" },
        { ka::Toolbar::nextPart, "Next preset" },         { ka::Toolbar::slotAPart, "Settings A" },
        { ka::Toolbar::slotBPart, "Settings B" },         { ka::Toolbar::copyPart, "Copy A to B" },
        { ka::Toolbar::savePart, "Save preset" },         { ka::Toolbar::morePart, "More" },
        { ka::Toolbar::undoPart, "Nothing to undo" },     { ka::Toolbar::redoPart, "Nothing to redo" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (h.toolbar->tipText (r.part), r.text) << r.text;

    // Slot 1 is B. The copy goes from the selected slot to the other one, so selecting B turns the
    // text round.
    h.session.selectSlot (1);
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::copyPart), "Copy B to A");
}

TEST (ToolbarTip, UndoAndRedoNameTheStepTheyWouldTake)
{
    TipHarness h;
    const auto drive = ka::stepName (h.processor, { ParamIds::drive }, false);
    const auto mix = ka::stepName (h.processor, { ParamIds::mix }, false);
    // An empty name would let the comparisons below pass on the bare word "Undo ".
    ASSERT_TRUE (drive.isNotEmpty());

    // The order matters: mix is changed last, so it is the first step to be undone.
    h.gesture (ParamIds::drive, 0.9f);
    h.gesture (ParamIds::mix, 0.2f);
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::undoPart), "Undo " + mix);
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::redoPart), "Nothing to redo");

    // The undone mix step moves to the redo side and uncovers drive as the next step to undo.
    h.session.undo();
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::undoPart), "Undo " + drive);
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::redoPart), "Redo " + mix);

    h.session.undo();
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::undoPart), "Nothing to undo");
    // Drive was undone last, so it is the first to come back, ahead of mix.
    EXPECT_EQ (h.toolbar->tipText (ka::Toolbar::redoPart), "Redo " + drive);
}

TEST (ToolbarTip, HangsThreeUnitsBelowTheBarUnderThePartAndStaysInsideTheWindow)
{
    TipHarness h;
    // Until the first showTip the tip has no parent. It joins the window when it is shown.
    EXPECT_FALSE (h.tip().isVisible());
    EXPECT_EQ (h.tip().getParentComponent(), nullptr);
    // Both start as true, so a false result must come from the tip: it lets clicks through to what
    // lies beneath it.
    bool self = true, children = true;
    h.tip().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (h.tip().isAlwaysOnTop());

    // Starts at 1 because getTipPart uses 0 for "no tip".
    for (int part = 1; part < ka::Toolbar::numParts; ++part)
    {
        h.toolbar->showTip (part);
        const auto b = h.tip().getBounds();
        EXPECT_EQ (h.toolbar->getTipPart(), part);
        EXPECT_TRUE (h.tip().isVisible()) << part;
        EXPECT_EQ (h.tip().getParentComponent(), &h.window);
        EXPECT_EQ (h.tip().text, h.toolbar->tipText (part));
        // The bar ends at y 30, and 30 + 3 = 33.
        EXPECT_EQ (b.getY(), 33) << part;
        EXPECT_EQ (b.getHeight(), 21) << part;
        EXPECT_GE (b.getX(), 4) << part;
        EXPECT_LE (b.getRight(), 896) << part;

        // The box is the text's width plus 16 units. Rounding out to whole units can widen it by
        // less than 1 on either side, hence the tolerance of 2.
        const auto width = ka::makeFont (nullptr, 11.5f).getStringWidthFloat (h.tip().text) + 16.0f;
        EXPECT_NEAR ((float) b.getWidth(), width, 2.0f) << part; // whole units enclosing it
        // A tip centred under this part would pass the right limit of 900 - 4 = 896, so it is
        // shifted and its position is checked after the loop.
        if (part != ka::Toolbar::morePart)
        {
            EXPECT_NEAR ((float) b.getCentreX(), h.toolbar->partBounds (part).getCentreX(), 1.01f) << part;
        }
    }

    h.toolbar->showTip (ka::Toolbar::morePart);
    EXPECT_EQ (h.tip().getRight(), 896); // moved left: 4 units inside the window's right edge
}

TEST (ToolbarTip, PaintsADarkRoundedBoxWithWhiteText)
{
    TipHarness h;
    h.toolbar->showTip (ka::Toolbar::morePart);
    // getTip gives a const reference while paint is not const. Painting straight into an image
    // needs no window on the screen.
    auto& tip = const_cast<ka::Toolbar::Tip&> (h.tip());
    // The image starts out cleared, so a pixel the tip leaves unpainted reads as alpha 0.
    juce::Image image (juce::Image::ARGB, tip.getWidth(), tip.getHeight(), true);
    {
        juce::Graphics g (image);
        tip.paint (g);
    }
    // Three pixels in at half height lies in the margin left of the text and away from the rounded
    // corners, so this reads the plain fill. Its alpha of 0xeb is 235 of 255, about 92 % opaque.
    const auto fill = image.getPixelAt (3, tip.getHeight() / 2);
    EXPECT_EQ (fill.getAlpha(), 0xeb);
    // The image stores colours multiplied by their alpha, so reading one back can be off by a
    // rounding step.
    EXPECT_NEAR (fill.getRed(), 0x28, 2);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded corner

    int whiteish = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            whiteish += image.getPixelAt (x, y).getRed() > 0xc0 ? 1 : 0;
    EXPECT_GT (whiteish, 5); // the text
}

TEST (ToolbarTip, StartsAtFourWhenTheBarsLeftPartWouldPushItOut)
{
    // A narrow bar placed at the window's left edge: the undo tooltip would start left of 4.
    TipHarness h (true, { -60, 10, 700, 30 });
    h.toolbar->showTip (ka::Toolbar::undoPart);
    // The limit applies in the window's coordinates: x 4 there is x 64 in this bar, which starts
    // at -60.
    EXPECT_EQ (h.tip().getX(), 4);
    EXPECT_EQ (h.tip().getY(), 43); // anchored in the window's coordinates, 3 below the bar
}

TEST (ToolbarTip, NoTooltipWithoutAParent)
{
    TipHarness h (false);
    // Without a parent there is nothing to hang the tip in, so the call leaves the part at 0 as
    // well as the tip hidden.
    h.toolbar->showTip (ka::Toolbar::savePart);
    EXPECT_EQ (h.toolbar->getTipPart(), 0);
    EXPECT_FALSE (h.tip().isVisible());
    EXPECT_EQ (h.tip().getParentComponent(), nullptr);
}

TEST (ToolbarTip, ShowsAfterThePointerRestsAndHidesWhenItMovesOn)
{
    TipHarness h;
    h.moveTo (ka::Toolbar::savePart);
    testsupport::pumpMessages (300);
    EXPECT_EQ (h.toolbar->getTipPart(), 0); // still resting
    // Together with the 300 ms above this makes about 1000 ms, so the rest the toolbar asks for
    // must end between the two checks.
    testsupport::pumpMessages (700);
    EXPECT_EQ (h.toolbar->getTipPart(), (int) ka::Toolbar::savePart);
    EXPECT_EQ (h.tip().text, "Save preset");

    // Sweeping to the next part hides the tip and shows the new one on the next tick.
    h.moveTo (ka::Toolbar::morePart);
    // Checked without pumping: the move itself hides the old tip.
    EXPECT_EQ (h.toolbar->getTipPart(), 0);
    EXPECT_FALSE (h.tip().isVisible());
    // Shorter than the 300 ms that showed nothing after the first move, so this passes only if a
    // sweep skips the full rest.
    testsupport::pumpMessages (150);
    EXPECT_EQ (h.toolbar->getTipPart(), (int) ka::Toolbar::morePart);

    h.toolbar->mouseExit (h.event ({ 0.0f, 0.0f }));
    EXPECT_FALSE (h.tip().isVisible());
    EXPECT_EQ (h.toolbar->getTipPart(), 0);
}

TEST (ToolbarTip, AClickHidesTheTipUntilThePointerRestsOnAnotherPart)
{
    TipHarness h;
    h.moveTo (ka::Toolbar::copyPart);
    testsupport::pumpMessages (1000);
    ASSERT_EQ (h.toolbar->getTipPart(), (int) ka::Toolbar::copyPart);

    // A click on the part hides its tip, and resting on it no longer brings the tip back.
    const auto centre = h.toolbar->partBounds (ka::Toolbar::copyPart).getCentre();
    h.toolbar->mouseDown (h.event (centre));
    EXPECT_FALSE (h.tip().isVisible());
    h.toolbar->mouseUp (h.event (centre));
    // Longer than the 1000 ms that brought the tip up before the click, so its absence is not just
    // a delay.
    testsupport::pumpMessages (1500);
    EXPECT_EQ (h.toolbar->getTipPart(), 0);
    EXPECT_FALSE (h.tip().isVisible());

    // Another part shows its tip after the usual rest.
    h.moveTo (ka::Toolbar::morePart);
    testsupport::pumpMessages (1000);
    EXPECT_EQ (h.toolbar->getTipPart(), (int) ka::Toolbar::morePart);
}

TEST (ToolbarTip, LeavesTheOldParentWhenTheBarMoves)
{
    TipHarness h;
    h.toolbar->showTip (ka::Toolbar::savePart);
    ASSERT_EQ (h.tip().getParentComponent(), &h.window);

    juce::Component other;
    other.setBounds (0, 0, 900, 600);
    other.addAndMakeVisible (*h.toolbar);
    // The tip is a child of the window, not of the toolbar, so it does not travel with the bar.
    // The toolbar has to detach it when its own parent changes.
    EXPECT_EQ (h.tip().getParentComponent(), nullptr);
    h.toolbar->showTip (ka::Toolbar::savePart);
    EXPECT_EQ (h.tip().getParentComponent(), &other);
    h.toolbar.reset(); // removes the tip from its parent
    EXPECT_EQ (other.getNumChildComponents(), 0);
}

TEST (ToolbarTip, NoTooltipWhileADialogCardShows)
{
    TipHarness h;
    h.toolbar->showTip (ka::Toolbar::savePart);
    h.toolbar->showMessage ("Could not save", "The folder is read-only.");
    EXPECT_FALSE (h.tip().isVisible()); // opening a card hides the tooltip
    EXPECT_EQ (h.toolbar->getTipPart(), 0);

    h.moveTo (ka::Toolbar::morePart);
    // Long enough for a tip to show if no card were open.
    testsupport::pumpMessages (1000);
    EXPECT_EQ (h.toolbar->getTipPart(), 0);

    h.toolbar->getDialog()->finish (false);
    testsupport::pumpMessages (600); // faded out and hidden: tooltips come back
    EXPECT_FALSE (h.toolbar->getDialog()->isVisible());
    h.moveTo (ka::Toolbar::savePart);
    // 300 ms is too short for a first tip but enough here, because the pointer was already over
    // the toolbar before it moved to this part.
    testsupport::pumpMessages (300);
    EXPECT_EQ (h.toolbar->getTipPart(), (int) ka::Toolbar::savePart);
}

TEST (ToolbarDialog, OpensOverTheWholeWindowAndReplacesThePreviousCard)
{
    TipHarness h;
    h.toolbar->showMessage ("First", "One.");
    auto* first = h.toolbar->getDialog();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &h.window);
    EXPECT_EQ (first->getBounds(), h.window.getLocalBounds());
    EXPECT_TRUE (first->isVisible());
    // A message card has nothing to decline, so its cancel button carries no label.
    EXPECT_TRUE (first->cancelButton().isEmpty());
    EXPECT_EQ (first->getConfirmLabel(), "OK");
    // Becomes null when the card is deleted, so the replacement can be checked without touching
    // the dangling raw pointer.
    juce::Component::SafePointer<ka::Dialog> firstGuard (first);
    first->finish (false); // fading out

    ka::Dialog::Spec spec;
    spec.title = "Rename Preset";
    spec.withField = true;
    spec.text = "Old";
    h.toolbar->openDialog (std::move (spec));
    EXPECT_EQ (firstGuard.getComponent(), nullptr); // replaced at once
    ASSERT_NE (h.toolbar->getDialog(), nullptr);
    EXPECT_EQ (h.toolbar->getDialog()->getEditor().getText(), "Old");
    // JUCE draws later children on top, so the last index means that the card covers the toolbar
    // and the rest of the window.
    EXPECT_EQ (h.window.getIndexOfChildComponent (h.toolbar->getDialog()), h.window.getNumChildComponents() - 1);

    int cards = 0;
    for (auto* child : h.window.getChildren())
        cards += dynamic_cast<ka::Dialog*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (cards, 1);

    h.toolbar.reset(); // deleting the toolbar takes its card out of the window
    for (auto* child : h.window.getChildren())
        EXPECT_EQ (dynamic_cast<ka::Dialog*> (child), nullptr);
}

TEST (ToolbarDialog, NothingOpensWithoutAParent)
{
    TipHarness h (false);
    bool ran = false;
    ka::Dialog::Spec spec;
    // The lambda is there to show that no validation runs for a card that was never opened.
    spec.validate = [&] (const juce::String&, juce::String&, juce::String&, bool&) { ran = true; };
    h.toolbar->openDialog (std::move (spec));
    EXPECT_EQ (h.toolbar->getDialog(), nullptr);
    EXPECT_FALSE (ran);
}

TEST (ToolbarDialog, ConfirmAfterTheToolbarIsGoneRunsAndSeesItGone)
{
    TipHarness h;
    // The callback keeps its own copy of this pointer, which can still be asked about the toolbar
    // after its deletion.
    juce::Component::SafePointer<ka::Toolbar> bar (h.toolbar.get());
    // barAlive starts as true, so the final false must have been set by the callback.
    bool ran = false, barAlive = true;
    ka::Dialog::Spec spec;
    spec.onConfirm = [&, bar] (const juce::String&)
    {
        ran = true;
        barAlive = bar != nullptr;
    };
    h.toolbar->openDialog (std::move (spec));
    // Return confirms the card, but onConfirm runs later from the message loop. The toolbar is
    // deleted in between, so the pending callback must not depend on the toolbar or its card.
    h.toolbar->getDialog()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    h.toolbar.reset();
    testsupport::pumpMessages (30);
    EXPECT_TRUE (ran);
    EXPECT_FALSE (barAlive);
}
} // namespace

namespace
{
TEST (ToolbarDialog, ThePresetArrowsSayOnceThatTheyPassedOverAnUnreadablePreset)
{
    TipHarness h;
    const auto folder = h.session.presetFolder();
    const auto a = folder.getChildFile ("a.kapreset"), c = folder.getChildFile ("c.kapreset");
    ASSERT_TRUE (h.session.writePreset (a).wasOk());
    ASSERT_TRUE (h.session.writePreset (c).wasOk());
    // An empty file is no readable preset. By name it sits between a and c, so stepping either way
    // has to pass over it.
    ASSERT_TRUE (folder.getChildFile ("bad.kapreset").create());
    // Starting from a makes c the next readable preset.
    h.session.loadPreset ({ -1, a.getFullPathName(), "a" });

    const auto click = [&h] (int part)
    {
        const auto centre = h.toolbar->partBounds (part).getCentre();
        h.toolbar->mouseDown (h.event (centre));
        h.toolbar->mouseUp (h.event (centre));
    };

    click (ka::Toolbar::nextPart);
    EXPECT_EQ (h.session.presetState().ref.name, "c");
    auto* card = h.toolbar->getDialog();
    ASSERT_NE (card, nullptr) << "the skip is shown";
    EXPECT_TRUE (card->isVisible());
    card->finish (false);

    // Going back from c to a passes the bad file a second time.
    click (ka::Toolbar::previousPart);
    EXPECT_EQ (h.session.presetState().ref.name, "a");
    // A finished card stays reachable through getDialog until another replaces it, so the same
    // pointer means that no new card was opened.
    EXPECT_EQ (h.toolbar->getDialog(), card) << "no second card for the same preset";
}
} // namespace
