#pragma once

#include <juce_graphics/juce_graphics.h>

namespace txpanel
{
/** The picture shrunk to width x height pixels (each at most the picture's own size) by area
    averaging: every output pixel is the coverage-weighted mean of the source pixels under it, so
    thin lines keep their weight instead of breaking up. The image is ceil(width) x ceil(height);
    a fractional last row or column is covered only in part. Null for a null picture or a size
    below one pixel. */
juce::Image shrunkCopy (const juce::Image& picture, float width, float height);
} // namespace txpanel
