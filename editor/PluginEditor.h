#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ui/LookAndFeel.h"
#include "engine/PluginProcessor.h"
#include "panel/FunView.h"
#include "framework/Toolbar.h"
#include "update/ServiceClient.h"
#include "update/UpdateView.h"

// The plug-in's window: one logical page of 900 x 530 units drawn through one scale transform, the
// interface size, so the window is the page times that factor. It builds the views, connects them
// to the plug-in, drives their animation from one callback per display frame and shows the panel's
// intro the first time a plug-in state is shown.
class TornelixAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TornelixAudioProcessorEditor (TornelixAudioProcessor&);
    ~TornelixAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The interface size. setScale stores a changed size in the settings file and resizes the
    // window; it returns how the save went (ok when nothing needed saving).
    float getScale() const noexcept { return uiScale; }
    juce::Result setScale (float s);

    // The logical page.
    static constexpr int pageWidth = 900;
    static constexpr int pageHeight = 530;

    // The accepted interface sizes, and the size a stored value stands for: the accepted value
    // within 0.01 of it, else 1.0.
    static constexpr float acceptedScales[] { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    static float scaleFromStored (double stored) noexcept;

    // Window size at an interface size: width to the nearest pixel, height rounded down.
    static juce::Point<int> windowSizeFor (float scale) noexcept;

    // Where the interface size is kept: the per-user settings file Tornelix.settings, in
    // Application Support/Tornelix on macOS and in the XDG configuration folder's Tornelix folder
    // on Linux ($XDG_CONFIG_HOME, by default ~/.config).
    static juce::PropertiesFile::Options settingsOptions();

    // The toolbar's typeface (the embedded Inter Medium subset), made on the first construction of
    // any editor and kept until the process ends; null if it cannot be made.
    static juce::Typeface::Ptr barFont();

private:
    void onVBlank (double now);
    void applySize();
    void dismissOwnMenus();
    void openUpdateCard();

    TornelixAudioProcessor& processor;
    txui::LookAndFeel lookAndFeel;
    juce::Component content;
    std::unique_ptr<ka::Toolbar> toolbar; // the top bar; destroyed before content, its parent
    juce::SharedResourcePointer<txupdate::ServiceClient> service; // the update record
    float uiScale = 1.0f;
    juce::Image logo;      // product wordmark: the panel's intro and the update card
    int shownThemeVersion = -1;
    juce::Image makerLogo; // maker wordmark: the toolbar
    double lastFrame = -1.0;
    std::unique_ptr<FunView> funView; // the hardware panel below the toolbar
    std::unique_ptr<txupdate::UpdateView> updateView; // the update card over the panel
    // Declared last: destroyed first, so no frame callback arrives while the editor is torn down.
    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelixAudioProcessorEditor)
};
