#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace txpanel
{
/** Draws an opaque RGB picture through g as g.drawImage (picture, placement) would, pixel for pixel,
    when the placement lands on whole device pixels (within a 256th of one, as JUCE draws it): each row of the clip is copied straight into
    the target, instead of through JUCE's per-pixel blend, which is its only route from an RGB
    picture into the ARGB image of a window.

    Only JUCE's software renderer with a clip of whole rectangles, full opacity, and a target of JUCE's
    RGB or ARGB layout qualify; for anything else it draws nothing and gives false, and the caller
    draws the picture through JUCE. */
bool copyOpaque (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placement);

/** The transform from g's coordinates to the pixels of the image it paints into, when g is JUCE's
    software renderer (as in a window on Linux, or painting into an image); none for any other. */
std::optional<juce::AffineTransform> deviceTransform (juce::Graphics& g);
} // namespace txpanel
