#pragma once

#include "engine/PluginProcessor.h"

#include <cstdint>

// What the tests read or set of the processor's audio state, through the friendship the
// processor grants this one struct (no accessors in the processor for tests alone).
struct ProcessorProbe
{
    static const txdsp::LinearPhaseSplit& split (const TornelixAudioProcessor& p, int channel) { return p.linearSplit[channel]; }

    // When the last host state was loaded, on JUCE's millisecond counter.
    static void setStateLoadedAt (TornelixAudioProcessor& p, std::uint32_t ms) { p.lastStateLoadMs.store (ms); }
};
