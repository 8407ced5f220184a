#pragma once

#include <juce_core/juce_core.h>

// Runs the test host (tools/host) on a built plug-in in a fresh temporary HOME and returns its
// JSON answer. The temporary HOME also receives the LV2 bundle under ~/.lv2, where JUCE's LV2
// hosting looks for plug-ins.
namespace hostrunner
{
enum class Format { vst3, lv2 };

const char* formatName (Format);

// The bundle of the built plug-in of that format.
juce::File bundle (Format);

struct Result
{
    int exitCode = -1;
    juce::String output;
    juce::var json;
};

Result run (Format, const juce::StringArray& commandAndArgs, int timeoutMs = 120000);
} // namespace hostrunner
