#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// Counts the repaints of a visible component, on a screen or not: JUCE tells a component's cached
// image of every area repaint() marks. Attached, it replaces the component's painting with
// nothing, so it suits tests that only count.
class RepaintCount : public juce::CachedComponentImage
{
public:
    // The component owns the counter from then on.
    static RepaintCount& attach (juce::Component& component)
    {
        auto* counter = new RepaintCount();
        component.setCachedComponentImage (counter);
        return *counter;
    }

    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count > 0; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
    void releaseResources() override {}
};
} // namespace testsupport
