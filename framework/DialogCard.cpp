#include "DialogCard.h"

#include "Toolbar.h"

#include <cmath>

namespace ka
{
namespace
{
constexpr float cardWidth = 300.0f;
constexpr float innerWidth = 272.0f; // the card less 14 units each side
constexpr double fadeTau = 0.035;    // seconds

// Where a part of a word ends on a line of `width`: as many characters as fit, at least one.
int fittingLength (const juce::String& word, const juce::Font& f, float width)
{
    int n = 1;
    while (n < word.length() && f.getStringWidthFloat (word.substring (0, n + 1)) <= width)
        ++n;
    return n;
}

juce::StringArray wrapLines (const juce::String& text, const juce::Font& f, float width)
{
    juce::StringArray lines;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        for (auto word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            if (word.isEmpty())
                continue;
            if (const auto longer = line.isEmpty() ? word : line + " " + word; f.getStringWidthFloat (longer) <= width)
            {
                line = longer;
                continue;
            }
            if (line.isNotEmpty())
                lines.add (line);
            // A word wider than the line (a long preset name, say) is broken where it overflows.
            while (f.getStringWidthFloat (word) > width)
            {
                const auto n = fittingLength (word, f, width);
                lines.add (word.substring (0, n));
                word = word.substring (n);
            }
            line = word;
        }
        lines.add (line);
    }
    return lines;
}
} // namespace

bool focusHeldElsewhereInWindow (const juce::Component& c)
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && focused != &c && ! c.isParentOf (focused) && c.getTopLevelComponent()->isParentOf (focused);
}

juce::StringArray Dialog::linesOf (const juce::String& text, float fontSize) const
{
    return wrapLines (text, makeFont (font, fontSize), innerWidth);
}

Dialog::Dialog (Spec s, juce::ReferenceCountedObjectPtr<juce::Typeface> typeface)
    : spec (std::move (s)), font (std::move (typeface)), confirmLabel (spec.confirmLabel)
{
    titleText = layoutOf (spec.title, 14.0f, juce::Colours::black, juce::Justification::centredLeft);
    messageText = layoutOf (spec.message, 12.5f, juce::Colour (softText), juce::Justification::left);

    // Transparent until the first tick, so the card never shows opaque for a frame before it fades in.
    setAlpha (alpha);
    setWantsKeyboardFocus (true);

    if (spec.withField)
    {
        addAndMakeVisible (editor);
        for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                         juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
            editor.setColour (id, juce::Colours::transparentBlack);
        for (auto id : { (int) juce::TextEditor::textColourId, (int) juce::TextEditor::highlightedTextColourId,
                         (int) juce::CaretComponent::caretColourId })
            editor.setColour (id, juce::Colour (0xff1d1d1f));
        editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x473d8ff2));

        const auto fieldFont = makeFont (font, 13.5f);
        editor.setFont (fieldFont);
        editor.setIndents (0, 0);
        editor.setJustification (juce::Justification::centredLeft);
        editor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (Session::maxNameChars, {}), true);
        editor.setText (spec.text, false);
        editor.applyFontToAllText (fieldFont);
        editor.setCaretPosition (editor.getTotalNumChars());

        // The editor belongs to the card, so these never outlive it.
        editor.onTextChange = [this] { refresh(); };
        editor.onReturnKey = [this]
        {
            if (allowed)
                finish (true);
        };
        editor.onEscapeKey = [this] { finish (false); };
    }

    refresh();
    startTimerHz (60);
}

Dialog::~Dialog() = default;

//==================================================================================================
// A text of the card as it is drawn: its lines (linesOf) one under the other, with no extra line spacing.
juce::TextLayout Dialog::layoutOf (const juce::String& text, float fontSize, juce::Colour colour, juce::Justification justification) const
{
    juce::AttributedString attributed;
    attributed.append (linesOf (text, fontSize).joinIntoString ("\n"), makeFont (font, fontSize), colour);
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (0.0f);

    juce::TextLayout layout;
    layout.createLayout (attributed, innerWidth);
    return layout;
}

// The title and the note sit centred in boxes at least one line (18 units) high; the message's box
// is as high as its lines.
float Dialog::titleHeight() const
{
    return std::max (18.0f, titleLayout().getHeight());
}

float Dialog::messageHeight() const
{
    return spec.message.isEmpty() ? 0.0f : messageLayout().getHeight();
}

float Dialog::noteHeight() const
{
    return note.isEmpty() ? 0.0f : std::max (18.0f, noteLayout().getHeight());
}

float Dialog::cardHeight() const
{
    auto h = 14.0f + titleHeight();
    if (spec.message.isNotEmpty())
        h += messageHeight() + 6.0f;
    if (spec.withField)
        h += note.isEmpty() ? 38.0f : 40.0f + noteHeight();
    return h + 12.0f + 26.0f + 12.0f;
}

juce::Rectangle<float> Dialog::cardBounds() const
{
    const auto h = cardHeight();
    // The card's middle sits at 40 % of the window height: in a window 600 high, a card of 120
    // starts at y = 180.
    return { (float) getWidth() / 2 - cardWidth / 2, 0.4f * (float) getHeight() - h / 2, cardWidth, h };
}

juce::Rectangle<float> Dialog::titleBox() const
{
    const auto card = cardBounds();
    return { card.getX() + 14.0f, card.getY() + 14.0f, innerWidth, titleHeight() };
}

juce::Rectangle<float> Dialog::messageBox() const
{
    if (spec.message.isEmpty())
        return {};
    const auto title = titleBox();
    return { title.getX(), title.getBottom() + 6.0f, innerWidth, messageHeight() };
}

float Dialog::fieldTop() const
{
    auto y = titleBox().getBottom();
    if (spec.message.isNotEmpty())
        y += messageHeight() + 6.0f;
    return y + 10.0f;
}

juce::Rectangle<float> Dialog::noteBox() const
{
    if (! spec.withField || note.isEmpty())
        return {};
    return { cardBounds().getX() + 14.0f, fieldTop() + 30.0f, innerWidth, noteHeight() };
}

juce::Rectangle<float> Dialog::confirmButton() const
{
    const auto card = cardBounds();
    // The right edge is fixed and the width follows the label, so a longer label set by the
    // validator grows leftwards and pushes the cancel button along.
    const auto w = makeFont (font, 13.0f).getStringWidthFloat (confirmLabel) + 28.0f;
    return { card.getRight() - 14.0f - w, card.getBottom() - 12.0f - 26.0f, w, 26.0f };
}

juce::Rectangle<float> Dialog::cancelButton() const
{
    // An empty rectangle stands for "no cancel button"; painting and hit testing both check for
    // it.
    if (spec.cancelLabel.isEmpty())
        return {};
    const auto confirm = confirmButton();
    const auto w = makeFont (font, 13.0f).getStringWidthFloat (spec.cancelLabel) + 28.0f;
    return { confirm.getX() - 8.0f - w, confirm.getY(), w, 26.0f };
}

juce::Colour Dialog::confirmColour() const
{
    const auto base = juce::Colour (spec.destructive ? 0xffd93b30 : 0xff1d1d1f);
    // A disallowed button is faded and shows neither hover nor press.
    if (! allowed)
        return base.withAlpha ((juce::uint8) 0x4c);
    if (hover != 1)
        return base;

    // Pressed: each channel times 0.8; hovered: 255 - (255 - c) * 0.8474576, both truncated.
    return pressed == 1 ? base.darker (0.25f) : base.brighter (0.18f);
}

//==================================================================================================
void Dialog::refresh()
{
    const auto noteBefore = note;
    if (spec.validate)
        spec.validate (editor.getText(), note, confirmLabel, allowed);
    else
        allowed = true;

    // Another note may take another number of lines, and the card's height with it.
    if (note != noteBefore)
    {
        noteText = layoutOf (note, 11.5f, juce::Colour (0xff8e8e93), juce::Justification::centredLeft);
        resized();
    }
    repaint();
}

void Dialog::resized()
{
    if (! spec.withField)
        return;
    // The field sits in its drawn box, inset by 9 units left and right and 1 unit top and bottom.
    const auto box = juce::Rectangle<float> (cardBounds().getX() + 14.0f, fieldTop(), innerWidth, 28.0f);
    editor.setBounds (box.reduced (9.0f, 1.0f).getSmallestIntegerContainer());
}

void Dialog::parentHierarchyChanged()
{
    // Focus is only requested here and taken in a later tick, since a component can't take
    // keyboard focus until it is showing.
    needsFocus = true;
}

//==================================================================================================
float Dialog::fadeStep (float value, float target, double dt)
{
    // Exponential approach: from 0 towards 1, a step of 1/60 s gives about 0.38. The curve alone
    // only creeps towards its target, so the snap is what lets a closing card reach 0 promptly,
    // after about 0.22 s.
    auto next = target + (value - target) * (float) std::exp (-dt / fadeTau);
    if (std::abs (next - target) < 0.002f)
        next = target;
    return next;
}

void Dialog::timerCallback()
{
    // The focus is taken on the first tick on screen. While the card is open it covers the whole
    // window, so keys belong to it: should a component beneath get the focus afterwards (the window
    // handing it back to where it was before the card opened, when the window regains the focus),
    // the card takes it back. A window without the focus is left alone.
    if ((needsFocus && isShowing()) || (! closing && isShowing() && focusHeldElsewhereInWindow (*this)))
    {
        needsFocus = false;
        if (spec.withField)
            editor.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }

    // Time-based, so the fade takes the same time when ticks come late.
    const auto t = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto dt = lastTick > 0.0 ? juce::jlimit (0.0, 0.1, t - lastTick) : 1.0 / 60.0;
    lastTick = t;

    alpha = fadeStep (alpha, closing ? 0.0f : 1.0f, dt);
    setAlpha (juce::jlimit (0.0f, 1.0f, alpha));

    if (closing && alpha <= 0.0f)
    {
        stopTimer();
        setVisible (false);
    }
}

void Dialog::finish (bool confirmed)
{
    // Later keys or clicks during the fade stop here, so onConfirm is posted at most once.
    if (closing)
        return;
    closing = true;

    setInterceptsMouseClicks (false, false);
    editor.setEnabled (false);

    const auto text = editor.getText();
    // The lambda holds copies of the callback and text, not this, so it stays valid if the card is
    // deleted first. Posting it also lets the current key or mouse handler return before the
    // callback runs.
    if (confirmed && spec.onConfirm)
        juce::MessageManager::callAsync ([callback = spec.onConfirm, text] { callback (text); });
}

//==================================================================================================
void Dialog::hoverAt (juce::Point<float> p)
{
    const auto cancel = cancelButton();
    // 1 is the confirm button, 2 the cancel button and 0 neither; pressed uses the same codes.
    const int now = confirmButton().contains (p) ? 1 : (! cancel.isEmpty() && cancel.contains (p) ? 2 : 0);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void Dialog::mouseMove (const juce::MouseEvent& e) { hoverAt (e.position); }

void Dialog::mouseExit (const juce::MouseEvent&)
{
    if (hover != 0)
    {
        hover = 0;
        repaint();
    }
}

void Dialog::mouseDown (const juce::MouseEvent& e)
{
    // Hover is brought up to date first, because a press can come without a preceding move, as
    // with touch. A press outside the card then counts as cancelling.
    hoverAt (e.position);
    pressed = hover;
    if (! cardBounds().contains (e.position))
        finish (false);
    repaint();
}

void Dialog::mouseUp (const juce::MouseEvent& e)
{
    hoverAt (e.position);
    const auto held = pressed;
    pressed = 0;
    // A click counts only when released on the button where it began. A press on cancel released
    // over confirm does nothing.
    if (held != 0 && held == hover)
    {
        if (held == 2)
            finish (false);
        else if (allowed)
            finish (true);
    }
    repaint();
}

bool Dialog::keyPressed (const juce::KeyPress& key)
{
    // Return or Escape with a modifier held is swallowed without acting.
    if (! key.getModifiers().isAnyModifierKeyDown())
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
        {
            if (allowed)
                finish (true);
        }
        else if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            finish (false);
        }
    }
    return true; // nothing reaches the window underneath
}

//==================================================================================================
void Dialog::paint (juce::Graphics& g)
{
    const auto card = cardBounds();

    juce::Path shape;
    shape.addRoundedRectangle (card, 7.0f);
    juce::DropShadow (juce::Colour (0x29000000), 12, { 0, 3 }).drawForPath (g, shape);
    g.setColour (juce::Colour (0xfff9f9f9));
    g.fillPath (shape);
    g.setColour (juce::Colour (0xffe5e5e5));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    titleLayout().draw (g, titleBox());
    if (spec.message.isNotEmpty())
        messageLayout().draw (g, messageBox());

    if (spec.withField)
    {
        const auto y0 = fieldTop();
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle ({ card.getX() + 14.0f, y0, innerWidth, 28.0f }, 6.0f);
        g.setColour (juce::Colour (0xffd7d7d7));
        g.drawRoundedRectangle ({ card.getX() + 14.5f, y0 + 0.5f, innerWidth - 1.0f, 27.0f }, 6.0f, 1.0f);

        if (note.isNotEmpty())
            noteLayout().draw (g, noteBox());
    }

    g.setFont (makeFont (font, 13.0f));
    if (const auto cancel = cancelButton(); ! cancel.isEmpty())
    {
        const auto fill = hover == 2 ? (pressed == 2 ? 0x24000000u : 0x17000000u) : 0x0f000000u;
        g.setColour (juce::Colour (fill));
        g.fillRoundedRectangle (cancel, 6.0f);
        g.setColour (juce::Colour (0xff1d1d1f));
        g.drawText (spec.cancelLabel, cancel, juce::Justification::centred, false);
    }

    const auto confirm = confirmButton();
    g.setColour (confirmColour());
    g.fillRoundedRectangle (confirm, 6.0f);
    g.setColour (juce::Colours::white);
    g.drawText (confirmLabel, confirm, juce::Justification::centred, false);
}
} // namespace ka
