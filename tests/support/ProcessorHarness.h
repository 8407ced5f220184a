#pragma once

#include "engine/PluginProcessor.h"
#include "framework/Session.h"
#include "support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// A processor with its session on a message thread of the test process, in a fresh HOME (so that
// the presets folder is a temporary one), with parameter access in plain values.
struct ProcessorHarness
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    TornelixAudioProcessor processor;
    ka::Session& session { *processor.session };

    explicit ProcessorHarness (const juce::String& homeName = "home") : home (homeName) {}

    juce::RangedAudioParameter& param (const char* id) { return *session.param (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void set (const char* id, float plainValue) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue)); }
    juce::String text (const char* id) { return param (id).getCurrentValueAsText(); }
};
} // namespace testsupport
