// The update card without a window: its layout, texts and colours, and the per-frame rules that
// open, fade and close it, driven with a chosen frame step.

#include "update/ServiceSettings.h"
#include "update/UpdateView.h"

#include "support/StubOpener.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

using txupdate::UpdateView;

namespace
{
// The point serves as both the current and the mouse-down position, so the event reads as a click
// without a drag. Pass 0 clicks for a plain move.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false };
}

// Members are built in this order and destroyed in reverse: the temporary home is in place before
// the view exists, and JUCE stays up until the view is gone.
struct Card
{
    testsupport::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    UpdateView view;

    // The layout numbers below rest on this size: the centre line is x = 450, and a 300-wide area
    // starts at 300.
    Card() { view.setBounds (0, 0, 900, 500); }

    // The service reports a record, as its reply handler would.
    void report (const juce::String& version, bool important = false, const juce::String& notes = {},
                 const juce::String& url = "https://kelvane.audio/tornelix")
    {
        auto& service = *view.service;
        // Availability is worked out from the version, so a test withdraws an update by reporting
        // one that is not newer than the plugin's own.
        service.latest = { txupdate::ServiceClient::isNewerVersion (version, txupdate::pluginVersion), important, version,
                           notes, url };
        ++service.updateRevision;
    }

    // At the default step 60 frames are one second, so 120 frames give a fade two seconds to
    // finish.
    void frames (int count, bool intro = false, double dt = 1.0 / 60.0)
    {
        for (int i = 0; i < count; ++i)
            view.advance (dt, intro);
    }

    // Calling paint() directly bypasses the component's own alpha, so a card that has had no
    // frames still gives its colours at full strength.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, 900, 500, true);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }
};

TEST (UpdateCardText, ShortVersions)
{
    // A last ".0" goes only from a three-part version: "1.1.0" becomes "v1.1" but "2.0" stays.
    // Spaces and any leading v in either case are dropped before the single "v" is added, and
    // empty text leaves just that "v".
    const std::pair<const char*, const char*> rows[] {
        { "1.1.0", "v1.1" }, { "1.2.3", "v1.2.3" }, { "2.0", "v2.0" },   { " v1.2.0 ", "v1.2" },
        { "Vv3.0.0", "v3.0" }, { "1.0", "v1.0" },   { "10.0.0", "v10.0" }, { "", "v" },
    };
    for (const auto& [text, shown] : rows)
        EXPECT_EQ (txupdate::shortVersion (text), juce::String (shown)) << text;
}

TEST (UpdateCardLayout, TheStackIsCentredOnItsLineWithAndWithoutNotes)
{
    Card card;
    for (const auto& notes : { juce::String(), juce::String ("Folds faster. ") + juce::String::repeatedString ("More words here. ", 8) })
    {
        card.report ("1.2.0", false, notes);
        card.view.layout();
        const auto& v = card.view;
        const auto logoH = 71.96687f; // no picture set
        // Without notes both the box and its gap are zero, so the primary button sits 14 below the
        // versions line.
        const auto notesH = notes.isEmpty() ? 0.0f : txupdate::notesLayout (notes, juce::Colours::white).getHeight() + 37.0f;
        const auto gap = notes.isEmpty() ? 0.0f : 14.0f;
        // Without notes the top is 242 - (71.97 + 187) / 2, about 112.5. Once notes and gap
        // together pass about 201, the centred top would rise above 12, and the limit holds it
        // there.
        const auto top = std::max (12.0f, 242.0f - (logoH + notesH + gap + 187.0f) / 2.0f);

        EXPECT_EQ (v.logoArea, juce::Rectangle<float> (340.0f, top, 220.0f, logoH));
        EXPECT_FLOAT_EQ (v.pillArea.getY(), top + logoH + 20.0f);
        EXPECT_FLOAT_EQ (v.pillArea.getCentreX(), 450.0f);
        EXPECT_EQ (v.headlineArea, juce::Rectangle<float> (300.0f, v.pillArea.getY() + 34.0f, 300.0f, 24.0f));
        EXPECT_EQ (v.versionsArea, juce::Rectangle<float> (300.0f, v.headlineArea.getY() + 30.0f, 300.0f, 19.0f));
        EXPECT_EQ (v.notesArea, juce::Rectangle<float> (300.0f, v.versionsArea.getBottom() + gap, 300.0f, notesH));
        EXPECT_EQ (v.primaryArea, juce::Rectangle<float> (300.0f, v.notesArea.getBottom() + 14.0f, 300.0f, 40.0f));
        EXPECT_FLOAT_EQ (v.secondaryArea.getY(), v.primaryArea.getBottom() + 8.0f);
        EXPECT_FLOAT_EQ (v.secondaryArea.getHeight(), 26.0f);
        EXPECT_FLOAT_EQ (v.secondaryArea.getCentreX(), 450.0f);
    }

    // A picture sets the logo's height by its proportions.
    card.view.logo = juce::Image (juce::Image::ARGB, 440, 110, true);
    card.view.layout();
    // The width stays 220, so a 440 by 110 picture is halved to a height of 55.
    EXPECT_FLOAT_EQ (card.view.logoArea.getHeight(), 55.0f);
}

TEST (UpdateCardText, ImportantUpdatesSayItInTheAccentColour)
{
    Card card;
    card.report ("1.2.0", false, "Notes");
    // No frame runs in this test, so the areas and texts are brought up to date by hand after each
    // report.
    card.view.layout();
    EXPECT_EQ (card.view.pillText(), "update available");
    EXPECT_EQ (card.view.linkText(), "later");
    auto plain = card.render();

    card.report ("1.2.0", true, "Notes");
    card.view.layout();
    EXPECT_EQ (card.view.pillText(), "important update");
    EXPECT_EQ (card.view.linkText(), "remind me next time");
    auto important = card.render();

    // Both reports carry the same notes, so the areas of the second layout also locate pixels in
    // the first image. The pill is probed at its centre only, as its text differs between the two.
    const auto& v = card.view;
    EXPECT_EQ (plain.getPixelAt (5, 5).getARGB(), UpdateView::background);
    EXPECT_EQ (plain.getPixelAt ((int) v.notesArea.getCentreX(), (int) v.notesArea.getY() + 4).getARGB(), UpdateView::notesBox);
    // The darkest pixel of a short column across an outline.
    const auto darkestAcross = [] (const juce::Image& image, float x, float y)
    {
        // Areas can start at fractional positions and an outline may be smoothed over two rows, so
        // five rows around the edge are searched instead of one.
        auto best = image.getPixelAt ((int) x, (int) y - 2);
        for (int row = (int) y - 2; row <= (int) y + 2; ++row)
            if (const auto c = image.getPixelAt ((int) x, row); c.getBrightness() < best.getBrightness())
                best = c;
        return best;
    };

    // The primary button: an ink ring around the background.
    EXPECT_LT (darkestAcross (plain, v.primaryArea.getCentreX(), v.primaryArea.getY()).getBrightness(), 0.3f);
    // This point lies inside the ring and beside the label, which shows that the button has no
    // fill of its own.
    EXPECT_EQ (plain.getPixelAt ((int) v.primaryArea.getX() + 60, (int) v.primaryArea.getCentreY()).getARGB(), UpdateView::background);

    // The pill's outline: the line colour, or the accent at alpha 0.45.
    const auto grey = darkestAcross (plain, v.pillArea.getCentreX(), v.pillArea.getY());
    EXPECT_LT (std::abs (grey.getRed() - grey.getBlue()), 12) << grey.toDisplayString (true);
    EXPECT_LT (grey.getBrightness(), juce::Colour (UpdateView::background).getBrightness());
    const auto accented = darkestAcross (important, v.pillArea.getCentreX(), v.pillArea.getY());
    EXPECT_GT (accented.getRed(), accented.getGreen() + 20) << accented.toDisplayString (true);
}

TEST (UpdateCardFrames, OpensForANewVersionAfterTheIntroAndFadesAtItsRates)
{
    Card card;
    auto& v = card.view;
    card.frames (5);
    EXPECT_FALSE (v.open) << "no update";
    EXPECT_FALSE (v.isVisible());

    card.report ("1.2.0");
    card.frames (30, true);
    EXPECT_FALSE (v.open) << "an update arriving during the intro waits for its end";
    EXPECT_FALSE (v.isVisible());
    EXPECT_EQ (v.alpha, 0.0f);

    // The first frame after the intro: rising at 9 per second.
    v.advance (0.1, false);
    EXPECT_TRUE (v.isVisible());
    // Each step leaves exp (-rate * dt) of the distance to the target: 1 - exp (-0.9) is about
    // 0.593 after this one.
    EXPECT_NEAR (v.alpha, 1.0f - std::exp (-0.9f), 1e-5f);
    // JUCE keeps a component's alpha in eight bits, hence a tolerance of one step.
    EXPECT_NEAR (v.getAlpha(), v.alpha, 1.0f / 255.0f);
    // An opaque component promises to cover what lies behind it, which holds only at full alpha.
    EXPECT_FALSE (v.isOpaque());
    card.frames (120);
    EXPECT_EQ (v.alpha, 1.0f) << "snaps to the target";
    EXPECT_TRUE (v.isOpaque());

    // An intro that starts again fades it out at 7 per second, and it stays open.
    v.advance (0.1, true);
    EXPECT_NEAR (v.alpha, std::exp (-0.7f), 1e-5f);
    EXPECT_FALSE (v.isOpaque());
    card.frames (120, true);
    // Decay alone would leave about 4e-7 after these two seconds, so an exact zero needs the snap
    // at this end too.
    EXPECT_EQ (v.alpha, 0.0f);
    EXPECT_FALSE (v.isVisible());
    EXPECT_TRUE (v.open);
}

TEST (UpdateCardFrames, AcknowledgedVersionsStayClosedUntilAskedOrNewer)
{
    Card card;
    auto& v = card.view;
    card.report ("1.2.0");
    card.frames (120);
    // Clicks are ignored until the card has faded in, so the click below depends on this.
    ASSERT_EQ (v.alpha, 1.0f);

    // Clicks on the link close it and acknowledge the version.
    const auto link = v.secondaryArea.getCentre();
    v.mouseUp (eventAt (v, link, 1));
    // The flag drops at once, while the alpha follows over the next frames.
    EXPECT_FALSE (v.open);
    EXPECT_EQ (v.service->acknowledgedVersion, "1.2.0");
    card.frames (120);
    EXPECT_FALSE (v.isVisible());
    EXPECT_FALSE (v.open) << "an acknowledged version never opens by itself";

    v.requestOpen();
    EXPECT_TRUE (v.open) << "but on request it does";
    card.frames (120);
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (v.open);
    card.frames (120);

    // The acknowledgement covers 1.2.0 alone, so a single frame is enough to open the card for
    // 1.3.0.
    card.report ("1.3.0");
    card.frames (1);
    EXPECT_TRUE (v.open) << "a newer version opens it again";

    card.report ("1.1.0"); // the update went away
    card.frames (1);
    EXPECT_FALSE (v.open);
    v.requestOpen();
    EXPECT_FALSE (v.open) << "nothing to open without an update";
}

TEST (UpdateCardInput, ClicksCountOnlyOnAnOpenCardAndReturnOpensTheLink)
{
    Card card;
    // Takes the place of the real browser and records the links it is given, so it must exist
    // before Return is pressed.
    testsupport::StubOpener browser;
    auto& v = card.view;
    card.report ("1.2.0", false, {}, "https://kelvane.audio/tornelix?v=1.2.0");
    // Two frames bring the alpha to 1 - exp (-0.3), about 0.26.
    card.frames (2); // opening, still faint

    const auto click = [&] (juce::Point<float> p)
    {
        v.mouseUp (eventAt (v, p, 1));
    };
    click (v.primaryArea.getCentre());
    EXPECT_TRUE (v.open) << "a click while the card fades in is ignored";

    // Keys the card does not use return false, so JUCE can offer them to other components.
    EXPECT_FALSE (v.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (v.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (v.open);

    // Unlike a click, Return works while the card is still fading in.
    EXPECT_TRUE (v.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (v.open);
    EXPECT_EQ (v.service->acknowledgedVersion, "1.2.0");
    const auto opened = browser.waitForLines (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], "https://kelvane.audio/tornelix?v=1.2.0");

    // Hover codes follow the areas, their right and bottom edges outside.
    const auto move = [&] (juce::Point<float> p)
    {
        // The card is already closed here, so the hover code depends on the areas alone: 1 is the
        // primary button, 2 the link, 0 neither.
        v.mouseMove (eventAt (v, p, 0));
        return v.hover;
    };
    EXPECT_EQ (move (v.primaryArea.getTopLeft()), 1);
    EXPECT_EQ (move (v.primaryArea.getBottomRight()), 0);
    EXPECT_EQ (move (v.secondaryArea.getCentre()), 2);
    EXPECT_EQ (move ({ 10.0f, 10.0f }), 0);
}
} // namespace
