#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// The rainbow the disc throws on the panel: for every angle around the disc, the colour each of
// the 22 meter lamps would see reflected in the disc picture, and the lamp colours read from it.
namespace fundisc
{
constexpr int lamps = 22;

/** 256 angle cells x 22 lamps x (red, green, blue), each in 0..1: the colour of the bright,
    saturated, opaque pixels of the disc picture near each lamp's radius, smoothed round the
    circle. A picture that is not valid gives white everywhere. The picture is square and drawn
    at twice its logical size. */
std::vector<float> buildSpectrum (const juce::Image& disc);

/** The spectrum of the process's disc picture, built by the first caller and shared by every
    panel after it: it depends on nothing but the artwork. Message thread. */
std::shared_ptr<const std::vector<float>> sharedSpectrum (const juce::Image& disc);

/** The reflection colour of `lamp` for a lamp group lying in the direction (dx, dy) from the disc
    centre while the rainbow stands at `phase` turns: the spectrum's colour at that angle with its
    hue kept, its saturation eased and its brightness full. */
juce::Colour reflectionColour (const std::vector<float>& spectrum, double phase, float dx, float dy, int lamp);

/** `stored` moved toward `target` by `share` of the way per channel; a stored colour that was
    never set (alpha 0) takes the target at once. */
juce::Colour glideColour (juce::Colour stored, juce::Colour target, float share);
} // namespace fundisc
