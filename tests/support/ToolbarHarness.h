#pragma once

#include "engine/PluginProcessor.h"
#include "framework/Toolbar.h"
#include "support/TempHome.h"

#include <memory>

namespace testsupport
{
// A toolbar on a processor's own session in a temporary HOME, with a component that stands for
// the editor's content (the parent the toolbar puts its tooltip and cards into). The test makes
// the toolbar with the hooks it needs and places it.
struct ToolbarHarness
{
    TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    ka::Session& session { *processor.session };
    juce::Component window;
    std::unique_ptr<ka::Toolbar> toolbar;

    ~ToolbarHarness() { toolbar.reset(); }
};
} // namespace testsupport
