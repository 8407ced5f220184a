#include "PanelText.h"

#include "editor/ui/Theme.h"

namespace txpanel
{
float textWidth (const juce::String& s, const juce::Font& font)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, s, 0.0f, 0.0f);
    return line.getBoundingBox (0, -1, true).getWidth();
}

void text (juce::Graphics& g, const juce::String& s, float x, float baselineY, float size, juce::Colour colour,
           int justification)
{
    const auto font = txui::uiFont (size * 1.21f);
    const auto w = textWidth (s, font);
    const auto left = justification == 0 ? x - w / 2.0f : (justification > 0 ? x - w : x);

    juce::GlyphArrangement line;
    line.addLineOfText (font, s, left, baselineY);
    g.setColour (colour);
    line.draw (g);
}

Place readingPlace (juce::Point<float> knobCentre, bool big)
{
    if (big)
        return { knobCentre.x + 76.0f, knobCentre.y + 16.0f, -1 };
    return { knobCentre.x - 51.0f, knobCentre.y + 16.0f, 1 };
}
} // namespace txpanel
