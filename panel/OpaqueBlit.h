#pragma once

#include <juce_graphics/juce_graphics.h>

namespace txpanel
{
/** Draws an opaque RGB picture through g as g.drawImage (picture, placement) would, pixel for pixel,
    when the placement lands on whole device pixels: each row of the clip is copied straight into
    the target, instead of through JUCE's per-pixel blend, which is its only route from an RGB
    picture into the ARGB image of a window.

    Only JUCE's software renderer with a clip of whole rectangles, full opacity, and a target of JUCE's
    RGB or ARGB layout qualify; for anything else it draws nothing and gives false, and the caller
    draws the picture through JUCE. */
bool copyOpaque (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement);
} // namespace txpanel
