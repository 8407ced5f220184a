/*
 * Calls the popup-menu methods of txui::LookAndFeel directly, without opening a menu on the
 * screen. Sizes are compared as numbers; backgrounds, rows and headers are painted into
 * transparent images, whose pixels are then searched for ink or compared with the menuLook
 * colours. The expected positions are worked out from the row's own geometry: text 14 pixels in, a
 * mark 24 pixels before the right edge, and a middle line at half the height. A changed inset or
 * reserve in the look therefore has to be followed through several tests.
 */
#include "editor/ui/JuceCompat.h"
#include "editor/ui/LookAndFeel.h"
#include "editor/ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

// The popup-menu look drawn into images and measured: sizes, colours, marks. Text widths come from
// JUCE 7's one font-metrics model, so they are compared with a tolerance, never pixel for pixel.
namespace
{
// GoogleTest builds this fixture anew for each test, so a look changed by one test cannot affect
// the next.
class MenuLook : public ::testing::Test
{
protected:
    // Declared first, so that JUCE is running before the look and its fonts are made and is shut
    // down after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    txui::LookAndFeel look;
    const juce::PopupMenu::Options options;

    // Paints into an image cleared to full transparency, so that alpha 0 afterwards means that
    // nothing was drawn at that pixel.
    juce::Image draw (int w, int h, std::function<void (juce::Graphics&)> paint)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    // The default 200 by 28 uses the row height that RowSizes expects, which puts the middle of
    // the row at y 14.
    juce::Image drawItem (const juce::PopupMenu::Item& item, bool highlighted, int w = 200, int h = 28)
    {
        return draw (w, h, [&] (juce::Graphics& g) { look.drawPopupMenuItemWithOptions (g, { 0, 0, w, h }, highlighted, item, options); });
    }

    static juce::PopupMenu::Item item (const juce::String& text, bool enabled = true, bool ticked = false)
    {
        juce::PopupMenu::Item i (text);
        // JUCE keeps the id 0 for "nothing chosen", so an item that can be chosen needs another
        // one.
        i.itemID = 1;
        i.isEnabled = enabled;
        i.isTicked = ticked;
        return i;
    }

    // The rightmost column that holds any ink, or -1.
    static int rightmostInk (const juce::Image& image, int fromX, int toX)
    {
        // toX itself is not searched. Going from right to left, the first hit is the answer, and
        // alpha up to 8 is passed over as the faint fringe of an anti-aliased edge.
        for (int x = toX - 1; x >= fromX; --x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 8)
                    return x;
        return -1;
    }

    // True when every clearly inked pixel of the area has the given colour (anti-aliasing only
    // changes alpha when drawing onto transparency).
    static bool inkIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int& inked)
    {
        // An area without ink also returns true, so callers must check this count as well. After a
        // mismatch it holds just the pixels met so far. Fainter pixels are skipped because JUCE
        // stores this image premultiplied, and a colour recovered from a low alpha is coarse.
        inked = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 128)
                {
                    ++inked;
                    if (std::abs (p.getRed() - colour.getRed()) > 3 || std::abs (p.getGreen() - colour.getGreen()) > 3
                        || std::abs (p.getBlue() - colour.getBlue()) > 3)
                        return false;
                }
        return true;
    }

    // Within a few levels per channel: edges are anti-aliased.
    static void expectColour (juce::Colour actual, juce::Colour expected, const char* what)
    {
        // The channels are bytes, but the subtraction is done in int, so 0x3a - 0x3c gives -2 and
        // abs makes it 2, within the limit of 3.
        const bool near = std::abs (actual.getAlpha() - expected.getAlpha()) <= 3 && std::abs (actual.getRed() - expected.getRed()) <= 3
                       && std::abs (actual.getGreen() - expected.getGreen()) <= 3 && std::abs (actual.getBlue() - expected.getBlue()) <= 3;
        EXPECT_TRUE (near) << what << ": 0x" << actual.toString() << " not 0x" << expected.toString();
    }
};

TEST_F (MenuLook, ColourSettingsMakeTheMenuWindowNonOpaque)
{
    // JUCE makes a menu's window opaque when this colour is opaque, and then the corners outside
    // the rounded panel could not show what lies behind them.
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0x00000000u);
    EXPECT_FALSE (look.findColour (juce::PopupMenu::backgroundColourId).isOpaque());
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (look.findColour (juce::PopupMenu::headerTextColourId).getARGB(), 0xff9f9f9fu);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xfff0f0f0u);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (options), 4);
}

TEST_F (MenuLook, PopupFontIsTheSansSerifAt17)
{
    // Several tests below measure their texts in this font to work out expected widths, so a
    // change here moves those expectations along with the look.
    const auto font = look.getPopupMenuFont();
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
    EXPECT_FALSE (font.isBold());
    EXPECT_FALSE (font.isItalic());
}

TEST_F (MenuLook, RowSizes)
{
    const auto longText = juce::String ("Interface size and a good deal more text");
    const auto longWidth = look.getPopupMenuFont().getStringWidthFloat (longText);
    // Stops the test if the font lays the text out so narrow that the minimum width could apply,
    // as longWidth + 44 would then be the wrong expectation.
    ASSERT_GT (longWidth, 112.0f) << "the long row must be wider than the minimum text width";

    struct Row
    {
        const char* name;
        juce::String text;
        bool separator;
        int standardHeight;
        int height;
        float width; // expected ideal width
        // The look answers in whole pixels while a measured text has a fractional width: for 300.4
        // + 44 = 344.4 both 344 and 345 pass, but 346 does not. The fixed widths have to match
        // exactly.
        float tolerance;
    };

    const Row rows[] = {
        { "one letter: the minimum text width", "A", false, 0, 28, 142.0f, 0.0f },
        { "empty text", "", false, 0, 28, 142.0f, 0.0f },
        { "a standard item height is ignored", "A", false, 40, 28, 142.0f, 0.0f },
        { "a long text widens the row by its own width", longText, false, 0, 28, longWidth + 44.0f, 1.0f },
        { "separator", "", true, 0, 9, 50.0f, 0.0f },
        { "separator with a standard height", "", true, 40, 9, 50.0f, 0.0f },
    };

    for (const auto& r : rows)
    {
        // Starting from -1, a size that the look fails to set cannot pass for a right answer left
        // over from the row before.
        int w = -1, h = -1;
        look.getIdealPopupMenuItemSizeWithOptions (r.text, r.separator, r.standardHeight, w, h, options);
        EXPECT_EQ (h, r.height) << r.name;
        EXPECT_NEAR ((float) w, r.width, r.tolerance) << r.name;
    }
}

TEST_F (MenuLook, SectionHeaderSize)
{
    int w = -1, h = -1;
    look.getIdealPopupMenuSectionHeaderSizeWithOptions ("Size", 0, w, h, options);
    EXPECT_EQ (h, 26);
    EXPECT_EQ (w, 142);

    look.getIdealPopupMenuSectionHeaderSizeWithOptions ("Size", 40, w, h, options);
    EXPECT_EQ (h, 26) << "a standard item height is ignored";
}

TEST_F (MenuLook, SectionHeaderItemTakesItsSizeFromTheLook)
{
    juce::PopupMenu menu;
    txui::compat::addSectionHeader (menu, "Interface size");

    juce::PopupMenu::MenuItemIterator it (menu);
    // The iterator stands before the first item until next() succeeds, so getItem() must not be
    // reached if the menu came out empty.
    ASSERT_TRUE (it.next());
    auto& header = it.getItem();
    EXPECT_FALSE (header.isEnabled) << "a header is never highlighted or chosen";
    EXPECT_FALSE (header.isSectionHeader) << "JUCE 7 would size a built-in header itself";
    EXPECT_NE (header.itemID, 0);
    // The component is dereferenced below, so a missing one has to end the test here.
    ASSERT_NE (header.customComponent, nullptr);

    // Inside a menu window the item inherits the window's look-and-feel.
    juce::Component window;
    window.setLookAndFeel (&look);
    window.addAndMakeVisible (*header.customComponent);
    int w = -1, h = -1;
    header.customComponent->getIdealSize (w, h);
    EXPECT_EQ (h, 26);
    // The expected width is asked of the look itself, so this checks that the component passes the
    // question on to the look it inherits, whatever the font's metrics are.
    int expectedWidth = 0, ignored = 0;
    look.getIdealPopupMenuSectionHeaderSizeWithOptions ("Interface size", 0, expectedWidth, ignored, options);
    EXPECT_EQ (w, expectedWidth);
    // The item owns the header through a reference-counted pointer and the window is merely its
    // parent for now, so the two are parted before the window goes out of scope.
    window.removeChildComponent (header.customComponent.get());
    window.setLookAndFeel (nullptr);
}

TEST_F (MenuLook, BackgroundIsARoundedPanelOnTransparency)
{
    // The panel fills the whole image, so its border lies in the outermost rows and columns: 0 and
    // 199 across, 0 and 99 down.
    const auto image = draw (200, 100, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 200, 100, options); });

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "top-left corner outside the rounding";
    EXPECT_EQ (image.getPixelAt (199, 0).getAlpha(), 0) << "top-right corner";
    EXPECT_EQ (image.getPixelAt (0, 99).getAlpha(), 0) << "bottom-left corner";
    EXPECT_EQ (image.getPixelAt (199, 99).getAlpha(), 0) << "bottom-right corner";
    expectColour (image.getPixelAt (100, 50), txui::menuLook::face, "inside");
    expectColour (image.getPixelAt (100, 0), txui::menuLook::border, "top edge");
    expectColour (image.getPixelAt (0, 50), txui::menuLook::border, "left edge");
    expectColour (image.getPixelAt (199, 50), txui::menuLook::border, "right edge");
    expectColour (image.getPixelAt (100, 99), txui::menuLook::border, "bottom edge");
    // The centre of this pixel, 4.5, 4.5, is 4.24 from the corner circle's centre at 7.5, 7.5.
    // That is 2.76 inside the radius of 7 and so clear of the border's stroke.
    expectColour (image.getPixelAt (4, 4), txui::menuLook::face, "inside the corner-7 rounding");
}

TEST_F (MenuLook, CornersRoundedBySevenAndHeadersAsWideAsTheirText)
{
    // In the top-left corner the panel's edge (half a pixel in) rounds on a circle of radius 7
    // about (7.5, 7.5), stroked one pixel wide. Pixels whose centre lies more than the stroke's
    // half width plus half a pixel diagonal beyond that edge stay clear, those as far inside it
    // are the face; the ones in between are anti-aliased.
    const auto image = draw (60, 60, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 60, 60, options); });
    const double radius = 7.0, margin = 0.5 + std::sqrt (0.5);
    // Pixel 7 has its centre at 7.5, level with the circle's centre, so 8 by 8 pixels take in the
    // whole rounded part of the corner.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Positive outside the edge, negative inside. Pixel 0,0 gives 9.90 - 7 = 2.90, above
            // the margin of 1.21, and must be clear; pixel 4,4 gives -2.76 and must be the face;
            // pixel 2,2 gives 0.07 and is not checked.
            const auto beyondEdge = std::hypot (x + 0.5 - (radius + 0.5), y + 0.5 - (radius + 0.5)) - radius;
            const auto pixel = image.getPixelAt (x, y);
            const auto where = "pixel " + std::to_string (x) + "," + std::to_string (y);
            if (beyondEdge > margin)
                EXPECT_EQ (pixel.getAlpha(), 0) << where << " outside the rounding";
            else if (beyondEdge < -margin && x > 1 && y > 1)
                expectColour (pixel, txui::menuLook::face, (where + " inside the rounding").c_str());
        }

    // A header's width: its text's, at least 112, plus 30.
    for (const juce::String text : { "Size", "A section header with a long title" })
    {
        int w = -1, h = -1;
        look.getIdealPopupMenuSectionHeaderSizeWithOptions (text, 0, w, h, options);
        // Holds the look to rounding up: a text 200.3 wide must give 201 + 30 = 231, where
        // rounding down would give 230 and cut into the text's room.
        const auto textWidth = (int) std::ceil (look.getPopupMenuFont().getStringWidthFloat (text));
        EXPECT_EQ (w, std::max (textWidth, 112) + 30) << text;
    }
}

TEST_F (MenuLook, HighlightOnlyForEnabledItems)
{
    struct Row
    {
        const char* name;
        bool enabled, highlighted, expectHighlight;
    };
    const Row rows[] = {
        { "enabled and highlighted", true, true, true },
        { "enabled, not highlighted", true, false, false },
        { "disabled under the mouse", false, true, false },
        { "disabled", false, false, false },
    };

    for (const auto& r : rows)
    {
        // The empty text leaves the highlight as the one thing that can put ink in the middle of
        // the row.
        const auto image = drawItem (item ("", r.enabled), r.highlighted);
        const auto inside = image.getPixelAt (100, 14);
        if (r.expectHighlight)
            expectColour (inside, txui::menuLook::hover, r.name);
        else
            EXPECT_EQ (inside.getAlpha(), 0) << r.name;

        // Column 2 lies within the 4 pixels left free at the side and row 0 within the 2 left free
        // at the top, so a fill that reached the row's edges would fail here.
        EXPECT_EQ (image.getPixelAt (2, 14).getAlpha(), 0) << r.name << ": 4 pixels of inset";
        EXPECT_EQ (image.getPixelAt (100, 0).getAlpha(), 0) << r.name << ": 2 pixels of inset";
    }
}

TEST_F (MenuLook, TextColourFollowsTheEnabledState)
{
    int inked = 0;
    // Drawn without the highlight, so that the ink found is the text's alone.
    const auto enabled = drawItem (item ("Reset to default"), false);
    EXPECT_TRUE (inkIs (enabled, { 14, 0, 150, 28 }, txui::menuLook::text, inked));
    EXPECT_GT (inked, 20);

    const auto disabled = drawItem (item ("Reset to default", false), false);
    EXPECT_TRUE (inkIs (disabled, { 14, 0, 150, 28 }, txui::menuLook::header, inked));
    EXPECT_GT (inked, 20);

    EXPECT_EQ (rightmostInk (enabled, 0, 12), -1) << "text starts 14 pixels in (give or take the glyph's anti-aliased edge)";
}

TEST_F (MenuLook, LongTextEndsBeforeTheReserve)
{
    const auto longText = juce::String ("A text much too long for the menu row it has to live in");

    // Without a mark 12 pixels stay clear on the right of the text area, which starts 14 in.
    const auto plain = drawItem (item (longText), false);
    const auto right = rightmostInk (plain, 0, 200);
    EXPECT_GT (right, 150) << "the text runs up to the reserve";
    // The reserve begins at column 188, so the last ink may be in column 187 at most.
    EXPECT_LT (right, 200 - 12);

    // With a tick the reserve is 30 pixels; the tick itself sits in it.
    const auto ticked = drawItem (item (longText, true, true), false);
    // Columns 170 to 174 are searched: the text's area ends at 170 and the mark's origin is at 200
    // - 24 = 176.
    EXPECT_EQ (rightmostInk (ticked, 200 - 30, 200 - 25), -1) << "nothing between the text's end and the tick";
    // The text has 18 pixels less room than in the row without a mark, hence the lower bound of
    // 140 in place of 150.
    EXPECT_GT (rightmostInk (ticked, 0, 200 - 30), 140);
}

TEST_F (MenuLook, TickedAndSubMenuItemsShowTheirWholeTextAtTheirIdealWidth)
{
    // JUCE gives every row of a menu its ideal width. The texts of the panel's disc menu and a
    // long sub-menu entry, each drawn at that width, look exactly as they do in a much wider row:
    // no ellipsis takes their end.
    juce::PopupMenu::Item sub = item ("Interface size and everything else about it");
    sub.subMenu = std::make_unique<juce::PopupMenu>();
    const juce::PopupMenu::Item rows[] { item ("Sound bends the reflections", true, true),
                                         item ("Wavefold spins the disc", true, true), sub, item ("A", true, true) };
    for (const auto& row : rows)
    {
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSizeWithOptions (row.text, false, 0, w, h, options);
        const auto atIdeal = drawItem (row, false, w);
        const auto wide = drawItem (row, false, w + 200);
        // Text start, measured width rounded up, and 2 pixels for the last glyph's soft edge. A
        // text 200 wide has an ideal row of 244, ends by 216 and leaves 4 pixels before the mark
        // at 220.
        const auto textEnd = 14 + (int) std::ceil (look.getPopupMenuFont().getStringWidthFloat (row.text)) + 2;
        // The mark moves with the row's right edge, so if it reached into the compared columns it
        // would count as a difference even with the text intact.
        ASSERT_LT (textEnd, w - 24) << row.text << ": the text ends before the mark";
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < textEnd; ++x)
                differing += atIdeal.getPixelAt (x, y) != wide.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << row.text;
        // Two blank rows would also compare as equal, so ink is required within the last stretch
        // before the text's end.
        EXPECT_GT (rightmostInk (atIdeal, 0, w - 24), textEnd - 14) << row.text << ": the text is drawn";
    }
}

TEST_F (MenuLook, TickAndChevronAreDrawnPaths)
{
    // Mark origin: px = x + w - 24, py = cy - 5 with cy = 14.
    const float px = 200 - 24, py = 14 - 5;

    const auto ticked = drawItem (item ("", true, true), false);
    // The point 179.8, 17.6 falls in pixel 179, 17; the pixel read is the one above it, 179, 16.
    const auto corner = ticked.getPixelAt ((int) (px + 3.8f), (int) (py + 8.6f) - 1);
    EXPECT_GT (corner.getAlpha(), 100) << "the tick's lower corner";
    EXPECT_NEAR (corner.getRed(), 0x3a, 3);
    EXPECT_NEAR (corner.getBlue(), 0x3c, 3);
    EXPECT_EQ (ticked.getPixelAt ((int) (px + 9.0f), (int) (py + 8.0f)).getAlpha(), 0) << "under the tick's long stroke";

    juce::PopupMenu sub;
    sub.addItem (1, "Inner");
    auto withSub = item ("");
    // The item owns its sub-menu, so it is given a copy of the local one.
    withSub.subMenu = std::make_unique<juce::PopupMenu> (sub);
    const auto chevron = drawItem (withSub, false);
    // This is pixel 182, 14 on the row's middle line. The pixel checked last, 177, 14, lies five
    // columns to its left on the same line, where a solid triangle would leave ink too.
    const auto tip = chevron.getPixelAt ((int) (px + 6.8f), (int) (py + 5.0f));
    EXPECT_GT (tip.getAlpha(), 100) << "the chevron's tip";
    EXPECT_NEAR (tip.getRed(), 0x8e, 3);
    EXPECT_NEAR (tip.getBlue(), 0x93, 3);
    EXPECT_EQ (chevron.getPixelAt ((int) (px + 1.0f), (int) (py + 5.0f)).getAlpha(), 0) << "the chevron is open on the left";
}

TEST_F (MenuLook, SeparatorIsAOnePixelLineInsetTenPixels)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    // The highlight is asked for here: if a separator took it, the fill would add to the column's
    // alpha and push the sum below far past 255.
    const auto image = drawItem (separator, true, 200, 9);

    // cy = 4: the line covers y 3.5 to 4.5, half of rows 3 and 4 each.
    int lineAlpha = 0;
    // Adding up the column measures the line's thickness however it falls between the rows: two
    // half-covered rows give about 128 + 127 = 255, as one full row would.
    for (int y = 0; y < 9; ++y)
        lineAlpha += image.getPixelAt (100, y).getAlpha();
    EXPECT_NEAR (lineAlpha, 255, 4) << "one pixel of coverage in all";
    EXPECT_EQ (image.getPixelAt (100, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 7).getAlpha(), 0);
    EXPECT_EQ (rightmostInk (image, 0, 10), -1) << "10 pixels clear on the left";
    EXPECT_EQ (rightmostInk (image, 190, 200), -1) << "10 pixels clear on the right";
    // The pixel is half covered, so its alpha is set to opaque before its colour is compared with
    // the line's.
    EXPECT_EQ (image.getPixelAt (100, 4).withAlpha ((juce::uint8) 255).getARGB(), txui::menuLook::line.getARGB());
    // The split between the two rows may lean, anywhere from 96 to 160 each, while the sum above
    // is held to within 4 of 255.
    EXPECT_NEAR (image.getPixelAt (100, 3).getAlpha(), 128, 32);
    EXPECT_NEAR (image.getPixelAt (100, 4).getAlpha(), 128, 32);
}

TEST_F (MenuLook, SectionHeaderTextInHeaderGrey)
{
    const auto image = draw (200, 26, [&] (juce::Graphics& g) { look.drawPopupMenuSectionHeaderWithOptions (g, { 0, 0, 200, 26 }, "Interface size", options); });
    int inked = 0;
    // The area is the whole header, so a clearly visible fill or rule in another colour would fail
    // the check as well as wrongly coloured text.
    EXPECT_TRUE (inkIs (image, { 0, 0, 200, 26 }, txui::menuLook::header, inked));
    EXPECT_GT (inked, 20);
    EXPECT_EQ (rightmostInk (image, 0, 10), -1) << "the name starts 10 pixels in";
}
} // namespace
