#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "panel/HelpTexts.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

// The panel's context menus as they are built, without showing them: which items each control's
// menu holds, what "Reset to default" does to the parameter and the session, and the help
// paragraph's text and size.
namespace
{
// The harness is declared before the view because the view is built on its processor and must be
// destroyed first. The session's clock captures this, so a Panel has to stay where it was
// constructed; a copy would still read the first one's clockTime.
struct Panel
{
    testsupport::ProcessorHarness harness { "menus" };
    FunView view { harness.processor };
    double clockTime = 1000.0;

    Panel()
    {
        view.setSize (900, 500);
        harness.session.clock = [this] { return clockTime; };
    }

    // Counts the active slot alone, so two readings compare only while the same slot stays active.
    size_t undoSteps() { return harness.session.slots[(size_t) harness.session.active].undo.size(); }
};

// One line per item: "---" a separator, "[title]" a section header, "id text" a plain item with
// " (ticked)" when ticked, "id text (paragraph)" the help item.
std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        // The order of the branches matters: the help item has a custom component too, so it is
        // recognised by type before a disabled item with a custom component is taken for a header.
        // A help row therefore shows neither a tick nor a disabled state.
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.push_back ("---");
        else if (item.customComponent != nullptr && dynamic_cast<txlearn::LearnMoreItem*> (item.customComponent.get()) != nullptr)
            rows.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() + " (paragraph)");
        else if (item.customComponent != nullptr && ! item.isEnabled)
            rows.push_back ("[" + item.text.toStdString() + "]");
        else
            rows.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isTicked ? " (ticked)" : "")
                            + (item.isEnabled ? "" : " (disabled)"));
    }
    return rows;
}

// The first help item, or null when the menu has none. The menu's item owns it, so the menu must
// be kept in a variable for as long as the pointer is used.
const txlearn::LearnMoreItem* paragraphOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* p = dynamic_cast<const txlearn::LearnMoreItem*> (it.getItem().customComponent.get()))
            return p;
    return nullptr;
}

} // namespace

TEST (PanelMenus, EachControlKindBuildsItsItems)
{
    Panel p;
    using Rows = std::vector<std::string>;
    const auto resetRows = [] (const juce::String& name) {
        return Rows { "[" + name.toStdString() + "]", "---", "1 Reset to default", "---", "[Learn more]", "2 Learn more (paragraph)" };
    };
    // The help item keeps id 2 even in a menu without the reset item, so id 1 is simply absent
    // here. The title row is put in front for each control below.
    const Rows helpOnly { "---", "[Learn more]", "2 Learn more (paragraph)" };

    for (int id = FunView::amount; id <= FunView::output; ++id)
    {
        SCOPED_TRACE (id);
        const auto* paramId = FunView::paramIdFor ((FunView::Id) id);
        ASSERT_NE (paramId, nullptr);
        // The name is asked for with a limit of 32 characters, and the menu's title has to match
        // it in that form.
        const auto name = p.harness.param (paramId).getName (32);
        const auto menu = p.view.makeResetMenu ((FunView::Id) id);
        EXPECT_EQ (describe (menu), resetRows (name));
        // The paragraph holds the control's own help text alone, in the grey; a click on it
        // neither chooses it nor closes the menu.
        const auto* paragraph = paragraphOf (menu);
        ASSERT_NE (paragraph, nullptr);
        EXPECT_FALSE (paragraph->isTriggeredAutomatically());
        ASSERT_EQ (paragraph->lines.size(), 1u);
        EXPECT_TRUE (paragraph->lines[0].title.isEmpty());
        EXPECT_EQ (paragraph->lines[0].text, txlearn::controlHelp (id));
        ASSERT_GE (paragraph->layout.getNumLines(), 1);
        // A titled line would begin with a run in titleColour, so a first run in textColour shows
        // that nothing was laid before the help text.
        EXPECT_EQ (paragraph->layout.getLine (0).runs[0]->stringRange.getStart(), 0);
        EXPECT_EQ (paragraph->layout.getLine (0).runs[0]->colour, paragraph->textColour);
    }

    struct Row { const char* title; std::vector<txlearn::Line> lines; };
    for (const auto& row : { Row { txlearn::bypassTitle, txlearn::bypassLines() }, Row { txlearn::modeTitle, txlearn::modeLines() },
                             Row { txlearn::softClipTitle, txlearn::softClipLines() }, Row { txlearn::phaseTitle, txlearn::phaseLines() } })
    {
        SCOPED_TRACE (row.title);
        auto expected = helpOnly;
        expected.insert (expected.begin(), std::string ("[") + row.title + "]");
        EXPECT_EQ (describe (p.view.makeControlMenu (row.title, nullptr, row.lines)), expected);
    }

    // With no help lines the separator and the "Learn more" header go too, leaving the title
    // alone.
    EXPECT_EQ (describe (p.view.makeControlMenu ("Plain", nullptr, {})), Rows { "[Plain]" });
}

TEST (PanelMenus, KnobsAndFaderMapToTheirParameters)
{
    // Position in this list is the control id, so reordering the enum breaks the test even if
    // every control still has a parameter.
    const char* expected[] = { ParamIds::amount, ParamIds::drive, ParamIds::squash, ParamIds::split,
                               ParamIds::tone,   ParamIds::sub,   ParamIds::mix,    ParamIds::output };
    for (int id = 0; id < 8; ++id)
        EXPECT_STREQ (FunView::paramIdFor ((FunView::Id) id), expected[id]) << id;
    // 8 is the first id past the last control and gives null instead of a parameter name.
    EXPECT_EQ (FunView::paramIdFor ((FunView::Id) 8), nullptr);
}

TEST (PanelMenus, DiscMenuTicksFollowTheSwitches)
{
    Panel p;
    EXPECT_TRUE (p.view.soundBends);
    EXPECT_TRUE (p.view.spinOn);
    using Rows = std::vector<std::string>;
    EXPECT_EQ (describe (p.view.makeDiscMenu()),
               (Rows { "[CD]", "---", "1 Sound bends the reflections (ticked)", "2 Wavefold spins the disc (ticked)" }));
    // The switches are set directly and the menu is built anew, so the ticks must come from their
    // state at build time. Turning off one at a time shows that the two ticks are not swapped.
    p.view.spinOn = false;
    EXPECT_EQ (describe (p.view.makeDiscMenu()),
               (Rows { "[CD]", "---", "1 Sound bends the reflections (ticked)", "2 Wavefold spins the disc" }));
    p.view.soundBends = false;
    p.view.spinOn = true;
    EXPECT_EQ (describe (p.view.makeDiscMenu()),
               (Rows { "[CD]", "---", "1 Sound bends the reflections", "2 Wavefold spins the disc (ticked)" }));
}

TEST (PanelMenus, ResetToDefaultIsOneGestureAndOneUndoStepAndFlashesTheControl)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }
        int begins = 0, ends = 0;
    };

    for (int id = FunView::amount; id <= FunView::output; ++id)
    {
        SCOPED_TRACE (id);
        // A fresh panel for each control keeps the undo steps and markers of the previous one out
        // of the counts.
        Panel p;
        const auto* paramId = FunView::paramIdFor ((FunView::Id) id);
        auto& prm = p.harness.param (paramId);
        // Somewhere clearly away from the default.
        prm.setValueNotifyingHost (prm.getDefaultValue() > 0.5f ? 0.1f : 0.9f);
        // The value set above is at least 0.4 from the default: a default of 0.5 gives 0.9, a
        // default of 1.0 gives 0.1. Without a gap the reset would have no change to show.
        ASSERT_GT (std::abs (prm.getValue() - prm.getDefaultValue()), 0.2f);
        // Time moves on so that the reset cannot merge into the undo step of the change above. The
        // steps are counted after that change, which leaves the reset alone to account for the one
        // extra.
        p.clockTime += 10.0;
        const auto steps = p.undoSteps();
        Counter c;
        prm.addListener (&c);
        p.view.now = 42.0;
        p.view.resetToDefault (paramId, (FunView::Id) id);
        // The parameter keeps a bare pointer to the listener, and c is destroyed before the panel,
        // so it has to be taken off here.
        prm.removeListener (&c);

        EXPECT_NEAR (prm.getValue(), prm.getDefaultValue(), 1e-6f);
        EXPECT_EQ (c.begins, 1);
        EXPECT_EQ (c.ends, 1);
        EXPECT_FALSE (p.harness.session.gestureOpen());
        EXPECT_EQ (p.undoSteps(), steps + 1);
        // No frame is advanced after the reset, so the marker has not begun to fade and can be
        // compared exactly.
        EXPECT_EQ (p.view.touchMarkers[id], 1.0f);
        EXPECT_EQ (p.view.lastInteraction, 42.0);
    }
}

TEST (PanelMenus, ResetOfAnUnknownParameterChangesNothingButStillFlashes)
{
    Panel p;
    const auto steps = p.undoSteps();
    p.view.now = 7.0;
    // The marker follows the control id and not the parameter name, so a name that finds nothing
    // still lights tone's marker.
    p.view.resetToDefault ("nosuchparameter", FunView::tone);
    EXPECT_EQ (p.undoSteps(), steps);
    EXPECT_EQ (p.view.touchMarkers[FunView::tone], 1.0f);
    EXPECT_EQ (p.view.lastInteraction, 7.0);
}

TEST (PanelMenus, EveryControlHasHelp)
{
    std::set<juce::String> seen;
    for (int id = 0; id < 8; ++id)
    {
        const auto text = txlearn::controlHelp (id);
        EXPECT_TRUE (text.endsWithChar ('.')) << id << " " << text;
        // insert reports false for a text already in the set, so two controls sharing one help
        // text fail here.
        EXPECT_TRUE (seen.insert (text).second) << id;
    }
    EXPECT_EQ (txlearn::controlHelp (FunView::amount), "How many folds the wavefold generates.");
    EXPECT_EQ (txlearn::controlHelp (FunView::split), "Frequencies below the selected value won't be affected by the processing.");
    EXPECT_TRUE (txlearn::controlHelp (8).isEmpty());
    EXPECT_TRUE (txlearn::controlHelp (-1).isEmpty());

    for (const auto& lines : { txlearn::bypassLines(), txlearn::modeLines(), txlearn::softClipLines(), txlearn::phaseLines() })
    {
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE (lines.empty());
        for (const auto& l : lines)
            EXPECT_TRUE (l.text.endsWithChar ('.')) << l.text;
    }
}

TEST (PanelMenus, HelpAndSwitchTextsAsWritten)
{
    const char* const help[] {
        "How many folds the wavefold generates.",
        "How much input goes into the compression.",
        "How much the input gets compressed before the wavefold.",
        "Frequencies below the selected value won't be affected by the processing.",
        "Which frequencies get cut.",
        "Add or take out sub frequencies.",
        "How much of the processed sound gets mixed with the original sound.",
        "How much volume goes out of the plugin.",
    };
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ (txlearn::controlHelp (id), help[id]) << id;

    using Lines = std::vector<std::pair<std::string, std::string>>;
    const auto plain = [] (const std::vector<txlearn::Line>& lines) {
        Lines out;
        for (const auto& l : lines)
            out.emplace_back (l.title.toStdString(), l.text.toStdString());
        return out;
    };
    struct Row
    {
        const char* title;
        const char* expectedTitle;
        Lines lines, expected;
    };
    const Row rows[] {
        { txlearn::bypassTitle, "Bypass", plain (txlearn::bypassLines()), { { "", "Unplug the cable to bypass the plugin. Plug it back in to activate it." } } },
        { txlearn::modeTitle, "Unipolar / Bipolar", plain (txlearn::modeLines()), { { "Unipolar", "Wavefold variation A." }, { "Bipolar", "Wavefold variation B." } } },
        { txlearn::softClipTitle, "Soft clip", plain (txlearn::softClipLines()), { { "", "Turns soft clipping on or off." } } },
        { txlearn::phaseTitle, "Linear phase / Low latency", plain (txlearn::phaseLines()), { { "Linear phase", "High-quality EQ (recommended for sound design and rendering)." }, { "Low latency", "Low-quality, low-latency EQ (not recommended for final rendering)." } } },
    };
    for (const auto& r : rows)
    {
        EXPECT_STREQ (r.title, r.expectedTitle);
        EXPECT_EQ (r.lines, r.expected) << r.expectedTitle;
    }
}

TEST (PanelMenus, ParagraphJoinsTitlesAndTextsAndGrowsWithItsText)
{
    // Declared first so that JUCE's GUI side is up before the look and feel and the help items,
    // and goes down after them.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::LookAndFeel_V4 laf;

    txlearn::LearnMoreItem knob ({ { {}, txlearn::controlHelp (FunView::drive) } }, laf);
    // The help text alone: its last run ends where the text does.
    ASSERT_GE (knob.layout.getNumLines(), 1);
    const auto& last = knob.layout.getLine (knob.layout.getNumLines() - 1);
    EXPECT_EQ (last.runs.getLast()->stringRange.getEnd(), txlearn::controlHelp (FunView::drive).length());
    EXPECT_FLOAT_EQ (knob.font.getHeight(), laf.getPopupMenuFont().getHeight() * 0.88f);

    txlearn::LearnMoreItem mode (txlearn::modeLines(), laf);
    ASSERT_EQ (mode.layout.getNumLines(), 2);
    const auto& first = mode.layout.getLine (0);
    // "Unipolar — " is one run in the title colour, the text another in the grey.
    ASSERT_GE (first.runs.size(), 2u);
    // The escaped bytes are a dash in UTF-8, one character to JUCE. "Unipolar" has 8 characters
    // and the spaced dash 3, so the title run must cover 0 to 11.
    const juce::String joined = juce::String ("Unipolar") + juce::String::fromUTF8 (" \xe2\x80\x94 ");
    EXPECT_EQ (first.runs[0]->stringRange, juce::Range<int> (0, joined.length()));
    EXPECT_EQ (first.runs[0]->colour, mode.titleColour);
    EXPECT_EQ (first.runs[1]->colour, mode.textColour);

    int w = 0, h = 0;
    knob.getIdealSize (w, h);
    EXPECT_EQ (w, 260);
    // The text height is rounded up before 12 is added: a layout 17.2 high gives 18 + 12 = 30.
    EXPECT_EQ (h, (int) std::ceil (knob.layout.getHeight()) + 12);

    juce::String longText;
    for (int i = 0; i < 30; ++i)
        longText << "word ";
    // Thirty words of five characters, 150 in all, are too long for one line. Wrapping must keep
    // within textWidth, with half a unit of tolerance, and add to the height while the width stays
    // 260.
    txlearn::LearnMoreItem wrapped ({ { {}, longText } }, laf);
    EXPECT_GT (wrapped.layout.getNumLines(), 1);
    EXPECT_LE (wrapped.layout.getWidth(), txlearn::LearnMoreItem::textWidth + 0.5f);
    int w2 = 0, h2 = 0;
    wrapped.getIdealSize (w2, h2);
    EXPECT_EQ (w2, 260);
    EXPECT_GT (h2, h);
    EXPECT_EQ (h2, (int) std::ceil (wrapped.layout.getHeight()) + 12);
}
