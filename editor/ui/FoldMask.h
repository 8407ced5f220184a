#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The wave-folded logo effect: a picture becomes an alpha mask once per size, and each frame folds
// that mask sideways like a signal through a wavefolder, with rippling depth, stepped rows, random
// bands that jump sideways and cyan and pink fringes. All three routines are pure functions of
// their arguments and keep no state between calls.
namespace txui
{
// An alpha mask: width x height coverage values in 0..1, row-major (index y * width + x).
struct FoldMask
{
    std::vector<float> coverage;
    int width = 1;
    int height = 1;
};

// The picture's alpha stretched to max(w, 1) x max(h, 1) with high-quality resampling. A null
// picture gives an all-zero mask.
FoldMask makeFoldMask (const juce::Image& picture, int w, int h);

// One folded frame of the mask as a new ARGB image, 1.9 times as wide as the mask and 40 * spread
// rows taller. amount 0 gives the plain mask in the colour (whose alpha is ignored); time in seconds
// drives the ripple and, in 0.05 s slots, the random bands.
juce::Image renderFolded (const FoldMask& mask, float amount, double time, float spread, juce::Colour colour);

// The working memory of folded frames: the coverage and colour buffers and the image they end in.
// A caller that renders frame after frame keeps one and passes it back each time; frames of an
// unchanged size then reuse all three and allocate nothing.
struct FoldFrame
{
    std::vector<float> coverage; // one value a pixel
    std::vector<float> pixels;   // four floats a pixel, as writeImage takes them
    juce::Image image;           // the frame; replaced only when the frame's size changes
};

// The same frame as above, rendered into frame.image through frame's buffers.
void renderFolded (const FoldMask& mask, float amount, double time, float spread, juce::Colour colour,
                   FoldFrame& frame);

// Writes the area of a width x height float buffer (four floats a pixel: red, green, blue
// premultiplied on 0..255, alpha 0..1) into image, first replacing image by a new transparent ARGB
// image (and writing all of it) when it does not have exactly that size. Pixels with alpha of
// 0.002 or less become transparent. A buffer smaller than width x height pixels writes nothing;
// a width or height below 1 leaves a null image.
void writeImage (const std::vector<float>& pixels, int width, int height, juce::Image& image,
                 juce::Rectangle<int> area);
} // namespace txui
