/*
 * Lays out, paints and fades the card that offers a newer version. The shared service's latest
 * record supplies the texts, notes and link; layout turns it into rectangles, which paint draws
 * and the mouse handlers hit-test. Clicks, keys and requestOpen change the open flag, and advance,
 * called once per frame, turns that flag into opacity, visibility and keyboard focus. Dismissing
 * records the version in the service, which keeps advance from opening the card again for it.
 */
#include "UpdateView.h"
#include "ServiceSettings.h"

#include "editor/ui/Theme.h"
#include "framework/DialogCard.h"
#include "framework/Launch.h"

#include <cmath>

namespace txupdate
{
namespace
{
// The fixed areas in layout share this centre: 300 plus half of 300, and 340 plus half of 220,
// both give 450. Move them together.
constexpr float cardCentreX = 450.0f;
constexpr float stackCentreY = 242.0f;
constexpr float riseRate = 9.0f;  // per second, fading in
constexpr float fallRate = 7.0f;  // per second, fading out
constexpr float opaqueFrom = 0.999f;

// Spaces count towards the width, so pieces such as "you have " keep their gap when laid end to
// end.
float widthIn (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Whether the point lies in the area: left and top edges inside, right and bottom edges outside.
bool inside (juce::Rectangle<float> area, juce::Point<float> p)
{
    return p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom();
}

bool noModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
}
} // namespace

void line (juce::Graphics& g, const juce::String& text, float x, float y, float size, juce::Colour colour, int align)
{
    const auto font = txui::uiFont (1.21f * size);
    const auto left = align < 0 ? x : x - widthIn (text, font) / 2.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, left, y + 0.363f * size);
    g.setColour (colour);
    glyphs.draw (g);
}

juce::TextLayout notesLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (3.5f);
    s.append (text, txui::uiFont (15.125f), colour);
    juce::TextLayout layout;
    layout.createLayout (s, 274.0f);
    return layout;
}

juce::String shortVersion (const juce::String& text)
{
    auto v = text.trim();
    while (v.startsWithChar ('v') || v.startsWithChar ('V'))
        v = v.substring (1);
    // Two dots mark a three-part version, so 1.10.0 becomes 1.10 while 2.0, with one dot, is left
    // whole. Empty text comes out as a bare "v".
    if (v.endsWith (".0") && v.retainCharacters (".").length() == 2)
        v = v.dropLastCharacters (2);
    return "v" + v;
}

UpdateView::UpdateView()
{
    setOpaque (false);
    setVisible (false);
    setWantsKeyboardFocus (true);
    service->checkForUpdate();
}

UpdateView::~UpdateView() = default;

juce::String UpdateView::pillText() const
{
    return service->latest.important ? "important update" : "update available";
}

juce::String UpdateView::linkText() const
{
    return service->latest.important ? "remind me next time" : "later";
}

void UpdateView::resized()
{
    layout();
}

void UpdateView::layout()
{
    const auto& record = service->latest;
    // The logo is 220 wide and keeps its proportions: an image of 440 by 144 gets a height of 72.
    // Without an image the fallback height still reserves the space.
    const auto logoH = logo.isValid() && logo.getWidth() > 0 ? 220.0f * (float) logo.getHeight() / (float) logo.getWidth()
                                                             : 71.96687f;
    // The 37 is the 26 above the notes text, where the heading sits, plus 11 below it. Empty notes
    // take no height and no gap.
    const auto notesH = record.notes.isEmpty() ? 0.0f : notesLayout (record.notes, juce::Colours::white).getHeight() + 37.0f;
    const auto gap = notesH > 0.0f ? 14.0f : 0.0f;
    // 187 is the sum of the fixed heights and spaces below the logo, counting the link as 18 of
    // its 26. A stack too tall to be centred starts at 12 and grows downwards.
    const auto top = std::max (12.0f, stackCentreY - (logoH + notesH + gap + 187.0f) / 2.0f);

    logoArea = { 340.0f, top, 220.0f, logoH };
    // 13.915 is 1.21 x 11.5, the font line uses for the pill in paint; change both together or the
    // text won't fit its outline.
    const auto pillW = widthIn (pillText(), txui::uiFont (13.915f)) + 22.0f;
    pillArea = { cardCentreX - pillW / 2.0f, top + logoH + 20.0f, pillW, 22.0f };
    headlineArea = { 300.0f, pillArea.getY() + 22.0f + 12.0f, 300.0f, 24.0f };
    versionsArea = { 300.0f, headlineArea.getY() + 24.0f + 6.0f, 300.0f, 19.0f };
    notesArea = { 300.0f, versionsArea.getY() + 19.0f + gap, 300.0f, notesH };
    primaryArea = { 300.0f, notesArea.getY() + notesH + 14.0f, 300.0f, 40.0f };
    const auto linkW = widthIn (linkText(), txui::uiFont (15.125f)) + 12.0f;
    // The link's hit area reaches 4 into the 12 gap above it, which makes it easier to click.
    secondaryArea = { cardCentreX - linkW / 2.0f, primaryArea.getY() + 40.0f + 12.0f - 4.0f, linkW, 26.0f };
}

void UpdateView::acknowledge()
{
    // Must be set along with closing: otherwise the next advance would find an unacknowledged
    // version and open the card again.
    service->acknowledgedVersion = service->latest.version;
    open = false;
    hover = 0;
}

void UpdateView::update()
{
    // With any other kind of address no page opens, but the notice is still acknowledged and
    // closed.
    if (service->latest.url.startsWith ("https://"))
        ka::openWebLink (service->latest.url);
    acknowledge();
}

void UpdateView::requestOpen()
{
    if (service->latest.available)
        open = true;
}

void UpdateView::advance (double dt, bool introPlaying)
{
    if (shownRevision != service->updateRevision || shownThemeVersion != txui::themeVersion)
    {
        shownRevision = service->updateRevision;
        shownThemeVersion = txui::themeVersion;
        layout();
        repaint();
    }

    const auto& record = service->latest;
    // An open card closes if its update is withdrawn. During an intro open keeps its value, and
    // the zero target below holds the card back until the intro ends.
    if (! record.available)
        open = false;
    else if (! open && record.version != service->acknowledgedVersion && ! introPlaying)
        open = true;

    const auto target = open && ! introPlaying ? 1.0f : 0.0f;
    if (target > 0.0f && ! isVisible())
    {
        setVisible (true);
        toFront (false);
    }

    const auto before = alpha;
    const auto rate = target > alpha ? riseRate : fallRate;
    // Exponential easing, so the speed doesn't depend on the frame rate. Opening from 0 with dt of
    // 1/60, the step is 1 - exp(-0.15), about 0.14 of the remaining distance.
    alpha += (1.0f - std::exp (-(float) dt * rate)) * (target - alpha);
    // Easing alone only approaches its target; snapping lets the exact comparison with zero below
    // succeed and hide the card.
    if (std::abs (target - alpha) < 0.002f)
        alpha = target;
    if (alpha != before)
        setAlpha (alpha);

    // An opaque component lets JUCE skip painting what lies behind it, so the flag must be off
    // while the card is translucent.
    const auto opaque = alpha >= opaqueFrom;
    if (opaque != isOpaque())
        setOpaque (opaque);

    // The focus is taken once per opening, and never from another component of this window that
    // holds it (a dialog card's name field opened over the toolbar, say): the user may be typing there.
    if (target == 0.0f)
    {
        focusPending = true;
    }
    else if (focusPending && alpha > 0.9f && isShowing())
    {
        // Cleared even when the focus is left elsewhere, so the card doesn't seize it later in the
        // same opening.
        focusPending = false;
        if (! ka::focusHeldElsewhereInWindow (*this) && ! hasKeyboardFocus (false))
            grabKeyboardFocus();
    }

    if (target == 0.0f && alpha == 0.0f && isVisible())
        setVisible (false);
}

void UpdateView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto now = inside (primaryArea, p) ? 1 : (inside (secondaryArea, p) ? 2 : 0);
    if (now == hover)
        return;
    hover = now;
    setMouseCursor (hover != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void UpdateView::mouseExit (const juce::MouseEvent&)
{
    if (hover == 0)
        return;
    hover = 0;
    repaint();
}

void UpdateView::mouseUp (const juce::MouseEvent& e)
{
    // Ignores clicks while the card is faint or closing, so a second click after a dismissal does
    // nothing.
    if (! open || alpha < 0.9f)
        return;
    if (inside (primaryArea, e.position))
        update();
    else if (inside (secondaryArea, e.position))
        acknowledge();
    repaint();
}

bool UpdateView::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on, leaving modified combinations to other handlers.
    if (! noModifiers (key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        update();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        acknowledge();
        return true;
    }
    return false;
}

void UpdateView::paint (juce::Graphics& g)
{
    const auto& record = service->latest;
    g.fillAll (juce::Colour (background));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (logo.isValid())
        g.drawImage (logo, logoArea, juce::RectanglePlacement::stretchToFit);

    // Pill.
    const auto pill = pillArea.withSizeKeepingCentre (std::max (0.0f, pillArea.getWidth() - 1.0f),
                                                      std::max (0.0f, pillArea.getHeight() - 1.0f));
    // The cast picks the overload that takes 0 to 255 rather than a fraction; 115 is about 45
    // percent.
    g.setColour (record.important ? juce::Colour (accent).withAlpha ((juce::uint8) 115) : juce::Colour (lineColour));
    g.drawRoundedRectangle (pill, pillArea.getHeight() / 2.0f, 1.0f);
    line (g, pillText(), pillArea.getCentreX(), pillArea.getCentreY(), 11.5f,
          juce::Colour (record.important ? accent : dimText), 0);

    line (g, "tornelix is out of date", headlineArea.getCentreX(), headlineArea.getCentreY(), 19.0f, juce::Colour (inkColour), 0);

    // Versions: four pieces in a row, centred together.
    const juce::String pieces[] { "you have ", shortVersion (pluginVersion),
                                  juce::String (" ") + juce::String::charToString (0x00b7) + " the newest is ",
                                  shortVersion (record.version) };
    const juce::uint32 colours[] { secondaryText, inkColour, secondaryText, inkColour };
    // 1.21 x 13, matching the size given to line below, so the measured widths agree with the
    // drawn pieces.
    const auto measure = txui::uiFont (15.73f);
    float total = 0.0f;
    for (const auto& piece : pieces)
        total += widthIn (piece, measure);
    auto x = versionsArea.getCentreX() - total / 2.0f;
    for (size_t i = 0; i < std::size (pieces); ++i)
    {
        line (g, pieces[i], x, versionsArea.getCentreY(), 13.0f, juce::Colour (colours[i]), -1);
        x += widthIn (pieces[i], measure);
    }

    if (notesArea.getWidth() > 0.0f && notesArea.getHeight() > 0.0f)
    {
        g.setColour (juce::Colour (notesBox));
        g.fillRoundedRectangle (notesArea, 12.0f);
        g.setColour (juce::Colour (lineColour));
        g.drawRoundedRectangle (notesArea.reduced (0.5f), 12.0f, 1.0f);
        line (g, "what's new", notesArea.getX() + 13.0f, notesArea.getY() + 17.0f, 11.0f, juce::Colour (dimText), -1);
        // The width of 274 is the box's 300 less 13 on each side, and must equal the width
        // notesLayout wraps at.
        notesLayout (record.notes, juce::Colour (secondaryText))
            .draw (g, { notesArea.getX() + 13.0f, notesArea.getY() + 26.0f, 274.0f, notesArea.getHeight() - 26.0f });
    }

    // Primary button: an ink ring around the background, its shadow deeper when hovered.
    const auto hot = hover == 1;
    juce::DropShadow (juce::Colours::black.withAlpha (hot ? 0.16f : 0.10f), hot ? 22 : 16, {})
        .drawForRectangle (g, primaryArea.toNearestInt());
    // Only the drawn shape grows on hover; the hit area stays primaryArea, so the hover state
    // can't flicker at the edge.
    const auto shape = hot ? primaryArea.expanded (3.0f, 0.8f) : primaryArea;
    g.setColour (juce::Colour (inkColour));
    g.fillRoundedRectangle (shape, shape.getHeight() / 2.0f);
    g.setColour (juce::Colour (background));
    // The radius shrinks by the same 1.5 as the shape, 20 to 18.5 at rest, which keeps the ring
    // even around the ends.
    g.fillRoundedRectangle (shape.reduced (1.5f), std::max (0.0f, shape.getHeight() / 2.0f - 1.5f));
    line (g, "update here", primaryArea.getCentreX(), primaryArea.getCentreY(), 15.0f, juce::Colour (inkColour), 0);

    // Secondary link with its underline.
    const auto link = linkText();
    const auto linkHot = hover == 2;
    line (g, link, secondaryArea.getCentreX(), secondaryArea.getCentreY(), 12.5f,
          juce::Colour (linkHot ? inkColour : secondaryText), 0);
    const auto underline = widthIn (link, txui::uiFont (15.125f));
    g.setColour (juce::Colour (linkHot ? secondaryText : lineColour));
    g.fillRect (juce::Rectangle<float> (secondaryArea.getCentreX() - underline / 2.0f, secondaryArea.getCentreY() + 10.0f,
                                        underline, 1.0f));

    // Placed from the component's bottom edge, so it doesn't move with the stack above.
    line (g, "your settings and presets stay as they are when you update", cardCentreX, (float) getHeight() - 22.0f,
          11.5f, juce::Colour (dimText), 0);
}
} // namespace txupdate
