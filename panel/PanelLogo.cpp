// The wordmark on the panel. Drawn straight from its 483 x 158 picture at its 24-unit height, the
// thin wave under the letters would be shrunk three to seven times by a resampler that looks at a
// few source pixels only, and break into dashes or stair steps; it is drawn from a copy shrunk
// once with every source pixel counted.
#include "panel/FunView.h"

#include "panel/IntroLogo.h"
#include "panel/PanelLogo.h"

#include <cmath>
#include <vector>

namespace
{
// The weights by which source pixels 0..n-1 make up each output pixel when n pixels are shrunk to
// the length `to` (at most n): output pixel o covers [o, o + 1) of the output, i.e. [o f, (o + 1) f)
// of the source with f = n / to, and a source pixel counts by how much of it lies inside. A last
// output pixel that the length covers only in part gets only that part.
struct Tap
{
    int source;
    float weight;
};

std::vector<std::vector<Tap>> areaTaps (int n, float to)
{
    const auto outputs = (int) std::ceil (to);
    const auto f = (double) n / (double) to;
    std::vector<std::vector<Tap>> taps ((size_t) outputs);
    for (int o = 0; o < outputs; ++o)
    {
        const auto from = o * f, until = std::min ((o + 1) * f, (double) n);
        for (auto i = (int) std::floor (from); i < n && i < until; ++i)
        {
            const auto overlap = std::min (until, i + 1.0) - std::max (from, (double) i);
            if (overlap > 0.0)
                taps[(size_t) o].push_back ({ i, (float) (overlap / f) });
        }
    }
    return taps;
}
} // namespace

namespace txpanel
{
juce::Image shrunkCopy (const juce::Image& picture, float width, float height)
{
    if (! picture.isValid() || width < 1.0f || height < 1.0f)
        return {};
    const auto sw = picture.getWidth(), sh = picture.getHeight();
    const auto ow = (int) std::ceil (width), oh = (int) std::ceil (height);
    const auto across = areaTaps (sw, std::min (width, (float) sw));
    const auto down = areaTaps (sh, std::min (height, (float) sh));

    // Premultiplied channels, so that transparent pixels lend no colour to their neighbours.
    std::vector<float> source ((size_t) sw * (size_t) sh * 4);
    {
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
            {
                const auto c = in.getPixelColour (x, y);
                const auto a = c.getFloatAlpha();
                auto* p = source.data() + ((size_t) y * (size_t) sw + (size_t) x) * 4;
                p[0] = c.getRed() * a;
                p[1] = c.getGreen() * a;
                p[2] = c.getBlue() * a;
                p[3] = a * 255.0f;
            }
    }

    std::vector<float> rows ((size_t) ow * (size_t) sh * 4, 0.0f);
    for (int y = 0; y < sh; ++y)
        for (size_t o = 0; o < across.size(); ++o)
            for (const auto& tap : across[o])
                for (int ch = 0; ch < 4; ++ch)
                    rows[((size_t) y * (size_t) ow + o) * 4 + (size_t) ch]
                        += tap.weight * source[((size_t) y * (size_t) sw + (size_t) tap.source) * 4 + (size_t) ch];

    juce::Image copy (juce::Image::ARGB, ow, oh, true);
    juce::Image::BitmapData out (copy, juce::Image::BitmapData::writeOnly);
    const auto byte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); };
    for (size_t o = 0; o < down.size(); ++o)
        for (size_t x = 0; x < across.size(); ++x)
        {
            float sum[4] {};
            for (const auto& tap : down[o])
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += tap.weight * rows[((size_t) tap.source * (size_t) ow + x) * 4 + (size_t) ch];
            const auto alpha = byte (sum[3]);
            auto* px = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer ((int) x, (int) o));
            px->setARGB (alpha, std::min (alpha, byte (sum[0])), std::min (alpha, byte (sum[1])), std::min (alpha, byte (sum[2])));
        }
    return copy;
}
} // namespace txpanel

void FunView::drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (! logo.isValid() || logo.getHeight() <= 0)
        return;

    const auto s = displayScale;
    const auto resting = txpanel::intro::restingArea (logo.getWidth(), logo.getHeight());
    if (area == resting && restingLogo.isNull())
        restingLogo = txpanel::shrunkCopy (logo, s * resting.getWidth(), s * resting.getHeight());

    // A logo shown larger than its picture is drawn straight from it; a smaller one from a copy
    // shrunk to its pixel size, laid 1:1 on the display's pixels from the area's corner.
    juce::Image copy;
    if (s * area.getWidth() < (float) logo.getWidth())
    {
        // The intro shows the logo at one size for most of its frames: shrunk once for them.
        const juce::Point<float> size { s * area.getWidth(), s * area.getHeight() };
        if (area != resting && (movingLogo.isNull() || movingLogoSize != size))
        {
            movingLogo = txpanel::shrunkCopy (logo, size.x, size.y);
            movingLogoSize = size;
        }
        copy = area == resting ? restingLogo : movingLogo;
    }
    if (copy.isNull())
    {
        g.drawImage (logo, area);
        return;
    }
    g.drawImageTransformed (copy, juce::AffineTransform::scale (1.0f / s).translated (area.getX(), area.getY()));
}
