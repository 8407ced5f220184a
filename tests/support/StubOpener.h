#pragma once

#include "Deadline.h"

#include <juce_core/juce_core.h>

namespace testsupport
{
// A stand-in `xdg-open` first on PATH for the life of the object: each call appends its
// arguments, one per line, to a record file, so a test sees exactly what the plug-in asked to open,
// and one line on how it was started to another.
class StubOpener
{
public:
    StubOpener();
    ~StubOpener();

    // The lines recorded so far; waits up to `timeoutMs` for at least `count` of them.
    juce::StringArray waitForLines (int count, int timeoutMs = patienceMs) const;

    // The lines recorded so far, without waiting.
    juce::StringArray lines() const;

    // One line per start, waiting as waitForLines does: the opener's process id, its process group,
    // its session and then the descriptors open in a program it starts (`ls`, whose own reading of
    // the folder is one of them), all separated by spaces.
    juce::StringArray waitForStarts (int count, int timeoutMs = patienceMs) const;

    const juce::File& folder() const { return bin; }

private:
    juce::File bin, record, starts;
    juce::String previousPath;

    JUCE_DECLARE_NON_COPYABLE (StubOpener)
};
} // namespace testsupport
