#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A new name in the temporary folder, unique across the test processes that run in parallel (a
// name that is merely free when checked can be taken by another process before it is created).
juce::File uniqueTempChild (const juce::String& prefix, const juce::String& suffix = {});

// A fresh HOME for the life of the object, so that the user's Documents folder (and with it the
// presets folder) resolves inside it; the previous HOME comes back afterwards and the folder is
// deleted. It holds only ~/.config/Tornelix/server.txt, which sends the update check to a local
// port where nothing listens.
class TempHome
{
public:
    // `leafName` lets a test put unusual characters into the path.
    explicit TempHome (const juce::String& leafName = "home");
    ~TempHome();

    const juce::File& folder() const { return home; }

    // Documents/Kelvane Audio/Tornelix/Presets inside this HOME (not created).
    juce::File presets() const;

private:
    juce::File root, home;
    juce::String previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};
} // namespace testsupport
