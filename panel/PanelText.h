#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's printed lines, shared by the moving layer and the static layer.
namespace txpanel
{
/** Width of the laid-out single line in that font. */
float textWidth (const juce::String& s, const juce::Font& font);

/** One unwrapped line in txui::uiFont (size x 1.21) with its baseline at baselineY: justification
    0 centres it on x, a positive value ends it at x, a negative one starts it at x. */
void text (juce::Graphics& g, const juce::String& s, float x, float baselineY, float size, juce::Colour colour,
           int justification);
/** Where a knob's reading (size 13.5) is printed: its anchor and justification as for text(). A
    big knob reads to its right, from x; a small knob to its left, ending at x, a space clear of the
    fader's scale ticks for its longest text. */
struct Place
{
    float x, baselineY;
    int justification;
};
Place readingPlace (juce::Point<float> knobCentre, bool big);
constexpr float readingSize = 13.5f;
} // namespace txpanel
