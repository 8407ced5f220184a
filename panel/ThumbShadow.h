#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace txpanel
{
/** The soft shadow under a slide switch's thumb: black at alpha 0x2e, blurred by 4 units, 2 units
    below the thumb. Blurring it anew on every paint costs more than the rest of the panel; the
    shadow of a thumb size is drawn once per display scale into a picture at the display's density
    and blitted at the thumb's place from then on. Two sizes are kept, one per switch. */
class ThumbShadow
{
public:
    /** Draws the shadow of the rounded rectangle `thumb` (panel units, corner radius `corner`). */
    void draw (juce::Graphics&, juce::Rectangle<float> thumb, float corner, float scale);

    /** Forgets the pictures, for instance after the display scale changed. */
    void clear();

    static constexpr float radius = 4.0f;
    static constexpr float drop = 2.0f;
    static constexpr float margin = radius + drop + 1.0f; // around the thumb, in panel units

private:
    struct Picture
    {
        float width = 0, height = 0, corner = 0, scale = 0;
        juce::Image image;
    };
    Picture pictures[2];
    int next = 0;
};
} // namespace txpanel
