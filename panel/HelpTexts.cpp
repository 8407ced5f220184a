/*
 * Holds the help wording for the panel's controls and lays it out as a paragraph inside a popup
 * menu. The text functions return a string or a list of optionally titled lines. LearnMoreItem
 * turns such lines into one text layout in its constructor, and sizing and painting both read that
 * finished layout.
 */
#include "panel/HelpTexts.h"

#include <cmath>

namespace txlearn
{
juce::String controlHelp (int id)
{
    // Indexed in the order of FunView::Id, so 0 is amount, 4 is tone and 7 is output; a reordering
    // must change both.
    static const char* const texts[] = {
        "How many folds the wavefold generates.",
        "How much input goes into the compression.",
        "How much the input gets compressed before the wavefold.",
        "Frequencies below the selected value won't be affected by the processing.",
        "Which frequencies get cut.",
        "Add or take out sub frequencies.",
        "How much of the processed sound gets mixed with the original sound.",
        "How much volume goes out of the plugin.",
    };
    if (id < 0 || id >= (int) std::size (texts))
        return {};
    return texts[id];
}

std::vector<Line> bypassLines()
{
    return { { {}, "Unplug the cable to bypass the plugin. Plug it back in to activate it." } };
}

std::vector<Line> modeLines()
{
    return { { "Unipolar", "Wavefold variation A." }, { "Bipolar", "Wavefold variation B." } };
}

std::vector<Line> softClipLines()
{
    return { { {}, "Turns soft clipping on or off." } };
}

std::vector<Line> phaseLines()
{
    return { { "Linear phase", "High-quality EQ (recommended for sound design and rendering)." },
             { "Low latency", "Low-quality, low-latency EQ (not recommended for final rendering)." } };
}

namespace
{
juce::Font paragraphFont (juce::LookAndFeel& laf)
{
    auto f = laf.getPopupMenuFont();
    return f.withHeight (f.getHeight() * 0.88f);
}
} // namespace

// Passing false keeps a click on the paragraph from triggering the item and closing the menu.
LearnMoreItem::LearnMoreItem (std::vector<Line> lineList, juce::LookAndFeel& laf)
    : juce::PopupMenu::CustomComponent (false), lines (std::move (lineList)), font (paragraphFont (laf))
{
    juce::AttributedString text;
    text.setLineSpacing (2.0f);
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The break goes before each line but the first, so the measured height includes no empty
        // last line.
        if (i > 0)
            text.append ("\n", font, textColour);
        if (lines[i].title.isNotEmpty())
            text.append (lines[i].title + juce::String::fromUTF8 (" \xe2\x80\x94 "), font, titleColour);
        text.append (lines[i].text, font, textColour);
    }
    layout.createLayout (text, textWidth);
}

LearnMoreItem::~LearnMoreItem() = default;

void LearnMoreItem::paint (juce::Graphics& g)
{
    layout.draw (g, { 10.0f, 2.0f, textWidth, layout.getHeight() });
}

void LearnMoreItem::getIdealSize (int& width, int& height)
{
    width = 260;
    // Rounded up so the last row is not cut; 40.3 gives 41 + 12 = 53, with the text starting 2
    // below the top.
    height = (int) std::ceil (layout.getHeight()) + 12;
}
} // namespace txlearn
