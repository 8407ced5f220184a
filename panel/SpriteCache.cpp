#include "panel/SpriteCache.h"

#include <cmath>

namespace txpanel
{
void SpriteCache::clear()
{
    for (auto& p : pictures)
        p = {};
}

void SpriteCache::draw (juce::Graphics& g, const juce::Image& sprite, juce::Point<float> at, float scale)
{
    if (! sprite.isValid() || scale <= 0.0f)
        return;

    const auto device = at * scale;
    const juce::Point<float> whole { std::floor (device.x), std::floor (device.y) };
    const auto phase = device - whole;
    const auto k = 0.5f * scale;

    // Laid on whole pixels one to one, JUCE copies the sprite as it is.
    if (k == 1.0f && phase.isOrigin())
    {
        g.drawImageTransformed (sprite, juce::AffineTransform::scale (0.5f).translated (at.x, at.y));
        return;
    }

    ++clock;
    Picture* picture = nullptr;
    for (auto& p : pictures)
        if (p.source.getPixelData() == sprite.getPixelData() && p.scale == scale && p.phase == phase)
            picture = &p;

    if (picture == nullptr)
    {
        picture = &pictures[0];
        for (auto& p : pictures)
            if (p.used < picture->used)
                picture = &p;

        const auto w = (int) std::ceil (phase.x + k * (float) sprite.getWidth());
        const auto h = (int) std::ceil (phase.y + k * (float) sprite.getHeight());
        if (picture->image.getWidth() == w && picture->image.getHeight() == h)
            picture->image.clear (picture->image.getBounds());
        else
            picture->image = juce::Image (juce::Image::ARGB, w, h, true);
        picture->source = sprite;
        picture->scale = scale;
        picture->phase = phase;

        juce::Graphics pg (picture->image);
        pg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        pg.drawImageTransformed (sprite, juce::AffineTransform::scale (k).translated (phase.x, phase.y));
    }
    picture->used = clock;

    // At its whole pixels: a hundredth of a pixel past them, as JUCE blits only an image whose
    // place, truncated to 1/256 pixel, lies within 1/8 pixel past a whole one, and 1 / scale *
    // scale may round just below.
    const auto to = (whole + juce::Point<float> (0.01f, 0.01f)) / scale;
    g.drawImageTransformed (picture->image, juce::AffineTransform::scale (1.0f / scale).translated (to.x, to.y));
}
} // namespace txpanel
