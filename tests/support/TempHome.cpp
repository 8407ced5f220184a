#include "TempHome.h"

#include <cstdlib>

namespace testsupport
{
juce::File uniqueTempChild (const juce::String& prefix, const juce::String& suffix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString() + suffix);
}

TempHome::TempHome (const juce::String& leafName)
    : root (uniqueTempChild ("tornelix-home"))
{
    home = root.getChildFile (leafName);
    home.createDirectory();

    if (const char* h = std::getenv ("HOME"))
    {
        previous = juce::String::fromUTF8 (h);
        hadPrevious = true;
    }
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The web service's override file points at a local port where nothing listens, so that no
    // test's update check leaves the machine. Tests of the override itself write their own.
    const auto server = home.getChildFile (".config/Tornelix/server.txt");
    server.getParentDirectory().createDirectory();
    server.replaceWithText ("https://127.0.0.1:9");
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
