/*
 * Draws and measures popup menus for JUCE, which first asks for each row's ideal size and later
 * calls the drawing methods with the areas it has laid out. The two halves share the constants
 * below and one menu font, so a width measured for a text is the width it needs when drawn.
 * Changing an inset, a reserve or the font on one side only would cut texts short or leave gaps.
 * The object holds no state of its own beyond the colours set in the constructor.
 */
#include "LookAndFeel.h"
#include "JuceCompat.h"
#include "Theme.h"

#include <cmath>

namespace txui
{
namespace
{
constexpr int rowHeight = 28;
constexpr int headerHeight = 26;
constexpr int separatorHeight = 9;
constexpr int separatorWidth = 50;
constexpr int minTextWidth = 112;
constexpr int rowPadding = 30;     // the narrowest row is the minimum text width plus this
constexpr int textInset = 14;      // where an item's text starts
// Ticks and chevrons are drawn within the last 24 pixels of a row, so a reserve below that would
// let text run into them.
constexpr int markReserve = 30;    // room kept right of the text of a ticked or sub-menu item
constexpr float cornerSize = 7.0f; // menu panel
const juce::Colour tickColour { 0xff3a3a3c };
const juce::Colour chevronColour { 0xff8e8e93 };

// JUCE asks for an item's width by its text alone, without saying whether the item is ticked or
// opens a sub-menu, so every row makes room for the inset and the mark's reserve: a ticked item's
// text then never ends in an ellipsis. Short texts keep the narrowest row.
int idealItemWidth (juce::Font font, const juce::String& text)
{
    // Rounded up, because a row even a fraction of a pixel too narrow would end the text in an
    // ellipsis.
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    // A 100-pixel text gives 100 + 14 + 30 = 144; texts up to 98 pixels stay at the minimum of
    // 142.
    return juce::jmax (textWidth + textInset + markReserve, minTextWidth + rowPadding);
}

int idealHeaderWidth (juce::Font font, const juce::String& text)
{
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    // The minimum applies before the padding, so the narrowest header is 142 pixels, the same as
    // the narrowest item; a 120-pixel title gives 150.
    return juce::jmax (textWidth, minTextWidth) + rowPadding;
}

// Joins the points into one open line with rounded ends. The list must hold at least one point, as
// the first is read unconditionally.
void strokeMark (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, juce::Colour colour, float thickness)
{
    juce::Path path;
    auto point = points.begin();
    path.startNewSubPath (*point);
    while (++point != points.end())
        path.lineTo (*point);

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

LookAndFeel::LookAndFeel()
{
    // A transparent menu background makes JUCE create the menu windows non-opaque, so only the
    // rounded panel drawn below shows.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    // The drawing methods below take their colours from menuLook directly, so changing these IDs
    // alone does not recolour rows or headers.
    setColour (juce::PopupMenu::textColourId, menuLook::text);
    setColour (juce::PopupMenu::headerTextColourId, menuLook::header);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, menuLook::hover);
    setColour (juce::PopupMenu::highlightedTextColourId, menuLook::text);
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                      const juce::PopupMenu::Options&)
{
    // The half-pixel inset centres the one-pixel outline on the window's edge pixels: at width 100
    // it runs from 0.5 to 99.5 and its stroke fills 0 to 100 without being clipped.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    g.setColour (menuLook::face);
    g.fillRoundedRectangle (r, cornerSize);
    g.setColour (menuLook::border);
    g.drawRoundedRectangle (r, cornerSize, 1.0f);
}

void LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                                const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    const auto x = (float) area.getX();
    const auto y = (float) area.getY();
    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();
    const auto cy = (float) (area.getY() + area.getHeight() / 2);

    if (item.isSeparator)
    {
        g.setColour (menuLook::line);
        g.fillRect (juce::Rectangle<float> (x + 10.0f, cy - 0.5f, juce::jmax (w - 20.0f, 0.0f), 1.0f));
        return;
    }

    // A disabled row gets no highlight even when JUCE reports it as highlighted.
    if (isHighlighted && item.isEnabled)
    {
        g.setColour (menuLook::hover);
        g.fillRoundedRectangle ({ x + 4.0f, y + 2.0f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f) }, 4.0f);
    }

    const bool hasSubMenu = item.subMenu != nullptr;
    const auto reserve = (item.isTicked || hasSubMenu) ? (float) markReserve : 12.0f;
    // In a 144-pixel row a marked item keeps 144 - 14 - 30 = 100 pixels, exactly the text that row
    // was measured for; an unmarked one has 118.
    const auto textWidth = juce::jmax (juce::jmax (w - (float) textInset, 0.0f) - reserve, 0.0f);
    g.setFont (getPopupMenuFont());
    g.setColour (item.isEnabled ? menuLook::text : menuLook::header);
    g.drawText (item.text, juce::Rectangle<float> (x + (float) textInset, y, textWidth, h), juce::Justification::centredLeft, true);

    // Both marks are laid out in a box about 10 pixels square, centred on the row's height, with
    // its left edge 24 pixels from the right end.
    const auto px = x + w - 24.0f;
    const auto py = cy - 5.0f;

    if (item.isTicked)
        strokeMark (g, { { px + 0.5f, py + 5.4f }, { px + 3.8f, py + 8.6f }, { px + 9.7f, py + 1.4f } }, tickColour, 1.6f);

    if (hasSubMenu)
        strokeMark (g, { { px + 3.2f, py + 1.5f }, { px + 7.2f, py + 5.0f }, { px + 3.2f, py + 8.5f } }, chevronColour, 1.5f);
}

void LookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                         const juce::String& sectionName,
                                                         const juce::PopupMenu::Options&)
{
    g.setFont (getPopupMenuFont());
    g.setColour (menuLook::header);
    // Text starts 10 pixels in and loses 18 in all, less than the 30 added when measuring, so a
    // title fits at its ideal width.
    g.drawText (sectionName,
                juce::Rectangle<float> ((float) area.getX() + 10.0f, (float) area.getY(),
                                        (float) juce::jmax (area.getWidth() - 18, 0), (float) area.getHeight()),
                juce::Justification::centredLeft, true);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return compat::fontNamed (juce::Font::getDefaultSansSerifFontName(), 17.0f, juce::Font::plain);
}

void LookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&)
{
    // Every row is 28 pixels high, whatever standard item height the menu asks for.
    if (isSeparator)
    {
        // Narrower than any text row, so a separator never decides how wide a menu with items
        // becomes.
        idealWidth = separatorWidth;
        idealHeight = separatorHeight;
        return;
    }

    idealWidth = idealItemWidth (getPopupMenuFont(), text);
    idealHeight = rowHeight;
}

void LookAndFeel::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int,
                                                                 int& idealWidth, int& idealHeight,
                                                                 const juce::PopupMenu::Options&)
{
    idealWidth = idealHeaderWidth (getPopupMenuFont(), text);
    idealHeight = headerHeight;
}

int LookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 4;
}
} // namespace txui
