#include "OpaqueBlit.h"

#include <cmath>
#include <cstring>

#if JUCE_INTEL && ! JUCE_MAC
#include <emmintrin.h>
#endif

namespace
{
using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

// The renderer keeps its current state in a protected member; a pointer to that member, formed
// through a class derived from it, reads it without touching anything else of the renderer.
struct StateOf : juce::LowLevelGraphicsSoftwareRenderer
{
    static State& of (juce::LowLevelGraphicsSoftwareRenderer& r) { return *(r.*(&StateOf::stack)); }
};

// The translation of t in whole device pixels, as JUCE's image drawing takes it when it draws
// without resampling; false where JUCE would resample. Rounded to JUCE's 256ths of a pixel, so a
// placement worked out through a scale and its inverse, a rounding error short of a whole pixel,
// counts as whole.
bool wholePixels (const juce::AffineTransform& t, juce::Point<int>& at) noexcept
{
    constexpr float tolerance = 0.002f;
    if (std::abs (t.mat01) >= tolerance || std::abs (t.mat10) >= tolerance || std::abs (t.mat00 - 1.0f) >= tolerance
        || std::abs (t.mat11 - 1.0f) >= tolerance)
        return false;
    const auto tx = (int) std::lround (t.getTranslationX() * 256.0f), ty = (int) std::lround (t.getTranslationY() * 256.0f);
    if (((tx | ty) & 224) != 0)
        return false;
    at = { (tx + 128) >> 8, (ty + 128) >> 8 };
    return true;
}

// One row of opaque pixels into JUCE's ARGB layout: each pixel's three bytes with an alpha of 255.
void rgbToArgb (const juce::uint8* from, juce::uint8* to, int n) noexcept
{
    int i = 0;
#if JUCE_INTEL && ! JUCE_MAC
    // Here both layouts keep blue, green and red in that order, so four pixels are the twelve bytes
    // of one load, spread over four lanes. A load reads four bytes past those twelve, so at least
    // the row's last two pixels go through the plain loop.
    const auto alpha = _mm_set1_epi32 ((int) 0xff000000u);
    for (; i + 6 <= n; i += 4, from += 12, to += 16)
    {
        const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from));
        const auto first = _mm_unpacklo_epi32 (v, _mm_srli_si128 (v, 3));
        const auto second = _mm_unpacklo_epi32 (_mm_srli_si128 (v, 6), _mm_srli_si128 (v, 9));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), _mm_or_si128 (_mm_unpacklo_epi64 (first, second), alpha));
    }
#endif
    for (; i < n; ++i, from += 3, to += 4)
        reinterpret_cast<juce::PixelARGB*> (to)->set (*reinterpret_cast<const juce::PixelRGB*> (from));
}
} // namespace

namespace txpanel
{
bool copyOpaque (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || picture.getFormat() != juce::Image::RGB)
        return false;
    auto& state = StateOf::of (*renderer);
    if (state.clip == nullptr)
        return true; // nothing of the target is left to draw on
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    juce::Point<int> at;
    if (clip == nullptr || state.fillType.colour.getAlpha() != 255 || ! wholePixels (state.transform.getTransformWith (placement), at))
        return false;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const auto format = state.image.getFormat();
    if (source.pixelStride != 3 || (format != juce::Image::RGB && format != juce::Image::ARGB))
        return false;
    const juce::Image::BitmapData target (state.image, juce::Image::BitmapData::readWrite);
    if (target.pixelStride != (format == juce::Image::RGB ? 3 : 4))
        return false;

    const auto area = juce::Rectangle<int> (at.x, at.y, source.width, source.height).getIntersection ({ target.width, target.height });
    for (auto r : clip->clip)
    {
        r = r.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            const auto* from = source.getPixelPointer (r.getX() - at.x, y - at.y);
            auto* to = target.getPixelPointer (r.getX(), y);
            if (format == juce::Image::RGB)
                std::memcpy (to, from, (size_t) r.getWidth() * 3);
            else
                rgbToArgb (from, to, r.getWidth());
        }
    }
    return true;
}

std::optional<juce::AffineTransform> deviceTransform (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return std::nullopt;
    return StateOf::of (*renderer).transform.getTransform();
}
} // namespace txpanel
