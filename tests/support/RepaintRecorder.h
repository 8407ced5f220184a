#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// Collects what a component marks for repainting without a window: JUCE tells a component's
// cached image about every repaint request, and this one keeps only the areas. Give it to the
// component with setCachedComponentImage (which takes it over) after the component has its size;
// the component must be visible, as JUCE passes on no repaint of an invisible one.
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Rectangle<int> bounds) : whole (bounds) {}

    juce::RectangleList<int> areas;
    juce::Rectangle<int> whole;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add (whole);
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area.getIntersection (whole));
        return true;
    }
    void releaseResources() override {}
};
} // namespace testsupport
