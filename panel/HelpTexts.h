#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The panel's help texts and the menu item that shows them as a short paragraph. */
namespace txlearn
{
/** One help line: an optional title shown before the text with a dash between them. */
struct Line
{
    juce::String title;
    juce::String text;
};

/** The help text of a knob or the fader, by FunView::Id (0 = fader, 1..7 = the knobs); empty
    outside 0..7. */
juce::String controlHelp (int id);

/** Titles and lines of the switch menus, which have no parameter to reset. */
inline constexpr const char* bypassTitle = "Bypass";
inline constexpr const char* modeTitle = "Unipolar / Bipolar";
inline constexpr const char* softClipTitle = "Soft clip";
inline constexpr const char* phaseTitle = "Linear phase / Low latency";
std::vector<Line> bypassLines();
std::vector<Line> modeLines();
std::vector<Line> softClipLines();
std::vector<Line> phaseLines();

/** A popup-menu item showing help lines as one wrapped paragraph: titles dark, texts grey.
    Clicking it chooses nothing and leaves the menu open. */
class LearnMoreItem : public juce::PopupMenu::CustomComponent
{
public:
    /** laf gives the menu font; the paragraph uses it at 0.88 of its height. */
    LearnMoreItem (std::vector<Line> lines, juce::LookAndFeel& laf);
    ~LearnMoreItem() override;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& width, int& height) override;

    static constexpr float textWidth = 236.0f;

    const juce::Colour titleColour { 0xff1e1e1e };
    const juce::Colour textColour { 0xff5c5c5c };
    const std::vector<Line> lines;
    const juce::Font font;
    juce::TextLayout layout;
};
} // namespace txlearn
