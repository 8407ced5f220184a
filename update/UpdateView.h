#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "update/ServiceClient.h"

namespace txupdate
{
/** One line of text in txui::uiFont (1.21 x size), its baseline at y + 0.363 x size: a negative
    align puts its left end at x, zero or more centres it on x. No wrapping, no ellipsis. */
void line (juce::Graphics& g, const juce::String& text, float x, float y, float size, juce::Colour colour, int align);

/** The release notes laid out for the card: uiFont (15.125), left-justified, word-wrapped at a width
    of 274, line spacing 3.5. */
juce::TextLayout notesLayout (const juce::String& text, juce::Colour colour);

/** A version as the card shows it: "v", then the text without leading v's and with a trailing ".0"
    dropped from a three-part version (1.1.0 gives v1.1, 1.2.3 stays v1.2.3, 2.0 gives v2.0). */
juce::String shortVersion (const juce::String& text);

/** The card that tells the user a newer version exists: it covers the hardware panel, shows the
    release notes and offers the update page or dismissing the notice for this version. It opens by
    itself for an update the user has not acknowledged, reopens on request, and fades in and out
    under the editor's per-frame step. Message thread only. */
class UpdateView : public juce::Component
{
public:
    UpdateView();
    ~UpdateView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** Recomputes the layout rectangles from the update record and the logo. */
    void layout();

    /** Opens the update page, acknowledges the version and closes. */
    void update();

    /** The per-frame step: dt is the frame step in seconds; the card stays back while an intro plays. */
    void advance (double dt, bool introPlaying);

    /** Opens the card when an update is available, even an acknowledged one. */
    void requestOpen();

    /** The texts that depend on the record. */
    juce::String pillText() const;
    juce::String linkText() const;

    // Colours of the card.
    static constexpr juce::uint32 background = 0xffeceef1;
    static constexpr juce::uint32 lineColour = 0xffd3d5da;
    static constexpr juce::uint32 secondaryText = 0xff44464c;
    static constexpr juce::uint32 dimText = 0xff6c6e74;
    static constexpr juce::uint32 inkColour = 0xff18181a;
    static constexpr juce::uint32 accent = 0xffc4343a;
    static constexpr juce::uint32 notesBox = 0xffffffff;

    juce::SharedResourcePointer<ServiceClient> service;
    juce::Image logo;
    float alpha = 0.0f;
    bool open = false;
    int shownRevision = -1;
    int shownThemeVersion = -1;
    int hover = 0; // 0 nothing, 1 the primary button, 2 the secondary link
    bool focusPending = true; // the focus is to be taken once the card, opening, is nearly opaque
    juce::Rectangle<float> logoArea, pillArea, headlineArea, versionsArea, notesArea, primaryArea, secondaryArea;

private:
    void acknowledge();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateView)
};
} // namespace txupdate
