#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace txpanel
{
/** Sprites resampled once to the display's pixels. A sprite is a double-density picture drawn at
    half its pixel size; on a display of another density, or at a place between two pixels, JUCE
    resamples it on every paint. Here the resampled picture is made once, the way JUCE draws it
    there (the same transform, moved by whole pixels), and later paints copy it at whole pixels: the
    same pixels, within rounding, for a fraction of the cost.

    A picture depends on the sprite, the scale and where the sprite falls between pixels; the last
    `capacity` pictures are kept, the least recently used replaced first, reusing its memory when
    the sizes agree (a gliding fader cap makes a new one every frame without allocating). */
class SpriteCache
{
public:
    /** Draws `sprite` at half its pixel size with its top-left at `at` (panel units) into a context
        whose transform is exactly a scale of `scale` (the panel's own picture of itself). */
    void draw (juce::Graphics&, const juce::Image& sprite, juce::Point<float> at, float scale);

    /** Forgets the pictures, for instance after the display scale changed. */
    void clear();

    static constexpr size_t capacity = 24; // the still panel draws 13 sprites

private:
    struct Picture
    {
        juce::Image source; // held, so that no other image can take its pixel data's address
        float scale = 0.0f;
        juce::Point<float> phase; // the sprite's place in device pixels, less the whole pixels
        juce::Image image;
        juce::uint32 used = 0;
    };
    std::array<Picture, capacity> pictures;
    juce::uint32 clock = 0;
};
} // namespace txpanel
