#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Parameters
{
// Text shown for the "tone" frequency, e.g. 8800 Hz -> "8.8 kHz".
juce::String toneText (float hz);

// Reads a "tone" text back in hertz: "8.8 kHz", "8.8k" and "8800" all give 8800.
float toneFromText (const juce::String& text);
} // namespace Parameters
