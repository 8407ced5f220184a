#include "panel/ThumbShadow.h"

#include <cmath>

namespace txpanel
{
void ThumbShadow::clear()
{
    for (auto& p : pictures)
        p = {};
}

void ThumbShadow::draw (juce::Graphics& g, juce::Rectangle<float> thumb, float corner, float scale)
{
    Picture* picture = nullptr;
    for (auto& p : pictures)
        if (p.image.isValid() && p.width == thumb.getWidth() && p.height == thumb.getHeight() && p.corner == corner && p.scale == scale)
            picture = &p;

    if (picture == nullptr)
    {
        // The shadow JUCE draws for the thumb's path, made once at the display's density with the
        // blur and the drop scaled alike.
        picture = &pictures[next];
        next = (next + 1) % (int) std::size (pictures);
        *picture = { thumb.getWidth(), thumb.getHeight(), corner, scale, {} };
        const auto w = (int) std::ceil ((thumb.getWidth() + 2.0f * margin) * scale);
        const auto h = (int) std::ceil ((thumb.getHeight() + 2.0f * margin) * scale);
        picture->image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics pg (picture->image);
        juce::Path path;
        path.addRoundedRectangle (margin * scale, margin * scale, thumb.getWidth() * scale, thumb.getHeight() * scale, corner * scale);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x2e), juce::roundToInt (radius * scale),
                          { 0, juce::roundToInt (drop * scale) })
            .drawForPath (pg, path);
    }

    // Laid on whole display pixels, so that JUCE copies it rather than resampling it; a shift of
    // under half a pixel is invisible in a blur.
    const auto x = std::round ((thumb.getX() - margin) * scale) / scale;
    const auto y = std::round ((thumb.getY() - margin) * scale) / scale;
    g.drawImageTransformed (picture->image, juce::AffineTransform::scale (1.0f / scale).translated (x, y));
}
} // namespace txpanel
