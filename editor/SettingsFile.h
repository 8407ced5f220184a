#pragma once

#include <juce_core/juce_core.h>

// The per-user settings file in JUCE's XML properties form: a root "PROPERTIES" holding one
// "VALUE" per key, the key in "name" and its text in "val". It is outside input like a preset:
// read only as a regular file of at most maxBytes through the framework's XML check, so a pipe,
// a device, a huge or a malformed file reads as no settings at all, without blocking.
class SettingsFile
{
public:
    static constexpr juce::int64 maxBytes = 64 * 1024; // the file holds one short value

    // Reads the file; keys are matched case-sensitively.
    explicit SettingsFile (juce::File file);

    juce::String getValue (const juce::String& key, const juce::String& fallback) const;

    // Sets the key and, if its text changed, writes the whole file at once (creating its folder).
    // Ok when nothing needed writing. Written as ka::writeXmlFile writes: through a temporary file,
    // so a failed write leaves the old file whole; through a link to the file it leads to; never
    // over a folder, pipe or device. Keys read from the file are written back with it.
    juce::Result setValue (const juce::String& key, const juce::String& value);

private:
    juce::File file;
    juce::StringPairArray values { false };
};
