#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace txhw
{
/** One placed picture of the panel: an image (often a frame cut from an atlas, sharing the
    atlas's pixels) and its top-left corner on the panel, in panel units. */
struct Sprite
{
    juce::Image image;
    juce::Point<float> origin;
};

/** The panel's photographs, decoded once per process from the embedded resources and cut into
    frames. Every panel reaches it through juce::SharedResourcePointer<txhw::Art>: the first holder
    creates it, later holders share it, the last one to let go destroys it.

    All pictures are at double density (two pixels per panel unit) and are drawn at half their
    pixel size. A picture that does not decode stays invalid; an atlas that does not decode leaves
    its frame list empty. */
class Art
{
public:
    Art();
    ~Art();

    juce::Image chassis;                  // whole panel face, 1800 x 1000, no alpha
    std::vector<Sprite> grooves[7];       // 256 pointer-groove frames per knob, knob-table order
    std::vector<Sprite> fader;            // 61 fader-cap frames, frame 0 at 0 %
    Sprite faderShadow;                   // y is relative: painting adds the cap centre's y
    Sprite plugHead;
    Sprite plugCord;
    Sprite plugShadow;
    Sprite plugGhost;
    juce::Image disc;                     // 736 x 736, transparent centre hole

    JUCE_DECLARE_NON_COPYABLE (Art)
};
} // namespace txhw
