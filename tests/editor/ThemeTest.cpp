/*
 * Checks the editor's look: colours as exact ARGB values, and the embedded fonts by typeface name,
 * height and identity. The colours and the theme version are process-wide state, so the
 * expectations must hold whether or not an earlier test has applied the theme. Tests that make
 * fonts or typefaces first create a JUCE initialiser, which keeps JUCE's GUI side alive until the
 * test ends. A table of good and bad byte blocks covers loading a typeface from memory.
 */
#include "editor/PluginEditor.h"
#include "editor/ui/JuceCompat.h"
#include "editor/ui/Theme.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST (Theme, ColoursHoldTheirThemeValues)
{
    // Initialised at load; applying the theme writes the same values again.
    EXPECT_EQ (txui::bg.getARGB(), 0xfff0f1f3u);
    EXPECT_EQ (txui::ink.getARGB(), 0xff18181au);

    EXPECT_EQ (txui::menuLook::face.getARGB(), 0xfff9f9f9u);
    EXPECT_EQ (txui::menuLook::border.getARGB(), 0xffe5e5e5u);
    EXPECT_EQ (txui::menuLook::hover.getARGB(), 0xfff0f0f0u);
    EXPECT_EQ (txui::menuLook::text.getARGB(), 0xff000000u);
    EXPECT_EQ (txui::menuLook::header.getARGB(), 0xff9f9f9fu);
    EXPECT_EQ (txui::menuLook::line.getARGB(), 0xffd7d7d7u);
}

TEST (Theme, AppliedOncePerProcess)
{
    txui::applyTheme();
    // Read after the first call, because another test in the same process may have applied the
    // theme before. The later calls are compared with this reading and not with a fixed number.
    const auto version = txui::themeVersion;
    EXPECT_GE (version, 1);
    txui::applyTheme();
    txui::applyTheme();
    EXPECT_EQ (txui::themeVersion, version) << "a second application changes nothing";
    EXPECT_EQ (txui::bg.getARGB(), 0xfff0f1f3u);
    EXPECT_EQ (txui::ink.getARGB(), 0xff18181au);
}

TEST (Theme, UiFontIsTheEmbeddedInterDisplay)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The fractional height would expose rounding to whole numbers.
    for (const auto height : { 9.0f, 14.0f, 31.5f })
    {
        const auto font = txui::uiFont (height);
        EXPECT_FLOAT_EQ (font.getHeight(), height) << "the height passes through";
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter Display");
        EXPECT_GT (font.getStringWidthFloat ("Tornelix"), 0.0f);
    }

    EXPECT_EQ (txui::uiFont (12.0f).getTypefacePtr(), txui::uiFont (20.0f).getTypefacePtr())
        << "one typeface for the whole process";
}

TEST (Theme, UiFontFallsBackToBoldInter)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // A null typeface selects the fallback. The name checked below is the one the font asks for,
    // so the test does not need Inter to be installed.
    const auto font = txui::uiFontFrom (nullptr, 13.0f);
    EXPECT_EQ (font.getTypefaceName(), "Inter");
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
}

TEST (Theme, OnlyFontBytesBecomeATypeface)
{
    juce::ScopedJuceInitialiser_GUI gui;

    const std::vector<unsigned char> zeros (512, 0);
    const char text[] = "<PROPERTIES><VALUE name=\"uiScale\" val=\"1.25\"/></PROPERTIES>";
    // The right signature with nothing behind it.
    std::vector<unsigned char> emptyTrueType (512, 0);
    // The bytes 00 01 00 00 are the version tag that opens a TrueType file.
    emptyTrueType[1] = 0x01;
    std::vector<unsigned char> emptyOpenType (512, 0);
    emptyOpenType[0] = 'O', emptyOpenType[1] = 'T', emptyOpenType[2] = 'T', emptyOpenType[3] = 'O';
    const auto* png = BinaryData::logo_png;

    struct Row
    {
        const char* name;
        const void* data;
        size_t size;
        bool usable;
    };
    // The "zero bytes" row has a valid pointer, so only its size can cause the refusal. The 8-byte
    // row cuts a real font inside its 12-byte header. The XML row leaves out the string's
    // terminating zero.
    const Row rows[] = {
        { "no data", nullptr, 0, false },
        { "zero bytes", zeros.data(), 0, false },
        { "zeros", zeros.data(), zeros.size(), false },
        { "XML text", text, sizeof (text) - 1, false },
        { "a PNG picture", png, (size_t) BinaryData::logo_pngSize, false },
        { "TrueType signature, no tables", emptyTrueType.data(), emptyTrueType.size(), false },
        { "OpenType signature, no tables", emptyOpenType.data(), emptyOpenType.size(), false },
        { "TrueType signature cut to 8 bytes", BinaryData::uifont_ttf, 8, false },
        { "the UI font", BinaryData::uifont_ttf, (size_t) BinaryData::uifont_ttfSize, true },
        { "the toolbar font", BinaryData::kafont_ttf, (size_t) BinaryData::kafont_ttfSize, true },
    };

    for (const auto& r : rows)
    {
        const auto typeface = txui::compat::typefaceFromMemory (r.data, r.size);
        EXPECT_EQ (typeface != nullptr, r.usable) << r.name;
    }
}

TEST (Theme, BarFontIsTheEmbeddedInterMedium)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto typeface = TornelixAudioProcessorEditor::barFont();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Inter");
    EXPECT_EQ (TornelixAudioProcessorEditor::barFont(), typeface) << "made once, kept";
}
} // namespace
