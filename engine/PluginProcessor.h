#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CaptureBuffer.h"
#include "framework/Session.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The plug-in instance: buses, the 13 parameters, programs, state, the audio path and the
// capture rings and input peak that the panel reads.
class TornelixAudioProcessor : public juce::AudioProcessor,
                               public juce::AsyncUpdater
{
public:
    TornelixAudioProcessor();
    ~TornelixAudioProcessor() override;

    const juce::String getName() const override { return "Tornelix"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.25; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 2; }
    int getCurrentProgram() override { return currentProgram.load (std::memory_order_relaxed); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<ka::Session> session; // created last, destroyed first
    std::atomic<float> inputPeak { 0.0f };
    std::unique_ptr<CaptureBuffer> capture;

    std::atomic<float>* amountValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* squashValue = nullptr;
    std::atomic<float>* subValue = nullptr;
    std::atomic<float>* toneValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* splitValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* safetyValue = nullptr;
    std::atomic<float>* phaseValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<int> reportedLatency { 0 };

    // "introPlayed": whether the panel's intro has played for this plug-in state. Kept in an atomic,
    // not in the parameter tree: a host may copy or replace that tree on its own thread while the
    // editor marks the intro on the message thread. The state writer puts it into the saved copy,
    // first among the root attributes once set; the reader takes it from the restored tree.
    bool markIntroPlayed() noexcept { return ! introPlayed.exchange (true); } // true on the first call
    bool hasIntroPlayed() const noexcept { return introPlayed.load(); }
    void writeIntroPlayed (juce::ValueTree& stateCopy) const;
    void readIntroPlayed (juce::ValueTree& restoredState);

private:
    // The session's configuration: company, product, version, preset and tracked parameters, the
    // two factory programs as factory presets, and the factory-preset callback.
    ka::Config makeSessionConfig();

    std::atomic<bool> resetRequested { false };
    std::atomic<int> currentProgram { 0 };
    std::atomic<std::uint32_t> lastStateLoadMs { 0 };
    std::atomic<bool> introPlayed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelixAudioProcessor)
};
