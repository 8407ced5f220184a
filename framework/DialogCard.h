#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ka
{
// A white card that fades in over the window with a title, an optional message, an optional
// one-line text field with a note under it, a confirm button and an optional cancel button. The
// component covers its whole parent; only the card in its middle is drawn. The title, the message
// and the note wrap within the card, which grows with them, so that every text is read whole. The toolbar owns it
// (Toolbar::openDialog). Message thread only.
// Whether another component of the component's window, outside it, holds the keyboard focus.
bool focusHeldElsewhereInWindow (const juce::Component&);

class Dialog : public juce::Component,
               private juce::Timer
{
public:
    // What a card shows and what its buttons do; filled by the caller and handed over by value.
    struct Spec
    {
        juce::String title;
        juce::String message;              // wrapped under the title; none when empty
        juce::String text;                 // initial text of the field
        juce::String confirmLabel { "OK" };
        juce::String cancelLabel { "Cancel" }; // no cancel button when empty
        bool withField = false;
        bool destructive = false; // red confirm button

        // Called with the field's text on opening and after every edit; may set the note under
        // the field, the confirm label and whether confirming is allowed.
        std::function<void (const juce::String& text, juce::String& note, juce::String& confirmLabel, bool& allowed)> validate;

        // Called asynchronously with the field's text (empty without a field) once confirmed.
        // It may run after the card and its owner are gone.
        std::function<void (const juce::String&)> onConfirm;
    };

    // Sets the card up from its description (field, callbacks, first validation) and starts its fade in.
    Dialog (Spec spec, juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    ~Dialog() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Runs the description's validate on the field's text.
    void refresh();

    // Height of the card: it grows with the title, the message, the field and the note.
    float cardHeight() const;

    // The card, the boxes its texts are drawn in (the title's and the note's at least one line
    // high; the message's and the note's empty without one), the confirm button and the cancel
    // button (empty without one), in component units.
    juce::Rectangle<float> cardBounds() const;
    juce::Rectangle<float> titleBox() const;
    juce::Rectangle<float> messageBox() const;
    juce::Rectangle<float> noteBox() const;

    // The lines a text of the card is drawn in, in the card's typeface at that size: broken at
    // spaces, and a word wider than the card's inner width where it overflows, so that no line is
    // wider than that. The card's texts are its title (14), message (12.5) and note (11.5).
    juce::StringArray linesOf (const juce::String& text, float fontSize) const;
    juce::Rectangle<float> confirmButton() const;
    juce::Rectangle<float> cancelButton() const;

    // Closes the card once: confirmed posts onConfirm with the field's text. The card then fades
    // out, lets clicks through and hides itself.
    void finish (bool confirmed);

    // One step of the opacity's approach to its target after dt seconds: a time constant of 35 ms,
    // snapping within 0.002.
    static float fadeStep (float alpha, float target, double dt);

    // State read by the tests.
    const juce::String& getTitle() const noexcept { return spec.title; }
    const juce::String& getMessage() const noexcept { return spec.message; }
    juce::TextEditor& getEditor() noexcept { return editor; }
    const juce::String& getNote() const noexcept { return note; }
    const juce::String& getConfirmLabel() const noexcept { return confirmLabel; }
    bool isAllowed() const noexcept { return allowed; }
    bool isClosing() const noexcept { return closing; }
    int getHover() const noexcept { return hover; }
    int getPressed() const noexcept { return pressed; }
    float getFade() const noexcept { return alpha; }
    bool getNeedsFocus() const noexcept { return needsFocus; }
    void tick() { timerCallback(); }

    // The confirm button's fill for the current state.
    juce::Colour confirmColour() const;

private:
    void timerCallback() override;
    void hoverAt (juce::Point<float> p);
    juce::TextLayout layoutOf (const juce::String& text, float fontSize, juce::Colour, juce::Justification) const;
    const juce::TextLayout& titleLayout() const { return titleText; }
    const juce::TextLayout& messageLayout() const { return messageText; }
    const juce::TextLayout& noteLayout() const { return noteText; }
    float titleHeight() const;
    float messageHeight() const;
    float noteHeight() const;
    float fieldTop() const;

    Spec spec;
    juce::ReferenceCountedObjectPtr<juce::Typeface> font;
    juce::TextEditor editor;
    juce::String note;
    // The texts as drawn, laid out when they change: the title and the message once, the note
    // when validation gives another.
    juce::TextLayout titleText, messageText, noteText;
    juce::String confirmLabel;
    bool allowed = true;
    bool closing = false;
    int hover = 0;
    int pressed = 0;
    float alpha = 0.0f;
    bool needsFocus = true;
    double lastTick = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};
} // namespace ka
