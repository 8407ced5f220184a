/*
 * Builds a product's settings path on a base folder chosen at compile time by platform.
 */
#include "framework/SettingsFolder.h"

namespace ka
{
juce::File settingsFolder (const juce::String& product)
{
   #if JUCE_MAC
    // JUCE returns ~/Library here on macOS, so Application Support is added by hand.
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
   #elif JUCE_LINUX || JUCE_BSD
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An unset variable gives empty text, which is not absolute, so .config is used.
    const auto base = juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
   #else
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
    return base.getChildFile (product);
}
} // namespace ka
