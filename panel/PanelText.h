#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The panel's printed lines, shared by the moving layer and the static layer.
namespace txpanel
{
/** Width of the laid-out single line in that font. */
float textWidth (const juce::String& s, const juce::Font& font);

/** One unwrapped line in txui::uiFont (size x 1.21) with its baseline at baselineY: justification
    0 centres it on x, a positive value ends it at x, a negative one starts it at x. */
void text (juce::Graphics& g, const juce::String& s, float x, float baselineY, float size, juce::Colour colour,
           int justification);

/** The lines laid out lately, shared by the panels while one lives (each holds it): a line printed
    again, as every paint prints the panel's, is not laid out again. Message thread only. */
struct LaidLines
{
    struct Line
    {
        juce::String text;
        float height = 0.0f;
        juce::Font font;
        juce::GlyphArrangement glyphs; // from x 0 on the baseline
        float width = 0.0f;
    };

    /** The line of s in txui::uiFont (height), laid out now if it is not among the lately laid. */
    const Line& get (const juce::String& s, float height);

    std::array<Line, 64> lines;
    size_t next = 0;
};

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
