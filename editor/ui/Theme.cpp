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

juce::Font uiFont (float height)
{
    // Parsed once per process and shared by every font made from it; kept until the process ends.
    static const juce::Typeface::Ptr typeface =
        compat::typefaceFromMemory (BinaryData::uifont_ttf, (size_t) BinaryData::uifont_ttfSize);
    return uiFontFrom (typeface, height);
}
} // namespace txui
