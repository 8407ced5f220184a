/*
 * Builds the plug-in's thirteen host parameters, with their ranges, defaults and display text.
 * Small factories cover the linear and choice parameters, while Squash, Split and Tone are spelled
 * out because they need their own text or a logarithmic range. A host's normalised 0..1 value
 * passes through a range to become a plain value, and a formatter then turns that into text. The
 * conversions keep no state.
 */
#include "PluginProcessor.h"
#include "Parameters.h"
#include "ParameterIds.h"
#include "dsp/SplitFrequency.h"

#include <cmath>

namespace
{
using Range = juce::NormalisableRange<float>;

// Fixed notation with one decimal. A value that rounds to zero is shown as 0.0, never as -0.0.
juce::String oneDecimal (float value)
{
    auto rounded = std::round ((double) value * 10.0) / 10.0;
    // Rounding -0.04 gives -0.0, which compares equal to 0.0, so this assignment drops the sign.
    if (rounded == 0.0)
        rounded = 0.0;
    return juce::String (rounded, 1);
}

auto withSuffix (const char* suffix)
{
    // The lambda keeps only the pointer, so the suffix must outlive the parameter; the callers
    // pass string literals.
    return [suffix] (float value, int) { return oneDecimal (value) + suffix; };
}

// start * (end / start)^p and its inverse. A plain value outside the range (or not a number)
// is taken as the nearest end, so the logarithm never sees a negative or non-finite argument.
Range logRange (float start, float end, float (*snap) (float, float, float))
{
    // Equal knob travel multiplies the frequency equally: with 1500 and 16000, p = 0.5 gives about
    // 4899 Hz, which Tone's snap turns into 4900. Both ends must be positive and different.
    return Range (
        start, end,
        [] (float s, float e, float p) { return s * std::pow (e / s, p); },
        [] (float s, float e, float v)
        {
            // The negated comparison also catches NaN, which v <= s would let through.
            if (! (v > s)) return 0.0f;
            if (! (v < e)) return 1.0f;
            return std::log (v / s) / std::log (e / s);
        },
        snap);
}

std::unique_ptr<juce::AudioParameterFloat> linear (const char* id, const char* name, float start,
                                                   float end, float def, const char* suffix)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, Range (start, end, 0.1f, 1.0f), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (withSuffix (suffix)));
}

std::unique_ptr<juce::AudioParameterChoice> choice (const char* id, const char* name,
                                                    juce::StringArray choices, bool automatable = true)
{
    // The default is index 0, the first name. Factory programs store choices as indices, so
    // reordering names would change what they select.
    return std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { id, 1 }, name, choices, 0,
        juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
}
} // namespace

namespace Parameters
{
// juce::String's own fixed notation, which rounds an exact tie to even (2250 Hz gives 2.2 kHz).
juce::String toneText (float hz)
{
    return juce::String (hz / 1000.0, 1) + " kHz";
}

float toneFromText (const juce::String& text)
{
    // Tone's value is in Hz but its text in kHz, so typed text needs scaling: "8.8 kHz" gives
    // 8800, and so does "8800". Text without a leading number gives 0, which the range maps to its
    // lowest end.
    const auto t = text.trim().toLowerCase();
    const auto number = t.getFloatValue();
    return t.containsChar ('k') ? number * 1000.0f : number;
}
} // namespace Parameters

juce::AudioProcessorValueTreeState::ParameterLayout TornelixAudioProcessor::createParameterLayout()
{
    using namespace ParamIds;
    // The order of the add calls matches ParamIds::all, the host parameter order.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (linear (amount, "Wavefold", 0.0f, 100.0f, 0.0f, " %"));
    layout.add (linear (drive, "Input", -12.0f, 24.0f, 0.0f, " dB"));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { squash, 1 }, "Squash", Range (0.0f, 100.0f, 0.1f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return v <= 0.0f ? juce::String ("Off") : oneDecimal (v) + " %"; })));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { split, 1 }, "Split",
        logRange ((float) txdsp::splitMinHz, (float) txdsp::splitMaxHz, [] (float, float, float v) { return std::round (v); }),
        (float) txdsp::splitDefaultHz,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String ((int) std::lrint (v)) + " Hz"; })));

    layout.add (choice (mode, "Mode", { "Unipolar", "Bipolar" }));
    layout.add (linear (sub, "Sub", -24.0f, 12.0f, 0.0f, " dB"));
    layout.add (choice (toneOn, "Tone On", { "Off", "On" }));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { tone, 1 }, "Tone",
        logRange (1500.0f, 16000.0f,
                  [] (float s, float e, float v) { return juce::jlimit (s, e, std::round (v / 10.0f) * 10.0f); }),
        16000.0f,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([] (float v, int) { return Parameters::toneText (v); })
            .withValueFromStringFunction ([] (const juce::String& t) { return Parameters::toneFromText (t); })));

    layout.add (linear (mix, "Mix", 0.0f, 100.0f, 100.0f, " %"));
    layout.add (linear (output, "Output", -24.0f, 12.0f, 0.0f, " dB"));
    layout.add (choice (safety, "Soft Clipper", { "Off", "On" }));
    // The one parameter hosts can't automate; switching it changes the latency reported to the
    // host.
    layout.add (choice (phase, "Phase", { "Linear Phase", "Low Latency" }, false));
    layout.add (choice (bypass, "Bypass", { "Off", "On" }));

    return layout;
}
