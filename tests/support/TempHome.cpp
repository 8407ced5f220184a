#include "TempHome.h"

#include <cstdlib>

namespace testsupport
{
TempHome::TempHome (const juce::String& leafName)
    // Unique per process and object: tests run in parallel processes, and a name that is merely
    // free at the time of the check can be taken by another process before it is created.
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("tornelix-home-" + juce::Uuid().toString()))
{
    home = root.getChildFile (leafName);
    home.createDirectory();

    if (const char* h = std::getenv ("HOME"))
    {
        previous = juce::String::fromUTF8 (h);
        hadPrevious = true;
    }
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    if (hadPrevious)
        setenv ("HOME", previous.toRawUTF8(), 1);
    else
        unsetenv ("HOME");
    root.deleteRecursively();
}

juce::File TempHome::presets() const
{
    return home.getChildFile ("Documents").getChildFile ("Kelvane Audio").getChildFile ("Tornelix").getChildFile ("Presets");
}
} // namespace testsupport
