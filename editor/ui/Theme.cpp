#include "Theme.h"
#include "JuceCompat.h"

#include <BinaryData.h>

namespace txui
{
namespace
{
constexpr juce::uint32 themeBg = 0xfff0f1f3;
constexpr juce::uint32 themeInk = 0xff18181a;
} // namespace

juce::Colour bg { themeBg };
juce::Colour ink { themeInk };
int themeVersion = 0;

void applyTheme()
{
    if (themeVersion > 0)
        return;

    bg = juce::Colour (themeBg);
    ink = juce::Colour (themeInk);
    ++themeVersion;
}

juce::Font uiFontFrom (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface != nullptr)
        return compat::fontWithTypeface (typeface, height);
    return compat::fontNamed ("Inter", height, juce::Font::bold);
}

namespace
{
// Holds the parsed UI typeface until JUCE shuts down. A typeface caches the outlines of the glyphs
// it has drawn; held by a plain static it would outlive JUCE's leak detector and be reported as
// leaked when the process (or the host unloading the plug-in) ends.
struct UiTypeface : juce::DeletedAtShutdown
{
    UiTypeface() : typeface (compat::typefaceFromMemory (BinaryData::uifont_ttf, (size_t) BinaryData::uifont_ttfSize)) {}
    ~UiTypeface() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr typeface;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (UiTypeface)
};

JUCE_IMPLEMENT_SINGLETON (UiTypeface)
} // namespace

juce::Font uiFont (float height)
{
    // Parsed once and shared by every font made from it, until JUCE shuts down.
    return uiFontFrom (UiTypeface::getInstance()->typeface, height);
}
} // namespace txui
