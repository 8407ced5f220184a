#pragma once

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "panel/FunView.h"
#include "tests/support/RepaintRecorder.h"

#include <BinaryData.h>

// The panel the painting benches drive: a processor and its panel without a window, the logo
// set, frames at 60 a second gathering what each frame marks for repainting.
struct PanelRig
{
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    FunView view { processor };
    testsupport::RepaintRecorder* recorder = new testsupport::RepaintRecorder ({ 0, 0, 900, 500 });
    double now = 10.0;
    double phase = 0.0;

    PanelRig()
    {
        view.setSize (900, 500);
        view.setVisible (true); // JUCE passes on no repaint of an invisible component
        view.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
        view.setCachedComponentImage (recorder); // owned by the panel from here on
    }

    void setPlain (const char* id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // One display frame: the panel's step, then what it marked, gathered.
    juce::RectangleList<int> frame()
    {
        now += 1.0 / 60.0;
        recorder->areas.clear();
        view.advance (now, 1.0 / 60.0);
        return recorder->areas;
    }

    // One frame's worth (800 samples at 48 kHz) of a loud 110 Hz tone through the processor, as
    // the audio thread plays it; prepareToPlay (48000, 800) first.
    void playLoud()
    {
        juce::AudioBuffer<float> buffer (2, 800);
        for (int i = 0; i < 800; ++i)
        {
            const auto v = 0.6f * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 110.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};
