#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

// What a product tells the framework. The framework itself names no product, parameter or
// preset value: everything it needs arrives here, filled once by the processor and moved into
// its ka::Session.
namespace ka
{
// A factory preset: a display name and PLAIN values (the parameter's own unit, e.g. Hz or dB)
// by parameter ID. IDs that are not preset parameters are ignored when it is applied.
struct FactoryPreset
{
    juce::String name;
    std::map<juce::String, float> values;
};

// The preset a slot or an undo step stands for: a factory preset by index, a user preset by
// file, or nothing (the default, empty reference).
struct PresetRef
{
    int factory = -1;    // index into Config::factoryPresets; -1 for a user preset or none
    juce::String file;   // full path of a user preset file; empty otherwise
    juce::String name;   // display name

    bool isFactory() const { return factory >= 0; }
    bool isUser() const { return factory < 0 && file.isNotEmpty(); }
};

// One row of the preset list: factory presets first, user presets after them.
struct PresetEntry
{
    PresetRef ref;
    bool user = false;
};

struct Config
{
    juce::String company;            // first folder level of the presets folder
    juce::String product;            // second folder level; the "plugin" of a preset file
    juce::String version;            // written into preset files
    juce::StringArray presetParams;  // what presets, slots, copies and the session block cover
    juce::StringArray trackedParams; // whose change gestures become undo steps
    std::vector<FactoryPreset> factoryPresets;
    std::function<void (int)> onFactoryPreset; // after a factory preset was loaded; may be empty
};
} // namespace ka
