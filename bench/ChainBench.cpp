// Cost of the whole effect chain (the processor's processBlock) per stereo block, in both split
// modes, at 48 and 96 kHz, with 512- and 32-sample blocks, in three situations: steady settings, a
// running sweep of "split", and "Wavefold" at 100 % Bipolar. Each is set against the bare cost of
// juce::dsp::Oversampling 16x up and down with the same four stages on the same input (polyphase
// IIR for Low Latency, FIR equiripple for Linear Phase), measured in the same run. The worst single
// callback is reported as a counter (worstUs, and worstLoad as a share of the block's duration),
// and preparation is timed cold (crossover tables built) and warm (tables reused).

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "engine/dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
enum Scenario
{
    steady = 0,     // "Wavefold" 50 %, Unipolar, everything else at its default
    splitSweep = 1, // as steady, with "split" swept between 50 and 200 Hz all the time
    foldBipolar = 2 // "Wavefold" 100 %, Bipolar
};

constexpr int linearPhase = 0, lowLatency = 1;

// Two seconds of a stereo test signal: a low tone and a higher one, different per channel.
juce::AudioBuffer<float> testSignal (double rate)
{
    const int length = (int) (2.0 * rate);
    juce::AudioBuffer<float> x (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            x.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t + c)
                                        + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1250.0 * t)));
        }
    return x;
}

void setPlain (TornelixAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void setRealTime (benchmark::State& state, double rate, int block)
{
    state.counters["frames"] = (double) block;
    state.counters["sampleRate"] = rate;
    state.SetItemsProcessed (state.iterations() * block);
}

// Feeds the next block of the test signal into buffer, wrapping around.
struct Feed
{
    const juce::AudioBuffer<float>& source;
    int position = 0;

    void next (juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        if (position + n > source.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, position, n);
        position += n;
    }
};

std::string referenceName (double rate, int block, int mode)
{
    return "JuceOversampling16x/" + std::to_string ((int) rate) + "/" + std::to_string (block) + "/"
         + std::to_string (mode);
}

// The reference: JUCE's 16x oversampler with the chain's stage designs, up and down, nothing at 16x.
void JuceOversampling16x (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int mode = (int) state.range (2);
    using OS = juce::dsp::Oversampling<float>;
    OS os (2);
    os.clearOversamplingStages();
    for (const auto& d : txdsp::Oversampler::designs)
        os.addOversamplingStage (mode == lowLatency ? OS::filterHalfBandPolyphaseIIR : OS::filterHalfBandFIREquiripple,
                                 d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation);
    os.initProcessing ((size_t) block);

    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    for (auto _ : state)
    {
        feed.next (buffer);
        juce::dsp::AudioBlock<float> io (buffer);
        auto up = os.processSamplesUp (io);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (io);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
}

void Chain (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int mode = (int) state.range (2);
    const auto scenario = (Scenario) state.range (3);

    TornelixAudioProcessor p;
    setPlain (p, ParamIds::phase, (float) mode);
    setPlain (p, ParamIds::amount, scenario == foldBipolar ? 100.0f : 50.0f);
    setPlain (p, ParamIds::mode, scenario == foldBipolar ? 1.0f : 0.0f);
    p.prepareToPlay (rate, block);

    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* split = p.parameters.getRawParameterValue (ParamIds::split);

    // Past the start fade and the parameter ramps before measuring.
    for (int i = 0; i < (int) (0.5 * rate) / block; ++i)
    {
        feed.next (buffer);
        p.processBlock (buffer, midi);
    }

    // The sweep turns round every 0.3 s, so the split glides (a factor of 4 per 0.25 s) all the time.
    const int64_t sweepBlocks = std::max<int64_t> (1, (int64_t) (0.3 * rate) / block);
    int64_t blocks = 0;
    double worst = 0.0;
    for (auto _ : state)
    {
        if (scenario == splitSweep)
            split->store ((blocks / sweepBlocks) % 2 == 0 ? 200.0f : 50.0f, std::memory_order_relaxed);
        ++blocks;
        feed.next (buffer);
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        worst = std::max (worst, elapsed);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
    state.counters["worstUs"] = worst * 1.0e6;
    state.counters["worstLoad"] = worst / (block / rate);
    state.SetLabel ("vs " + referenceName (rate, block, mode));
}

BENCHMARK (JuceOversampling16x)->ArgsProduct ({ { 48000, 96000 }, { 512, 32 }, { linearPhase, lowLatency } });
BENCHMARK (Chain)->ArgsProduct ({ { 48000, 96000 }, { 512, 32 }, { linearPhase, lowLatency }, { steady, splitSweep, foldBipolar } });

// The worst callbacks of all: mode switches (each clears every filter, delay and convolution state)
// and bypass toggles, one after another, at 48 kHz in 512-sample blocks.
void ChainSwitching (benchmark::State& state)
{
    const double rate = 48000.0;
    const int block = 512;
    TornelixAudioProcessor p;
    setPlain (p, ParamIds::amount, 70.0f);
    p.prepareToPlay (rate, block);
    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* phase = p.parameters.getRawParameterValue (ParamIds::phase);
    auto* bypass = p.parameters.getRawParameterValue (ParamIds::bypass);

    int64_t blocks = 0;
    double worst = 0.0;
    for (auto _ : state)
    {
        if (blocks % 40 == 0)
            phase->store (phase->load() > 0.5f ? 0.0f : 1.0f);
        if (blocks % 40 == 20)
            bypass->store (bypass->load() > 0.5f ? 0.0f : 1.0f);
        ++blocks;
        feed.next (buffer);
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
    state.counters["worstUs"] = worst * 1.0e6;
    state.counters["worstLoad"] = worst / (block / rate);
    state.SetLabel ("vs " + referenceName (rate, block, linearPhase));
}

BENCHMARK (ChainSwitching);

// Preparation at 48 kHz for 512-sample blocks. Cold: no instance holds the crossover tables for the
// rate, so they are built. Warm: the same rate again, the tables are kept.
void PrepareCold (benchmark::State& state)
{
    TornelixAudioProcessor p;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.prepareToPlay (44100.0, 512); // lets go of the 48 kHz tables
        state.ResumeTiming();
        p.prepareToPlay (48000.0, 512);
    }
}

void PrepareWarm (benchmark::State& state)
{
    TornelixAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    for (auto _ : state)
        p.prepareToPlay (48000.0, 512);
    state.SetLabel ("vs PrepareCold");
}

BENCHMARK (PrepareCold)->Unit (benchmark::kMillisecond);
BENCHMARK (PrepareWarm)->Unit (benchmark::kMillisecond);
} // namespace
