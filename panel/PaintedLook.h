#pragma once

#include <juce_graphics/juce_graphics.h>

namespace txpanel
{
/** What the panel's moving parts looked like when the panel last asked for a repaint: enough to
    tell, frame by frame, which of them look different now and need painting again, so that a
    gliding knob or a lit meter repaints its own patch of the panel and a still panel nothing. */
struct PaintedLook
{
    static constexpr int knobCount = 7, segments = 22;

    // Each value exactly as painting uses it: a change of any size moves some pixel.
    bool valid = false;             // false until the first repaint request
    float amount = 0.0f;            // the fader's displayed value (cap place and photographed frame)
    juce::String amountText;        // the fader's reading in the disc
    int knobFrame[knobCount] {};    // each knob's groove frame
    juce::String knobText[knobCount];
    float awake = 0.0f;             // how awake the big knobs and the mode switch look
    float modePos = 0.0f, phasePos = 0.0f; // the switches' thumbs
    bool modeOn = false, phaseOn = false;
    bool cable = false, ghost = false;
    bool pillHovered = false;       // the update pill's words darkened under the mouse
    float segment[segments] {};     // each LED segment's brightness, 0 for a dark one
    juce::uint32 ledColour[segments] {};
    float tint = 0.0f;              // the disc's tint of the meter and the lamp
    bool lamp = false;
    juce::uint32 lampColour = 0;
};
} // namespace txpanel
