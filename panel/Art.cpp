/*
 * Loads the panel's pictures from the data built into the binary and pairs the movable ones with
 * the position where each is drawn. All the work happens in the constructor: single pictures are
 * decoded directly, while the knob grooves and the fader cap are cut from atlases into one sprite
 * per frame. Frame sizes and positions for the grooves come from the sprite tables, so those
 * tables and the images must be changed together.
 */
#include "panel/Art.h"

#include "panel/SpriteTables.h"

#include "BinaryData.h"

namespace txhw
{
namespace
{
// The image cache shares one decoded picture between callers that pass the same data; undecodable
// data gives a null image.
juce::Image decode (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

Sprite single (const char* data, int size, float x, float y)
{
    return { decode (data, size), { x, y } };
}
} // namespace

Art::Art()
{
    chassis = decode (BinaryData::hw_chassis_png, BinaryData::hw_chassis_pngSize);

    struct Resource
    {
        const char* data;
        int size;
    };
    // The order is the knob index, which also selects the knob's entries in grooveAtlas and
    // grooveOrigin.
    const Resource grooveResources[spr::numKnobs] = {
        { BinaryData::hw_groove0_png, BinaryData::hw_groove0_pngSize },
        { BinaryData::hw_groove1_png, BinaryData::hw_groove1_pngSize },
        { BinaryData::hw_groove2_png, BinaryData::hw_groove2_pngSize },
        { BinaryData::hw_groove3_png, BinaryData::hw_groove3_pngSize },
        { BinaryData::hw_groove4_png, BinaryData::hw_groove4_pngSize },
        { BinaryData::hw_groove5_png, BinaryData::hw_groove5_pngSize },
        { BinaryData::hw_groove6_png, BinaryData::hw_groove6_pngSize },
    };

    for (int k = 0; k < spr::numKnobs; ++k)
    {
        const auto atlas = decode (grooveResources[k].data, grooveResources[k].size);
        // A knob whose atlas can't be decoded keeps an empty frame list, and the others still
        // load.
        if (! atlas.isValid())
            continue;

        const auto& layout = spr::grooveAtlas[k];
        auto& frames = grooves[k];
        frames.reserve ((size_t) layout.frames);
        for (int f = 0; f < layout.frames; ++f)
        {
            // Frames run left to right, then down: with 8 columns, frame 10 is in column 2 of row
            // 1. The clipped image refers to the atlas's pixels instead of copying them.
            const juce::Rectangle<int> area ((f % layout.columns) * layout.frameWidth,
                                             (f / layout.columns) * layout.frameHeight,
                                             layout.frameWidth,
                                             layout.frameHeight);
            // The table counts in half units, so an entry of 131 becomes 65.5.
            const auto& o = spr::grooveOrigin[k][f];
            frames.push_back ({ atlas.getClippedImage (area), { (float) o.x * 0.5f, (float) o.y * 0.5f } });
        }
    }

    const auto caps = decode (BinaryData::hw_fadercap_png, BinaryData::hw_fadercap_pngSize);
    if (caps.isValid())
    {
        // Frame 10 starts at x = 164, y = 62 in this atlas. The cap moves only vertically, so its
        // x is fixed and the table supplies just y, again in half units.
        constexpr int frameWidth = 82, frameHeight = 62, columns = 8;
        fader.reserve ((size_t) spr::faderFrames);
        for (int f = 0; f < spr::faderFrames; ++f)
        {
            const juce::Rectangle<int> area ((f % columns) * frameWidth, (f / columns) * frameHeight, frameWidth, frameHeight);
            fader.push_back ({ caps.getClippedImage (area), { 659.0f, (float) spr::faderOrigin[f].y * 0.5f } });
        }
    }

    faderShadow = single (BinaryData::hw_fadershadow_png, BinaryData::hw_fadershadow_pngSize, 656.5f, -16.5f);
    plugHead = single (BinaryData::hw_plughead_png, BinaryData::hw_plughead_pngSize, 865.5f, 26.0f);
    plugCord = single (BinaryData::hw_plugcord_png, BinaryData::hw_plugcord_pngSize, 871.0f, 53.5f);
    plugShadow = single (BinaryData::hw_plugshadow_png, BinaryData::hw_plugshadow_pngSize, 858.5f, 18.5f);
    plugGhost = single (BinaryData::hw_plugghost_png, BinaryData::hw_plugghost_pngSize, 860.0f, 24.0f);

    disc = decode (BinaryData::hw_disc_png, BinaryData::hw_disc_pngSize);
}

Art::~Art() = default;
} // namespace txhw
