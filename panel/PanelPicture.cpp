// The panel's picture of itself: kept opaque at the pixels it is shown on, painted again only where
// something changed, and shown with one copy. Over the disc's square it holds the static layer, the
// disc picture and the hub overlay blended by hand, and only the disc's moving ring is blended
// again when the disc's frame changes.
#include "FunView.h"

#include "editor/ui/Theme.h"
#include "engine/dsp/Simd.h"
#include "panel/OpaqueBlit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Copies the areas (pixels of `to`) from `from`, whose top-left lies at `origin` in `to`; both
// of one format.
void copyRows (const juce::Image& from, juce::Point<int> origin, juce::Image& to, const juce::RectangleList<int>& areas)
{
    if (areas.isEmpty())
        return;
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (to, juce::Image::BitmapData::writeOnly);
    jassert (source.pixelFormat == target.pixelFormat);
    for (const auto& r : areas)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (r.getX(), y), source.getPixelPointer (r.getX() - origin.x, y - origin.y),
                         (size_t) (r.getWidth() * source.pixelStride));
}

bool whole (float v) noexcept
{
    return std::abs (v - std::round (v)) < 1.0e-3f;
}

// JUCE's bilinear mix of four premultiplied pixels with weights of 256ths (its render4PixelAverage):
// each byte is (128 * 256 + the weighted sum of the four) / 65536. Two bytes at a time, each in 32
// bits of its own (the sum stays under 2^24), the same arithmetic.
inline juce::uint32 average4 (juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d, juce::uint32 wx, juce::uint32 wy) noexcept
{
    const std::uint64_t w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy), w11 = wx * wy, w01 = (256 - wx) * wy;
    // Bytes 0 and 2 of p, at bits 0 and 32.
    const auto spread = [] (juce::uint32 p) noexcept { return (std::uint64_t) (p & 0xffu) | ((std::uint64_t) (p & 0xff0000u) << 16); };
    constexpr std::uint64_t half = (std::uint64_t) 32768 | ((std::uint64_t) 32768 << 32);
    const auto even = (half + w00 * spread (a) + w10 * spread (b) + w11 * spread (c) + w01 * spread (d)) >> 16;
    const auto odd = (half + w00 * spread (a >> 8) + w10 * spread (b >> 8) + w11 * spread (c >> 8) + w01 * spread (d >> 8)) >> 16;
    const auto gather = [] (std::uint64_t v) noexcept { return (juce::uint32) ((v & 0xffu) | ((v >> 16) & 0xff0000u)); };
    return gather (even) | (gather (odd) << 8);
}

// One pixel of the square taken one to one: the opaque background, the disc picture's pixel over
// it and, when `hub` is not null, the hub overlay's over that, as JUCE blends each layer.
inline void blendPixel (juce::PixelRGB background, juce::uint32 disc, const juce::PixelARGB* hub, juce::PixelRGB& out) noexcept
{
    juce::PixelARGB p;
    p.set (background);
    p.blend (*reinterpret_cast<const juce::PixelARGB*> (&disc));
    if (hub != nullptr)
        p.blend (*hub);
    out.set (p);
}

// n pixels of one row so (each pointer at the first of them; `hub` null where the hub is not), in
// one of three forms that give the same bytes: one pixel at a time, four (SSE2) or eight (AVX2).
void blendOnes (const juce::PixelRGB* background, const juce::uint32* disc, const juce::PixelARGB* hub, juce::PixelRGB* row,
                int n) noexcept
{
    for (int i = 0; i < n; ++i)
        blendPixel (background[i], disc[i], hub != nullptr ? hub + i : nullptr, row[i]);
}

#if defined(__SSE2__)
// Four premultiplied ARGB pixels `over` blended onto `under` as juce::PixelARGB::blend does it,
// each channel in a 16-bit lane: over + ((under * (256 - over's alpha)) >> 8), at most 255.
inline __m128i blendOver (__m128i under, __m128i over) noexcept
{
    const auto zero = _mm_setzero_si128();
    const auto weight = _mm_sub_epi32 (_mm_set1_epi32 (256), _mm_srli_epi32 (over, 24));
    const auto pairs = _mm_or_si128 (weight, _mm_slli_epi32 (weight, 16)); // each pixel's in two 16-bit lanes
    const auto half = [&] (__m128i u, __m128i o, __m128i w) {
        return _mm_add_epi16 (o, _mm_srli_epi16 (_mm_mullo_epi16 (u, w), 8));
    };
    const auto lo = half (_mm_unpacklo_epi8 (under, zero), _mm_unpacklo_epi8 (over, zero), _mm_unpacklo_epi32 (pairs, pairs));
    const auto hi = half (_mm_unpackhi_epi8 (under, zero), _mm_unpackhi_epi8 (over, zero), _mm_unpackhi_epi32 (pairs, pairs));
    return _mm_packus_epi16 (lo, hi); // sums up to 510, saturated to 255
}

void blendFours (const juce::PixelRGB* background, const juce::uint32* disc, const juce::PixelARGB* hub, juce::PixelRGB* row,
                 int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        juce::uint32 b[4];
        for (int k = 0; k < 4; ++k)
            b[k] = background[i + k].getNativeARGB();
        auto p = blendOver (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (b)), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (disc + i)));
        if (hub != nullptr)
            p = blendOver (p, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (hub + i)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (b), p);
        for (int k = 0; k < 4; ++k)
            row[i + k].set (*reinterpret_cast<const juce::PixelARGB*> (b + k));
    }
    blendOnes (background + i, disc + i, hub != nullptr ? hub + i : nullptr, row + i, n - i);
}
#endif

#if TX_HAS_AVX2_FORM
// blendOver for eight pixels, four in each 128-bit lane (written out: a lambda would not be
// compiled for AVX2).
TX_AVX2_UNFUSED_TARGET inline __m256i blendOverEight (__m256i under, __m256i over) noexcept
{
    const auto zero = _mm256_setzero_si256();
    const auto weight = _mm256_sub_epi32 (_mm256_set1_epi32 (256), _mm256_srli_epi32 (over, 24));
    const auto pairs = _mm256_or_si256 (weight, _mm256_slli_epi32 (weight, 16));
    const auto lo = _mm256_add_epi16 (_mm256_unpacklo_epi8 (over, zero),
                                      _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (under, zero), _mm256_unpacklo_epi32 (pairs, pairs)), 8));
    const auto hi = _mm256_add_epi16 (_mm256_unpackhi_epi8 (over, zero),
                                      _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (under, zero), _mm256_unpackhi_epi32 (pairs, pairs)), 8));
    return _mm256_packus_epi16 (lo, hi);
}

// Eight pixels from the i-th, the three-byte pixels spread into 32 bits and packed back with byte
// shuffles. A disc pixel of alpha 255 leaves nothing of the background (255 + (b * 1 >> 8) is
// 255, and each channel is its own): eight of them need no blend with it.
TX_AVX2_UNFUSED_TARGET inline void blendEight (const juce::PixelRGB* background, const juce::uint32* disc, const juce::PixelARGB* hub,
                                               juce::PixelRGB* row, int i) noexcept
{
    static_assert (sizeof (juce::PixelRGB) == 3);
    // Pixels 0-3 from bytes 0-11 of the first 16 loaded, pixels 4-7 from bytes 4-15 of the 16
    // loaded from byte 8 on (no byte read past the eighth pixel); the alpha byte left 0, which
    // makes no difference to the colour channels.
    const auto spread = _mm256_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const auto gather = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto together = _mm256_setr_epi32 (0, 1, 2, 4, 5, 6, 3, 7); // the 24 bytes of both lanes first
    const auto d = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (disc + i));
    auto p = d;
    if (! _mm256_testc_si256 (d, _mm256_set1_epi32 ((int) 0xff000000u)))
    {
        const auto* from = reinterpret_cast<const char*> (background + i);
        const auto b = _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from))),
                                                _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 8)), 1);
        p = blendOverEight (_mm256_shuffle_epi8 (b, spread), d);
    }
    if (hub != nullptr)
        p = blendOverEight (p, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (hub + i)));
    p = _mm256_permutevar8x32_epi32 (_mm256_shuffle_epi8 (p, gather), together);
    auto* to = reinterpret_cast<char*> (row + i);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), _mm256_castsi256_si128 (p));
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (to + 16), _mm256_extracti128_si256 (p, 1));
}

// The last eight of a run of at least eight end at its end, blending again pixels already done
// (to the same bytes: the square is written apart from the layers it is blended from).
TX_AVX2_UNFUSED_TARGET void blendEights (const juce::PixelRGB* background, const juce::uint32* disc, const juce::PixelARGB* hub,
                                         juce::PixelRGB* row, int n) noexcept
{
    if (n < 8)
        return blendOnes (background, disc, hub, row, n);
    for (int i = 0; i + 8 <= n; i += 8)
        blendEight (background, disc, hub, row, i);
    if (n % 8 != 0)
        blendEight (background, disc, hub, row, n - 8);
}
#endif

// Pixels [0, n) of a resampled row of the disc picture: for each, average4 of the four pixels its
// taps take from the rows `first` and `second`, with the weight `wy` toward the second.
void averageOnes (const juce::uint32* first, const juce::uint32* second, const FunView::Tap* across, juce::uint32 wy, juce::uint32* out,
                  int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = average4 (first[across[i].first], first[across[i].second], second[across[i].second], second[across[i].first],
                           (juce::uint32) across[i].weight, wy);
}

#if TX_HAS_AVX2_FORM
// The same eight at a time: each channel of the eight pixels in a 32-bit lane, where its weighted
// sum (at most 255 x 65536 + 32768) fits as it fits below the next channel in average4.
TX_AVX2_UNFUSED_TARGET void averageEights (const juce::uint32* first, const juce::uint32* second, const FunView::Tap* across,
                                           juce::uint32 wy, juce::uint32* out, int n) noexcept
{
    using U = juce::uint32 __attribute__ ((vector_size (32)));
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        U a, b, c, d, wx;
        for (int l = 0; l < 8; ++l)
        {
            const auto& t = across[i + l];
            a[l] = first[t.first];
            b[l] = first[t.second];
            c[l] = second[t.second];
            d[l] = second[t.first];
            wx[l] = (juce::uint32) t.weight;
        }
        const U gx = 256u - wx, gy = U {} + (256u - wy), wyv = U {} + wy;
        const auto w00 = gx * gy, w10 = wx * gy, w11 = wx * wyv, w01 = gx * wyv;
        U result {};
        for (int shift = 0; shift < 32; shift += 8)
        {
            const auto sum = 32768u + w00 * ((a >> shift) & 0xffu) + w10 * ((b >> shift) & 0xffu) + w11 * ((c >> shift) & 0xffu)
                             + w01 * ((d >> shift) & 0xffu);
            result |= (sum >> 16) << shift;
        }
        std::memcpy (out + i, &result, sizeof (result));
    }
    averageOnes (first, second, across + i, wy, out + i, n - i);
}
#endif

// Whether a border of two pixels all round the disc picture is transparent: then it does not matter
// how much of an edge pixel the resampled picture covers.
bool clearBorder (const std::vector<uint32_t>& pixels, int size) noexcept
{
    if (size < 4 || pixels.size() < (size_t) size * (size_t) size)
        return false;
    for (int i = 0; i < size; ++i)
        for (int k : { 0, 1, size - 2, size - 1 })
            if ((pixels[(size_t) k * (size_t) size + (size_t) i] | pixels[(size_t) i * (size_t) size + (size_t) k]) >> 24 != 0)
                return false;
    return true;
}
} // namespace

FunView::ComposeLanes FunView::widestComposeLanes() noexcept
{
    if (txdsp::hasAvx2())
        return ComposeLanes::eight;
#if defined(__SSE2__)
    return ComposeLanes::four;
#else
    return ComposeLanes::one;
#endif
}

bool FunView::Composed::operator== (const Composed& o) const
{
    return under.getPixelData() == o.under.getPixelData() && hub.getPixelData() == o.hub.getPixelData()
           && still.getPixelData() == o.still.getPixelData() && square == o.square && placement == o.placement;
}

void FunView::markChanged (juce::Rectangle<int> area)
{
    // Kept short while no paint takes the list (a window that is hidden, or a paint that did not
    // use the picture): from maxStale areas on, one area round them all.
    if (pictureStale.size() >= maxStale)
    {
        auto all = area;
        for (const auto& r : pictureStale)
            all = all.getUnion (r);
        pictureStale.assign (1, all);
    }
    else
    {
        pictureStale.push_back (area); // keeps its capacity: a frame allocates nothing
    }
    repaint (area);
}

void FunView::markChanged()
{
    markChanged (getLocalBounds());
}

void FunView::paint (juce::Graphics& g)
{
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    displayScale = juce::jlimit (1.0f, 2.0f, physicalScale);
    if (displayScale != cacheScale || txui::themeVersion != shownThemeVersion || backgroundCache.isNull())
        makeCaches (displayScale);

    // The picture is kept at the pixels of the image the context paints into: those of the static
    // layer when the panel lies on them one to one, else the context's own.
    const auto device = txpanel::deviceTransform (g);
    const bool straight = device && device->mat01 == 0.0f && device->mat10 == 0.0f && device->mat00 > 0.0f
                          && std::abs (device->mat00 - device->mat11) < 1.0e-5f && getWidth() > 0 && getHeight() > 0;
    if (backgroundCache.isNull() || ! straight)
    {
        paintPanel (g, false);
        pictureStale.assign (1, getLocalBounds()); // the picture, used again, is painted whole
        return;
    }

    // Where the panel's corner lies on its window's pixels: a window paints a region into an image
    // of its own, at a whole number of pixels from the window's corner. Painted into an image
    // without a window, on that image's pixels.
    const auto scale = device->mat00;
    juce::Point<float> origin { device->getTranslationX(), device->getTranslationY() };
    if (auto* top = getTopLevelComponent(); top != this && getPeer() != nullptr)
    {
        const auto corner = top->getLocalPoint (this, juce::Point<float>());
        const auto unit = top->getLocalPoint (this, juce::Point<float> (1.0f, 0.0f)).x - corner.x;
        if (unit > 0.0f)
            origin = corner * (scale / unit);
    }
    const bool oneToOne = std::abs (scale - cacheScale) <= 1.0e-4f && whole (origin.x) && whole (origin.y);
    // Else the picture's pixels are the window's, from its corner (the rows above the panel unused):
    // every layer is painted into it through the transform the window paints it through, so
    // JUCE's resampling and its rounding (the rows of the glyphs, rounded half to even) fall as
    // they fall in the window.
    const auto offset = oneToOne ? juce::Point<float>() : origin;
    paintPicture (oneToOne, oneToOne ? 0.0f : scale, offset);

    const auto placement = oneToOne ? juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                          .getTransformToFit (panelPicture.getBounds().toFloat(), getLocalBounds().toFloat())
                                    : juce::AffineTransform::translation (-offset.x, -offset.y).scaled (1.0f / scale);
    if (! txpanel::copyOpaque (g, panelPicture, placement))
        g.drawImageTransformed (panelPicture, placement);
}

void FunView::paintPicture (bool oneToOne, float scale, juce::Point<float> offset)
{
    const auto size = oneToOne ? backgroundCache.getBounds()
                               : juce::Rectangle<int> ((int) std::ceil (offset.x + (float) getWidth() * scale),
                                                       (int) std::ceil (offset.y + (float) getHeight() * scale));
    const bool replaced = placedLayer.getPixelData() != backgroundCache.getPixelData() || placedHub.getPixelData() != hubOverlay.getPixelData();
    if (panelPicture.getBounds() != size || pictureDensity != scale || pictureOffset != offset || (! oneToOne && replaced))
    {
        panelPicture = juce::Image (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
        pictureDensity = scale;
        pictureOffset = offset;
        placePicture (scale, offset);
        pictureStale.assign (1, getLocalBounds());
    }
    if (pictureStale.empty())
        return;

    // Clipped to whole pixels of the picture, as a window clips a repaint.
    juce::RectangleList<int> pixels;
    for (const auto& r : pictureStale)
        pixels.add ((oneToOne ? r.toFloat() * cacheScale : r.toFloat() * scale + offset).getSmallestIntegerContainer());
    pictureStale.clear();
    pixels.clipTo (panelPicture.getBounds());

    // The static layer copied row by row, both pictures being of one size and format; not under
    // the disc's square, which is drawn opaque over it. One to one, where the cable is plugged in,
    // the static layer with the cable on it.
    juce::RectangleList<int> laid (pixels);
    auto layout = Laid::staticLayer;
    if (art->disc.isValid())
    {
        prepareCd (displayScale);
        if (oneToOne && composeDisc())
        {
            laid.subtract (discPixelArea());
        }
        else if (! oneToOne && composeSquare())
        {
            juce::RectangleList<int> square (pixels);
            square.clipTo (pictureSquare);
            copyRows (discComposite, pictureSquare.getPosition(), panelPicture, square);
            laid.subtract (pictureSquare);
            layout = Laid::staticLayerAndDisc;
        }
    }
    const bool plugLaid = oneToOne && plugIn > 0.001f && preparePluggedLayer();
    juce::RectangleList<int> plugged;
    if (plugLaid)
    {
        plugged = laid;
        plugged.clipTo (pluggedArea);
        laid.subtract (pluggedArea);
        copyRows (pluggedLayer, pluggedArea.getPosition(), panelPicture, plugged);
        layout = Laid::staticLayerAndPlug;
    }
    copyRows (oneToOne ? backgroundCache : pictureLayer, {}, panelPicture, laid);

    juce::Graphics pg (panelPicture);
    pg.reduceClipRegion (pixels);
    pg.addTransform (oneToOne ? juce::AffineTransform::scale (cacheScale) : juce::AffineTransform::scale (scale).translated (offset));
    paintPanel (pg, oneToOne, layout);
}

void FunView::placePicture (float scale, juce::Point<float> offset)
{
    placedLayer = backgroundCache;
    placedHub = hubOverlay;
    if (scale <= 0.0f)
    {
        pictureLayer = pictureHub = {};
        pictureSquare = {};
        return;
    }

    // Painted once as paintPanel paints the static layer where it is resampled.
    const auto toPicture = juce::AffineTransform::scale (scale).translated (offset);
    pictureLayer = juce::Image (juce::Image::RGB, panelPicture.getWidth(), panelPicture.getHeight(), false);
    {
        juce::Graphics g (pictureLayer);
        g.addTransform (toPicture);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.fillAll (juce::Colour (emptyFill));
        g.drawImage (backgroundCache, getLocalBounds().toFloat());
    }

    // The disc's square: every pixel the disc picture drawn there touches.
    if (art->disc.isValid())
        prepareCd (displayScale);
    pictureSquare = discBounds().toFloat().transformedBy (toPicture).getSmallestIntegerContainer().getIntersection (panelPicture.getBounds());
    pictureHub = {};
    tapsAcross.clear();
    tapsDown.clear();
    if (pictureSquare.isEmpty() || ! staticDisc.isValid())
        return;

    // The hub overlay as paintDisc draws it over the disc, on transparent pixels: blended over
    // the disc later, it gives what drawing it there gives.
    pictureHub = juce::Image (juce::Image::ARGB, pictureSquare.getWidth(), pictureSquare.getHeight(), true);
    if (hubOverlay.isValid())
    {
        juce::Graphics g (pictureHub);
        g.addTransform (toPicture.translated ((float) -pictureSquare.getX(), (float) -pictureSquare.getY()));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (hubOverlay, hubOverlayArea);
    }

    // Where JUCE samples the disc picture for each pixel of the window: through the inverse of the
    // picture's placement there, at the pixel's centre, in 256ths, half a pixel back.
    const auto& toWindow = toPicture;
    const auto cx = pictureSquare.getX(), cy = pictureSquare.getY();
    const auto o = staticDisc.getWidth();
    const auto inverse = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                             .getTransformToFit (staticDisc.getBounds().toFloat(), discBounds().toFloat())
                             .followedBy (toWindow)
                             .inverted();
    const auto tap = [o] (float at) {
        const auto hiRes = (int) (at * 256.0f) - 128;
        const auto low = hiRes >> 8;
        return Tap { juce::jlimit (0, o - 1, low), juce::jlimit (0, o - 1, low + 1), hiRes & 255 };
    };
    for (int x = 0; x < pictureSquare.getWidth(); ++x)
        tapsAcross.push_back (tap (inverse.mat00 * ((float) (cx + x) + 0.5f) + inverse.mat02));
    // JUCE takes the picture's first column on its own, then steps along the rest of the row to
    // its last whole column in 256ths, spreading the remainder as its Bresenham interpolator does;
    // the same steps here.
    const auto placed = discBounds().toFloat().transformedBy (toWindow);
    const auto first = std::max ((int) std::floor (placed.getX() + 0.002f) + 1, cx);
    const auto last = std::min ((int) std::floor (placed.getRight() + 0.002f), cx + pictureSquare.getWidth());
    if (last - first > 0)
    {
        const auto steps = last - first;
        const auto n1 = (int) ((inverse.mat00 * ((float) first + 0.5f) + inverse.mat02) * 256.0f);
        const auto n2 = (int) ((inverse.mat00 * ((float) first + 0.5f + (float) steps) + inverse.mat02) * 256.0f);
        auto step = (n2 - n1) / steps, remainder = (n2 - n1) % steps, modulo = remainder, n = n1;
        if (modulo <= 0)
        {
            modulo += steps;
            remainder += steps;
            --step;
        }
        modulo -= steps;
        for (int x = first; x < last; ++x)
        {
            const auto hiRes = n - 128;
            const auto low = hiRes >> 8;
            tapsAcross[(size_t) (x - cx)] = { juce::jlimit (0, o - 1, low), juce::jlimit (0, o - 1, low + 1), hiRes & 255 };
            modulo += remainder;
            n += step;
            if (modulo > 0)
            {
                modulo -= steps;
                ++n;
            }
        }
    }
    for (int y = 0; y < pictureSquare.getHeight(); ++y)
        tapsDown.push_back (tap (inverse.mat11 * ((float) (cy + y) + 0.5f) + inverse.mat12));
}

bool FunView::composeDisc()
{
    const auto area = discPixelArea();
    if (area.isEmpty())
        return false;
    if (compositeValid && composedFrom.placement == 0.0f && composedFrom.square == area)
        return true;

    // One to one: each pixel of the square takes the disc picture's pixel at the same place.
    if (composedFrom.placement != 0.0f || (int) tapsAcross.size() != area.getWidth() || (int) tapsDown.size() != area.getHeight())
    {
        tapsAcross.resize ((size_t) area.getWidth());
        tapsDown.resize ((size_t) area.getHeight());
        for (int i = 0; i < area.getWidth(); ++i)
            tapsAcross[(size_t) i] = { i, i, 0 };
        for (int i = 0; i < area.getHeight(); ++i)
            tapsDown[(size_t) i] = { i, i, 0 };
    }
    return compose ({ backgroundCache, hubOverlay, staticDisc, area, 0.0f },
                    hubOverlay.isValid() ? (hubOverlayArea * cacheScale).toNearestInt() - area.getPosition() : juce::Rectangle<int>());
}

bool FunView::composeSquare()
{
    if (pictureSquare.isEmpty() || ! pictureHub.isValid() || (int) tapsAcross.size() != pictureSquare.getWidth()
        || ! clearBorder (discSource, staticDisc.getWidth()))
        return false;
    if (compositeValid && composedFrom.placement == pictureDensity && composedFrom.square == pictureSquare)
        return true;
    return compose ({ pictureLayer, pictureHub, staticDisc, pictureSquare, pictureDensity }, pictureHub.getBounds());
}

bool FunView::compose (const Composed& key, juce::Rectangle<int> hubArea)
{
    const auto& area = key.square;
    if (discComposite.getWidth() != area.getWidth() || discComposite.getHeight() != area.getHeight())
    {
        discComposite = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        composedFrom = {};
    }
    // All of it when anything but the disc picture changed, else the spans the frames change.
    const bool full = ! (composedFrom == key);
    if (full)
    {
        composedFrom = key;
        findMovingSpans();
    }

    // Blended pixel by pixel as the renderer blends each image drawn over the last, so the square
    // looks exactly as the three layers drawn one after the other: the disc picture taken one to
    // one, or resampled as JUCE resamples it.
    auto underImage = key.under;
    const juce::Image::BitmapData under (underImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                         juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (discComposite, juce::Image::BitmapData::readWrite);
    std::optional<juce::Image::BitmapData> hub;
    if (! hubArea.isEmpty())
        hub.emplace (key.hub, juce::Image::BitmapData::readOnly);
    const auto* disc = discValid ? discPixels.data() : discSource.data();
    const auto size = (size_t) staticDisc.getWidth();
    const bool resampled = key.placement != 0.0f;
    const auto width = area.getWidth();
    auto run = blendOnes;
#if defined(__SSE2__)
    if (composeLanes == ComposeLanes::four)
        run = blendFours;
#endif
    auto average = averageOnes;
#if TX_HAS_AVX2_FORM
    if (composeLanes == ComposeLanes::eight)
    {
        run = blendEights;
        average = averageEights;
    }
#endif

    // Taken one to one, the blend is cheap enough for the message thread alone, where waking the
    // pool's threads would cost more than the share they took; resampled, its rows are shared
    // with them.
    sliceRunner.run (area.getHeight(), resampled ? slices : 1, [&] (int from, int to) {
        for (int y = from; y < to; ++y)
        {
            const auto* background = reinterpret_cast<const juce::PixelRGB*> (under.getLinePointer (y));
            auto* row = reinterpret_cast<juce::PixelRGB*> (out.getLinePointer (y));
            const bool hubRow = hub && y >= hubArea.getY() && y < hubArea.getBottom();
            const auto* hubLine = hubRow ? reinterpret_cast<const juce::PixelARGB*> (hub->getLinePointer (y - hubArea.getY())) : nullptr;
            const auto& down = tapsDown[(size_t) y];
            const auto* first = disc + (size_t) down.first * size;
            const auto* second = disc + (size_t) down.second * size;
            const auto& spans = movingSpans[(size_t) y];
            const std::array<int, 4> all { 0, width, 0, 0 };
            const auto& todo = full ? all : spans;
            // Pixels [x, end) of the row from the disc pixels d, d[0] the one for x: before the
            // hub, over it and after it.
            const auto blendSpan = [&] (const juce::uint32* d, int x, int end) {
                const auto hubFrom = hubLine != nullptr ? std::clamp (hubArea.getX(), x, end) : end;
                const auto hubTo = hubLine != nullptr ? std::clamp (hubArea.getRight(), hubFrom, end) : end;
                run (background + x, d, nullptr, row + x, hubFrom - x);
                if (hubTo > hubFrom)
                    run (background + hubFrom, d + (hubFrom - x), hubLine + (hubFrom - hubArea.getX()), row + hubFrom, hubTo - hubFrom);
                run (background + hubTo, d + (hubTo - x), nullptr, row + hubTo, end - hubTo);
            };
            for (int k = 0; k < 4; k += 2)
            {
                const auto x = todo[(size_t) k], end = todo[(size_t) k + 1];
                if (! resampled)
                {
                    blendSpan (first + x, x, end);
                    continue;
                }
                // Resampled a piece at a time into a row of its own, then blended as above.
                constexpr int piece = 256;
                juce::uint32 taken[piece];
                for (auto start = x; start < end; start += piece)
                {
                    const auto stop = std::min (start + piece, end);
                    average (first, second, tapsAcross.data() + start, (juce::uint32) down.weight, taken, stop - start);
                    blendSpan (taken, start, stop);
                }
            }
        }
    });
    compositeValid = true;
    return true;
}

void FunView::findMovingSpans()
{
    // The disc's frames differ from the still disc only in the annulus the optics render (outside
    // it they are the still picture): a pixel of the square can change only where one of the disc
    // pixels it takes lies there, two pixels of margin round it.
    const auto w = discComposite.getWidth(), h = discComposite.getHeight();
    movingSpans.assign ((size_t) h, { 0, w, 0, 0 });
    const auto s = optics.scale, mid = optics.centre;
    if (s <= 0.0f || (int) tapsAcross.size() != w || (int) tapsDown.size() != h)
        return;
    const auto lo = std::max (0.0f, fundisc::Optics::innerRadius - 2.0f / s), hi = fundisc::Optics::outerRadius + 2.0f / s;
    const auto moves = [&] (int c, int r) {
        const auto lx = ((float) c + 0.5f) / s - mid, ly = ((float) r + 0.5f) / s - mid;
        const auto d = lx * lx + ly * ly;
        return d >= lo * lo && d <= hi * hi;
    };
    for (int y = 0; y < h; ++y)
    {
        const auto& down = tapsDown[(size_t) y];
        std::array<int, 4> spans { 0, 0, 0, 0 };
        int runs = 0;
        bool inside = false;
        for (int x = 0; x <= w; ++x)
        {
            const auto& across = tapsAcross[(size_t) std::min (x, w - 1)];
            const bool m = x < w
                           && (moves (across.first, down.first) || moves (across.second, down.first) || moves (across.first, down.second)
                               || moves (across.second, down.second));
            if (m && ! inside)
            {
                // A third run joins the second: the spans may cover more than moves, never less.
                runs = std::min (runs + 1, 2);
                if (spans[(size_t) (runs * 2 - 1)] == 0)
                    spans[(size_t) (runs * 2 - 2)] = x;
            }
            if (m)
                spans[(size_t) (runs * 2 - 1)] = x + 1;
            inside = m;
        }
        movingSpans[(size_t) y] = spans;
    }
}

void FunView::refreshDiscImage()
{
    const auto o = discImage.getWidth();
    if (discImageCurrent || ! discImage.isValid() || discPixels.size() < (size_t) o * (size_t) o)
        return;
    const juce::Image::BitmapData pixels (discImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < o; ++y)
    {
        const auto* row = discPixels.data() + (size_t) y * (size_t) o;
        if (pixels.pixelStride == 4)
            std::memcpy (pixels.getLinePointer (y), row, (size_t) o * 4);
        else
            for (int x = 0; x < o; ++x)
            {
                const auto v = row[x];
                pixels.setPixelColour (x, y, juce::Colour (juce::PixelARGB ((juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v)));
            }
    }
    discImageCurrent = true;
}
