#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CaptureBuffer.h"
#include "LatencyHandOver.h"
#include "dsp/ButterworthSplit.h"
#include "dsp/Biquad.h"
#include "dsp/Compressor.h"
#include "dsp/DcBlocker.h"
#include "dsp/Delay.h"
#include "dsp/FoldCurve.h"
#include "dsp/IirOversampler.h"
#include "dsp/LinearPhaseSplit.h"
#include "dsp/Oversampler.h"
#include "dsp/Ramp.h"
#include "dsp/SplitBank.h"
#include "framework/Session.h"
#include "update/ServiceClient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The plug-in instance: buses, the 13 parameters, programs, state, the audio path and the
// capture rings and input peak that the panel reads.
class TornelixAudioProcessor : public juce::AudioProcessor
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

    LatencyHandOver latencyHandOver;

    // Keeps the process-wide service client, with its update record and check spacing, alive
    // while any plug-in instance exists; the processor itself calls nothing on it.
    juce::SharedResourcePointer<txupdate::ServiceClient> service;

    // "introPlayed": whether the panel's intro has played for this plug-in state. Kept in an atomic,
    // not in the parameter tree: a host may copy or replace that tree on its own thread while the
    // editor marks the intro on the message thread. The state writer puts it into the saved copy,
    // first among the root attributes once set; the reader takes it from the restored tree.
    bool markIntroPlayed() noexcept { return ! introPlayed.exchange (true); } // true on the first call
    bool hasIntroPlayed() const noexcept { return introPlayed.load(); }
    void writeIntroPlayed (juce::ValueTree& stateCopy) const;
    void readIntroPlayed (juce::ValueTree& restoredState);

private:
    friend struct ProcessorProbe; // the tests' view of the audio path's state

    // The session's configuration: company, product, version, preset and tracked parameters, the
    // two factory programs as factory presets, and the factory-preset callback.
    ka::Config makeSessionConfig();

    std::atomic<bool> resetRequested { false };

    // ---- Audio engine (ProcessorAudio.cpp) ----
    void runEffect (juce::AudioBuffer<float>& buffer);
    void processChunk (float* const* io, int numChannels, int numSamples);
    void updateSettings (bool force);
    void clearAudioState();
    void completeModeSwitch();
    void reportPreparedLatency (int latency); // preparing thread
    void applyPendingLatency();               // message thread

    // Hands a latency change of the audio thread to the host from the message thread: the audio
    // thread only stores it in latencyHandOver, this timer picks it up. (An asynchronous message
    // would lock, allocate and signal on the audio thread.)
    struct LatencyPoll : juce::Timer
    {
        explicit LatencyPoll (TornelixAudioProcessor& p) : owner (p) {}
        ~LatencyPoll() override { stopTimer(); }
        void timerCallback() override { owner.applyPendingLatency(); }
        TornelixAudioProcessor& owner;
    };

    enum class SwitchState { Idle = 0, FadingOut = 1, FadingIn = 2 };

    // Plain defaults of the parameters the audio path reads, taken from the parameters themselves
    // in prepareToPlay; they stand in for raw values that are not finite.
    struct Defaults
    {
        float amount = 0, drive = 0, squash = 0, sub = 0, tone = 0, mix = 0, output = 0, split = 0,
              mode = 0, safety = 0, phase = 0, bypass = 0;
    };

    LatencyPoll latencyPoll { *this };
    Defaults defaults;
    bool audioReady = false; // prepared at a usable rate; until then blocks pass through untouched
    double sampleRate = 44100.0;
    int maxBlock = 512;
    bool fadePending = false;
    int fadeRemaining = 0;
    int fadeLength = 1;
    bool lowLatency = false;
    int latencyFor[2] { 0, 0 };
    SwitchState switchState = SwitchState::Idle;
    float switchGain = 1.0f;
    float switchStep = 1.0f;
    int switchHold = 0; // samples the fade-in waits for the new path's delayed signal
    juce::AudioBuffer<float> highBuffer, lowBuffer;
    std::vector<float> dryMinusLow[2];
    std::vector<float> blendTrace;
    txdsp::Ramp driveRamp, foldActiveRamp, subRamp, mixRamp, outputRamp, makeupRamp, blendRamp, bypassRamp;
    bool bipolar = false, softClip = false, squashOn = false;
    float foldBlendTarget = 0.0f, foldCount = 9.0f;
    float lastToneHz = -1.0f, lastSquash = -1.0f;
    txdsp::FoldCurve foldCurve;
    // A change of "mode" is crossfaded over modeFadeLength samples: foldBipolar is the map in
    // effect (the new one during a fade), fadingCurve the old mode's curve, modeFadePos the samples
    // since the fade began (-1 at rest) and modeWeight the new map's share per sample of a chunk.
    bool foldBipolar = false;
    int modeFadePos = -1;
    int modeFadeLength = 1;
    txdsp::FoldCurve fadingCurve;
    std::vector<float> modeWeight;
    txdsp::SplitBank splitBank;
    txdsp::LinearPhaseSplit linearSplit[2];
    txdsp::ButterworthSplit butterworthSplit[2];
    txdsp::DcBlocker dcBlocker[2];
    txdsp::Biquad toneFolded[2], toneClean[2];
    txdsp::Compressor squashComp, leveller;
    txdsp::IirOversampler iirOversampling;
    txdsp::Oversampler firOversampler;
    std::array<txdsp::Delay, 2> linearLowDelay, linearDryDelay, linearSplitDryDelay, lowLatencyLowDelay,
        lowLatencyDryDelay;

    std::atomic<int> currentProgram { 0 };
    std::atomic<std::uint32_t> lastStateLoadMs { 0 };
    std::atomic<bool> introPlayed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelixAudioProcessor)
};
