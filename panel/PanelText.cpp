/*
 * Prints single lines of text through a small cache of laid-out glyphs: text() fetches a line from
 * the shared LaidLines, shifts it to its anchor and draws it, while readingPlace() supplies that
 * anchor for a knob's reading.
 */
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

const LaidLines::Line& LaidLines::get (const juce::String& s, float height)
{
    for (const auto& line : lines)
        if (line.height == height && line.text == s)
            return line;

    // The oldest entry gives way.
    auto& line = lines[next];
    // The slots form a ring: after slot 63 comes slot 0, even if the line there was printed a
    // moment ago.
    next = (next + 1) % lines.size();
    const auto font = txui::uiFont (height);
    line.font = font;
    line.text = s;
    line.height = height;
    line.glyphs.clear();
    line.glyphs.addLineOfText (font, s, 0.0f, 0.0f);
    line.width = line.glyphs.getBoundingBox (0, -1, true).getWidth();
    // The reference holds until its slot comes round again, so draw from it before asking for many
    // more lines.
    return line;
}

void text (juce::Graphics& g, const juce::String& s, float x, float baselineY, float size, juce::Colour colour,
           int justification)
{
    const juce::SharedResourcePointer<LaidLines> laid;
    const auto& line = laid->get (s, size * 1.21f);
    const auto w = line.width;
    // With x 100 and a width of 30 the line starts at 85 when centred, at 70 when it ends at x and
    // at 100 when it starts there.
    const auto left = justification == 0 ? x - w / 2.0f : (justification > 0 ? x - w : x);

    g.setColour (colour);
    g.setFont (line.font); // the glyphs' own, so that drawing them saves no state to change it
    line.glyphs.draw (g, juce::AffineTransform::translation (left, baselineY));
}

Place readingPlace (juce::Point<float> knobCentre, bool big)
{
    if (big)
        return { knobCentre.x + 76.0f, knobCentre.y + 16.0f, -1 };
    return { knobCentre.x - 51.0f, knobCentre.y + 16.0f, 1 };
}
} // namespace txpanel
