// The dialog card in process: its geometry as the note comes and goes, validation of the field's
// text, the 64-character limit, the fade in and out on its timer, the keyboard and the mouse, and
// the confirm callback posted after the card (and its owner) may already be gone.

#include "editor/PluginEditor.h"
#include "framework/DialogCard.h"
#include "framework/Toolbar.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr int parentW = 900, parentH = 600;

struct CardHarness
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ka::Dialog> card;
    std::vector<juce::String> confirmed; // texts onConfirm was called with

    ka::Dialog& open (ka::Dialog::Spec spec, juce::Typeface::Ptr typeface = nullptr)
    {
        if (! spec.onConfirm)
            spec.onConfirm = [log = &confirmed] (const juce::String& text) { log->push_back (text); };
        card = std::make_unique<ka::Dialog> (std::move (spec), std::move (typeface));
        card->setBounds (0, 0, parentW, parentH);
        card->setVisible (true);
        return *card;
    }

    // A name field whose validate refuses empty text and warns about the name "taken".
    ka::Dialog& openNameCard (const juce::String& text)
    {
        ka::Dialog::Spec spec;
        spec.title = "Save Preset";
        spec.text = text;
        spec.withField = true;
        spec.validate = [] (const juce::String& t, juce::String& note, juce::String& label, bool& allowed)
        {
            allowed = t.trim().isNotEmpty();
            note = t == "taken" ? "A preset with this name exists." : "";
            label = t == "taken" ? "Replace" : "Save";
        };
        return open (std::move (spec));
    }

    juce::MouseEvent event (juce::Point<float> p) { return testsupport::mouseEventAt (*card, p); }

    void move (juce::Point<float> p) { card->mouseMove (event (p)); }
    void down (juce::Point<float> p) { card->mouseDown (event (p)); }
    void up (juce::Point<float> p) { card->mouseUp (event (p)); }
    void click (juce::Point<float> p)
    {
        down (p);
        up (p);
    }
};

ka::Dialog::Spec messageSpec()
{
    ka::Dialog::Spec spec;
    spec.title = "Could not save";
    spec.message = "The presets folder is not writable.";
    spec.cancelLabel = {};
    return spec;
}

TEST (DialogCard, SpecDefaultsToAnOkAndCancelCardWithoutField)
{
    const ka::Dialog::Spec spec;
    EXPECT_TRUE (spec.title.isEmpty());
    EXPECT_TRUE (spec.message.isEmpty());
    EXPECT_TRUE (spec.text.isEmpty());
    EXPECT_EQ (spec.confirmLabel, "OK");
    EXPECT_EQ (spec.cancelLabel, "Cancel");
    EXPECT_FALSE (spec.withField);
    EXPECT_FALSE (spec.destructive);
    EXPECT_FALSE (spec.validate);
    EXPECT_FALSE (spec.onConfirm);
}

TEST (DialogCard, CardIsCentredWithItsMiddleAtFortyPercentOfTheHeight)
{
    CardHarness h;
    struct Row
    {
        const char* what;
        bool withField;
        juce::String text;
        float height;
    };
    const Row rows[] {
        { "no field", false, "", 82.0f },
        { "field without note", true, "fresh", 120.0f },
        { "field with note", true, "taken", 140.0f },
    };
    for (const auto& r : rows)
    {
        if (r.withField)
            h.openNameCard (r.text);
        else
        {
            ka::Dialog::Spec spec;
            spec.title = "Delete";
            h.open (std::move (spec));
        }
        EXPECT_FLOAT_EQ (h.card->cardHeight(), r.height) << r.what;
        EXPECT_EQ (h.card->cardBounds(), juce::Rectangle<float> (300.0f, 240.0f - r.height / 2, 300.0f, r.height)) << r.what;

        const auto confirm = h.card->confirmButton();
        EXPECT_FLOAT_EQ (confirm.getRight(), 586.0f) << r.what;
        EXPECT_FLOAT_EQ (confirm.getBottom(), 240.0f + r.height / 2 - 12.0f) << r.what;
        EXPECT_FLOAT_EQ (confirm.getHeight(), 26.0f) << r.what;
        const auto cancel = h.card->cancelButton();
        EXPECT_FLOAT_EQ (cancel.getRight(), confirm.getX() - 8.0f) << r.what;
        EXPECT_FLOAT_EQ (cancel.getY(), confirm.getY()) << r.what;
    }
}

TEST (DialogCard, MessageGrowsTheCardAndAMessageCardHasNoCancelButton)
{
    CardHarness h;
    auto& card = h.open (messageSpec());
    EXPECT_GT (card.cardHeight(), 82.0f + 6.0f); // at least one line of message
    EXPECT_TRUE (card.cancelButton().isEmpty());
    EXPECT_EQ (card.getConfirmLabel(), "OK");
}

TEST (DialogCard, FieldSitsInItsBoxAndMovesWhenTheNoteAppears)
{
    CardHarness h;
    auto& card = h.openNameCard ("fresh");
    ASSERT_TRUE (card.getEditor().isVisible());
    EXPECT_EQ (card.getEditor().getBounds(), juce::Rectangle<int> (323, 223, 254, 26));
    const auto before = card.cardBounds();
    const auto confirmBefore = card.confirmButton();

    card.getEditor().setText ("taken", false);
    card.refresh();
    EXPECT_EQ (card.getNote(), "A preset with this name exists.");
    EXPECT_EQ (card.getEditor().getBounds(), juce::Rectangle<int> (323, 213, 254, 26)); // up by 10
    EXPECT_FLOAT_EQ (card.cardBounds().getY(), before.getY() - 10.0f);
    EXPECT_FLOAT_EQ (card.cardBounds().getBottom(), before.getBottom() + 10.0f);
    EXPECT_FLOAT_EQ (card.confirmButton().getY(), confirmBefore.getY() + 10.0f);

    card.getEditor().setText ("fresh", false);
    card.refresh();
    EXPECT_TRUE (card.getNote().isEmpty());
    EXPECT_EQ (card.getEditor().getBounds(), juce::Rectangle<int> (323, 223, 254, 26));
}

// Every text the product's cards show, in the product's typeface, measured against the box the card
// draws it in: the box holds all its lines (each no wider than the box, one font height each, the
// text's characters all there in order), lies inside the card, and nothing below it overlaps it. A
// preset name has up to 64 characters, of the widest letter, or of words.
TEST (DialogCard, EveryTextFitsItsBoxWhole)
{
    CardHarness h;
    const auto typeface = TornelixAudioProcessorEditor::barFont();
    const juce::String wideName = juce::String::repeatedString ("W", 64);
    const juce::String wordsName = "Warm Wide Wobbly Wavefolder With Worn Weathered Wires Woven Wow";

    enum class Place
    {
        title,
        message,
        note
    };
    struct Row
    {
        Place place;
        juce::String text;
    };
    std::vector<Row> rows;
    for (const auto& t : { juce::String ("Save as new preset"), juce::String ("Rename preset"), "Delete \"" + wideName + "\"?",
                           "Delete \"" + wordsName + "\"?", juce::String ("The preset wasn't loaded"),
                           juce::String ("The preset wasn't saved"), juce::String ("The preset wasn't renamed"),
                           juce::String ("The preset wasn't deleted"), juce::String ("Preset skipped") })
        rows.push_back ({ Place::title, t });
    for (const auto& name : { wideName, wordsName })
        for (const auto& t : { "\"" + name + "\" is no longer in the presets folder. The presets menu now shows the presets there are.",
                               "A preset called \"" + name + "\" already exists.",
                               "The preset \"" + name + "\" can't be read and was skipped." })
            rows.push_back ({ Place::message, t });
    for (const auto& t : { "The preset goes to the Trash. The sound you hear stays as it is.",
                           "The preset can't be written. Check that the presets folder isn't read-only.",
                           "The presets folder can't be created.", "Only your own presets can be renamed.",
                           "Only your own presets can be deleted.", "The preset can't be moved to the Trash, so it was left where it is.",
                           "Type a name for the preset." })
        rows.push_back ({ Place::message, t });
    for (const auto& t : { "A preset with this name exists. Saving replaces it.", "A preset with this name already exists." })
        rows.push_back ({ Place::note, t });

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        ka::Dialog::Spec spec;
        spec.title = r.place == Place::title ? r.text : "Title";
        spec.confirmLabel = "Replace";
        if (r.place == Place::message)
            spec.message = r.text;
        if (r.place == Place::note)
        {
            spec.withField = true;
            spec.validate = [note = r.text] (const juce::String&, juce::String& n, juce::String&, bool&) { n = note; };
        }
        auto& card = h.open (std::move (spec), typeface);

        const auto size = r.place == Place::title ? 14.0f : (r.place == Place::message ? 12.5f : 11.5f);
        const auto font = ka::makeFont (typeface, size);
        const auto box = r.place == Place::title ? card.titleBox() : (r.place == Place::message ? card.messageBox() : card.noteBox());
        const auto lines = card.linesOf (r.text, size);

        EXPECT_EQ (lines.joinIntoString ("").removeCharacters (" "), r.text.removeCharacters (" ")) << "characters lost";
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), box.getWidth()) << line;
        EXPECT_GE (box.getHeight() + 0.01f, (float) lines.size() * font.getHeight()) << lines.size() << " lines";

        const auto cardBox = card.cardBounds();
        EXPECT_TRUE (cardBox.reduced (14.0f, 0.0f).contains (box)) << box.toString() << " in " << cardBox.toString();
        const auto buttons = card.confirmButton().getUnion (card.cancelButton());
        EXPECT_TRUE (cardBox.reduced (14.0f, 12.0f).contains (buttons));

        // Top to bottom: title, message, field, note, buttons; none reaches into the next.
        std::vector<juce::Rectangle<float>> column { card.titleBox() };
        if (r.place == Place::message)
            column.push_back (card.messageBox());
        if (r.place == Place::note)
            column.insert (column.end(), { card.getEditor().getBounds().toFloat(), card.noteBox() });
        column.push_back (buttons);
        for (size_t i = 1; i < column.size(); ++i)
            EXPECT_LE (column[i - 1].getBottom(), column[i].getY()) << "part " << i - 1 << " overlaps part " << i;
    }
}

TEST (DialogCard, CardWithoutFieldHidesTheEditor)
{
    CardHarness h;
    auto& card = h.open (messageSpec());
    EXPECT_FALSE (card.getEditor().isVisible());
    EXPECT_EQ (card.getEditor().getParentComponent(), nullptr);
}

TEST (DialogCard, ValidateRunsOnOpeningAndAfterEveryEdit)
{
    CardHarness h;
    auto& card = h.openNameCard ("taken");
    EXPECT_EQ (card.getConfirmLabel(), "Replace");
    EXPECT_EQ (card.getNote(), "A preset with this name exists.");
    EXPECT_TRUE (card.isAllowed());

    card.getEditor().selectAll();
    card.getEditor().insertTextAtCaret ("  ");
    testsupport::pumpMessages (50); // the editor reports edits asynchronously
    EXPECT_FALSE (card.isAllowed());
    EXPECT_EQ (card.getConfirmLabel(), "Save");
    EXPECT_TRUE (card.getNote().isEmpty());

    card.getEditor().insertTextAtCaret ("x");
    testsupport::pumpMessages (50);
    EXPECT_TRUE (card.isAllowed());
}

TEST (DialogCard, FieldStartsWithTheTextCaretAtTheEndAndKeepsAtMost64Characters)
{
    CardHarness h;
    auto& card = h.openNameCard ("Warm Fold");
    auto& editor = card.getEditor();
    EXPECT_EQ (editor.getText(), "Warm Fold");
    EXPECT_EQ (editor.getCaretPosition(), 9);
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty());

    editor.selectAll();
    editor.insertTextAtCaret (juce::String::repeatedString ("abcdefghij", 8)); // 80 characters pasted
    EXPECT_EQ (editor.getText(), juce::String::repeatedString ("abcdefghij", 8).substring (0, 64));
}

TEST (DialogCard, ConfirmButtonColourFollowsStateAndDestructiveness)
{
    CardHarness h;
    struct Row
    {
        const char* what;
        bool destructive;
        bool allowed;
        bool hovered;
        bool pressed;
        juce::uint32 argb;
    };
    const Row rows[] {
        { "dark at rest", false, true, false, false, 0xff1d1d1f },
        { "dark hovered", false, true, true, false, 0xff3f3f41 },
        { "dark pressed", false, true, true, true, 0xff171718 },
        { "dark forbidden", false, false, true, false, 0x4c1d1d1f },
        { "red at rest", true, true, false, false, 0xffd93b30 },
        { "red hovered", true, true, true, false, 0xffde584f },
        { "red pressed", true, true, true, true, 0xffad2f26 },
        { "red forbidden", true, false, false, false, 0x4cd93b30 },
    };
    for (const auto& r : rows)
    {
        ka::Dialog::Spec spec;
        spec.destructive = r.destructive;
        spec.validate = [allowed = r.allowed] (const juce::String&, juce::String&, juce::String&, bool& ok) { ok = allowed; };
        auto& card = h.open (std::move (spec));
        const auto centre = card.confirmButton().getCentre();
        if (r.pressed)
            h.down (centre);
        else if (r.hovered)
            h.move (centre);
        EXPECT_EQ (card.confirmColour().getARGB(), r.argb) << r.what;
    }
}

TEST (DialogCard, PaintsTheCardOnlyAndDimsAForbiddenConfirmButton)
{
    CardHarness h;
    struct Row
    {
        const char* what;
        juce::String text;
        juce::uint8 confirmAlpha;
    };
    const Row rows[] { { "allowed", "Bright", 0xff }, { "forbidden", "", 0x4c } };
    for (const auto& r : rows)
    {
        auto& card = h.openNameCard (r.text);
        juce::Image image (juce::Image::ARGB, parentW, parentH, true);
        {
            juce::Graphics g (image);
            card.paint (g);
        }
        const auto confirm = card.confirmButton();
        const auto onButton = image.getPixelAt ((int) confirm.getX() + 3, (int) confirm.getCentreY());
        // The button over the card's body: opaque at rest, 30% over the body when forbidden.
        const auto expected = juce::Colour (0xfff9f9f9).overlaidWith (juce::Colour (0x1d1d1f).withAlpha (r.confirmAlpha));
        EXPECT_EQ (onButton.getAlpha(), 0xff) << r.what;
        EXPECT_NEAR (onButton.getRed(), expected.getRed(), 2) << r.what;
        EXPECT_NEAR (onButton.getBlue(), expected.getBlue(), 2) << r.what;

        const auto body = image.getPixelAt ((int) card.cardBounds().getX() + 6, (int) card.cardBounds().getCentreY());
        EXPECT_EQ (body.getARGB(), 0xfff9f9f9u) << r.what;
        EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0) << r.what; // nothing drawn far outside the card
    }
}

TEST (DialogCard, CancelButtonDarkensTheCardMoreWhenHoveredAndPressed)
{
    CardHarness h;
    struct Row
    {
        const char* what;
        bool hovered, pressed;
        juce::uint32 fill; // black at 6 %, 9 % and 14 % over the card's body
    };
    const Row rows[] {
        { "at rest", false, false, 0x0f000000 },
        { "hovered", true, false, 0x17000000 },
        { "pressed", true, true, 0x24000000 },
    };
    for (const auto& r : rows)
    {
        auto& card = h.openNameCard ("Grit");
        const auto cancel = card.cancelButton();
        if (r.pressed)
            h.down (cancel.getCentre());
        else if (r.hovered)
            h.move (cancel.getCentre());
        juce::Image image (juce::Image::ARGB, parentW, parentH, true);
        {
            juce::Graphics g (image);
            card.paint (g);
        }
        // Left of the label, clear of the rounded corners.
        const auto onButton = image.getPixelAt ((int) cancel.getX() + 4, (int) cancel.getCentreY());
        const auto expected = juce::Colour (0xfff9f9f9).overlaidWith (juce::Colour (r.fill));
        EXPECT_EQ (onButton.getAlpha(), 0xff) << r.what;
        EXPECT_NEAR (onButton.getRed(), expected.getRed(), 1) << r.what;
        EXPECT_NEAR (onButton.getGreen(), expected.getGreen(), 1) << r.what;
        EXPECT_NEAR (onButton.getBlue(), expected.getBlue(), 1) << r.what;
    }
}

TEST (DialogCard, FadeIsTimeBasedWithA35MillisecondTimeConstant)
{
    // One 60 Hz tick moves 0.37885487 of the way; two half-length ticks land where one long one does.
    EXPECT_NEAR (ka::Dialog::fadeStep (0.0f, 1.0f, 1.0 / 60.0), 0.37885487f, 1.0e-6f);
    EXPECT_NEAR (ka::Dialog::fadeStep (1.0f, 0.0f, 1.0 / 60.0), 1.0f - 0.37885487f, 1.0e-6f);
    EXPECT_NEAR (ka::Dialog::fadeStep (ka::Dialog::fadeStep (0.0f, 1.0f, 1.0 / 60.0), 1.0f, 1.0 / 60.0),
                 ka::Dialog::fadeStep (0.0f, 1.0f, 1.0 / 30.0), 1.0e-6f);
    EXPECT_EQ (ka::Dialog::fadeStep (0.9985f, 1.0f, 1.0 / 60.0), 1.0f); // snaps within 0.002
    EXPECT_EQ (ka::Dialog::fadeStep (0.0015f, 0.0f, 1.0 / 60.0), 0.0f);
}

TEST (DialogCard, FadesInOnItsTimerThenOutAndHidesItself)
{
    CardHarness h;
    auto& card = h.open (messageSpec());
    EXPECT_EQ (card.getFade(), 0.0f);
    EXPECT_EQ (card.getAlpha(), 0.0f) << "a card shown before its first tick is transparent";

    testsupport::pumpMessages (40);
    EXPECT_GT (card.getFade(), 0.0f);
    EXPECT_LT (card.getFade(), 1.0f);

    testsupport::pumpMessages (400);
    EXPECT_EQ (card.getFade(), 1.0f);
    EXPECT_EQ (card.getAlpha(), 1.0f);
    EXPECT_TRUE (card.isVisible());

    card.finish (false);
    EXPECT_TRUE (card.isClosing());
    bool self = true, children = true;
    card.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    testsupport::pumpMessages (400);
    EXPECT_EQ (card.getFade(), 0.0f);
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (h.confirmed.empty());
}

TEST (DialogCard, ReturnConfirmsOnlyWhenAllowedEscapeAlwaysCancels)
{
    CardHarness h;
    const auto ret = juce::KeyPress (juce::KeyPress::returnKey);
    const auto esc = juce::KeyPress (juce::KeyPress::escapeKey);

    auto& forbidden = h.openNameCard ("");
    EXPECT_TRUE (forbidden.keyPressed (ret));
    EXPECT_FALSE (forbidden.isClosing());
    EXPECT_TRUE (forbidden.keyPressed (esc));
    EXPECT_TRUE (forbidden.isClosing());

    auto& card = h.openNameCard ("Glass");
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (card.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (card.isClosing()); // modified Return and other keys are swallowed, nothing more
    EXPECT_TRUE (card.keyPressed (ret));
    EXPECT_TRUE (card.isClosing());
    EXPECT_TRUE (h.confirmed.empty()); // posted, runs after the key handler returned
    testsupport::pumpMessages (30);
    ASSERT_EQ (h.confirmed.size(), 1u);
    EXPECT_EQ (h.confirmed[0], "Glass");
}

TEST (DialogCard, ReturnAndEscapeInTheFieldCloseTheCard)
{
    CardHarness h;
    auto& card = h.openNameCard ("Edge");
    card.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::pumpMessages (50);
    EXPECT_TRUE (card.isClosing());
    ASSERT_EQ (h.confirmed.size(), 1u);
    EXPECT_EQ (h.confirmed[0], "Edge");
    EXPECT_FALSE (card.getEditor().isEnabled());

    auto& other = h.openNameCard ("Edge");
    other.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testsupport::pumpMessages (50);
    EXPECT_TRUE (other.isClosing());
    EXPECT_EQ (h.confirmed.size(), 1u);

    auto& empty = h.openNameCard ("");
    empty.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    testsupport::pumpMessages (50);
    EXPECT_FALSE (empty.isClosing());
}

TEST (DialogCard, MessageCardClosesOnReturnEscapeAndAClickOutside)
{
    CardHarness h;
    struct Row
    {
        const char* what;
        int how; // 0 Return, 1 Escape, 2 click outside, 3 click OK
        bool confirms;
    };
    const Row rows[] { { "Return", 0, true }, { "Escape", 1, false }, { "click outside", 2, false }, { "click OK", 3, true } };
    for (const auto& r : rows)
    {
        h.confirmed.clear();
        auto& card = h.open (messageSpec());
        switch (r.how)
        {
            case 0: card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); break;
            case 1: card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case 2: h.click ({ 20.0f, 20.0f }); break;
            default: h.click (card.confirmButton().getCentre()); break;
        }
        EXPECT_TRUE (card.isClosing()) << r.what;
        testsupport::pumpMessages (30);
        EXPECT_EQ (h.confirmed.size(), r.confirms ? 1u : 0u) << r.what;
        EXPECT_EQ (card.getHover(), r.how == 3 ? 1 : 0) << r.what;
    }
}

TEST (DialogCard, ButtonsActOnlyWhenReleasedWhereTheyWentDown)
{
    CardHarness h;
    auto& card = h.openNameCard ("Grit");
    const auto confirm = card.confirmButton();
    const auto cancel = card.cancelButton();

    h.move (cancel.getCentre());
    EXPECT_EQ (card.getHover(), 2);
    h.move (confirm.getTopLeft());
    EXPECT_EQ (card.getHover(), 1); // left and top edges belong to the button
    h.move (confirm.getBottomRight());
    EXPECT_EQ (card.getHover(), 0); // right and bottom edges do not

    h.down (confirm.getCentre());
    EXPECT_EQ (card.getPressed(), 1);
    h.up (card.cardBounds().getCentre()); // moved off: nothing
    EXPECT_FALSE (card.isClosing());
    EXPECT_EQ (card.getPressed(), 0);

    h.down (confirm.getCentre());
    h.move (card.cardBounds().getCentre());
    h.up (confirm.getCentre()); // back on it: confirms
    EXPECT_TRUE (card.isClosing());

    h.click (confirm.getCentre()); // a second click while fading does nothing
    testsupport::pumpMessages (30);
    ASSERT_EQ (h.confirmed.size(), 1u);
    EXPECT_EQ (h.confirmed[0], "Grit");

    auto& cancelled = h.openNameCard ("Grit");
    h.click (cancelled.cancelButton().getCentre());
    EXPECT_TRUE (cancelled.isClosing());
    testsupport::pumpMessages (30);
    EXPECT_EQ (h.confirmed.size(), 1u);
}

TEST (DialogCard, ForbiddenConfirmButtonIgnoresClicks)
{
    CardHarness h;
    auto& card = h.openNameCard ("");
    h.click (card.confirmButton().getCentre());
    EXPECT_FALSE (card.isClosing());
    h.click (card.cardBounds().getCentre()); // inside the card but on no button
    EXPECT_FALSE (card.isClosing());
}

TEST (DialogCard, ConfirmPostedBeforeTheCardIsDeletedStillRunsWithItsText)
{
    CardHarness h;
    auto owner = std::make_unique<juce::Component>();
    juce::Component::SafePointer<juce::Component> guard (owner.get());
    std::vector<juce::String> seen;
    bool ownerAlive = true;

    ka::Dialog::Spec spec;
    spec.withField = true;
    spec.text = "Late";
    spec.onConfirm = [&, guard] (const juce::String& text)
    {
        seen.push_back (text);
        ownerAlive = guard != nullptr;
    };
    auto& card = h.open (std::move (spec));
    card.finish (true);
    h.card.reset();
    owner.reset();

    testsupport::pumpMessages (30);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0], "Late");
    EXPECT_FALSE (ownerAlive);
}

// Off the screen the card keeps the focus to be taken; ToolbarWindow.ANameCardTakesTheKeyboardFocusIntoItsField
// shows it taken into the field once the card is on the screen.
TEST (DialogCard, FocusWaitsUntilTheCardIsShowing)
{
    CardHarness h;
    auto& card = h.openNameCard ("x");
    card.tick(); // not on screen: the focus is still to be taken
    EXPECT_TRUE (card.getNeedsFocus());
    EXPECT_TRUE (card.getWantsKeyboardFocus());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}
} // namespace
