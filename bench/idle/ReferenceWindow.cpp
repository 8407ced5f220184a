// The reference for the editor's idle cost: a bare JUCE window of the given size (arguments:
// width height) with one opaque component that paints a plain fill. It runs JUCE's own message
// loop, window peer and display-rate callback, and nothing else, so what the Standalone costs
// beyond it is the plug-in's own.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class Plain final : public juce::Component
{
public:
    Plain (int width, int height)
    {
        setOpaque (true);
        setSize (width, height);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

class ReferenceApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TornelixIdleReference"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const auto width = juce::jlimit (100, 4000, args[0].getIntValue() > 0 ? args[0].getIntValue() : 900);
        const auto height = juce::jlimit (100, 4000, args[1].getIntValue() > 0 ? args[1].getIntValue() : 530);
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(), juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (new Plain (width, height), true);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (ReferenceApp)
