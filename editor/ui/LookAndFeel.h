#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace txui
{
// The look of every popup menu of the plug-in: a near-white rounded panel with a thin grey outline
// on a transparent window, 28-pixel rows in a 17-pixel sans-serif font, a pale rounded highlight,
// a drawn tick for ticked items and a drawn chevron for sub-menus. The editor owns one and sets it
// on itself; whoever shows a menu hands it the look-and-feel of the component it opens from.
// Section headers are added with txui::compat::addSectionHeader. Everything else is LookAndFeel_V4.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    // A section header's size. JUCE 7 has no such look-and-feel call; the header item of
    // txui::compat::addSectionHeader asks for it.
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardMenuItemHeight,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&);
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace txui
