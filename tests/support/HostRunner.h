#pragma once

#include "Deadline.h"

#include <juce_core/juce_core.h>

#include <functional>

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

struct Options
{
    int timeoutMs = 2 * testsupport::patienceMs;
    // Called with the temporary HOME before the host starts, to put other plug-ins beside ours.
    std::function<void (const juce::File& home)> prepareHome;
};

Result run (Format, const juce::StringArray& commandAndArgs, const Options& = {});
} // namespace hostrunner
