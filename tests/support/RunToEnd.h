#pragma once

#include "Deadline.h"

#include <juce_core/juce_core.h>

namespace testsupport
{
struct Finished
{
    int exitCode = -1;
    juce::String output; // standard output (and error output when asked for)
    bool timedOut = false;
};

// Runs a program to its end and gives its exit code and output; a program still running at the
// deadline is killed (timedOut, exit code -1).
Finished runToEnd (const juce::StringArray& argv, int timeoutMs = patienceMs, bool withErrorOutput = true);
} // namespace testsupport
