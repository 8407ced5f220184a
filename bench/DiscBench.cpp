// Cost of the panel's disc per display frame: its simulation (capture analysis, spin, colours)
// and its rendering step, at display scales 1, 1.5 and 2, in five states (at rest, steady spin,
// accelerating spin, lens with loud audio, whole-turn blur), rendered inline on the calling
// thread and in 2, 3 and 4 slices on the panel's pool. Each frame is timed on its own; the
// counters give the median and the 95th percentile in milliseconds, and every sliced run is set
// against the inline run of the same state and scale. The one-off costs, preparing the disc for
// a display scale and the spectrum of the disc picture, are timed too.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "panel/DiscColours.h"
#include "panel/FunView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
enum class DiscState
{
    rest,         // amount 0, no audio: nothing to render
    steady,       // amount 50, no audio: a steady spin, the blur built once
    accelerating, // the amount rising again and again: the blur rebuilt every frame
    loudLens,     // amount 80 with loud audio: the lens bends every frame
    wholeTurn     // faster than 20 turns a second without lens: shown once, then only kept
};

const char* nameOf (DiscState s)
{
    switch (s)
    {
        case DiscState::rest: return "rest";
        case DiscState::steady: return "steady spin";
        case DiscState::accelerating: return "accelerating";
        case DiscState::loudLens: return "lens, loud audio";
        case DiscState::wholeTurn: return "whole-turn blur";
    }
    return "";
}

constexpr double frame = 1.0 / 60.0;

// One processor with a panel, for the whole program (a panel needs the message manager).
struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    std::unique_ptr<FunView> view;
    double phase = 0.0;

    Rig()
    {
        processor.prepareToPlay (48000.0, 800);
        view = std::make_unique<FunView> (processor);
        view->setSize (900, 500);
    }

    // One frame of a loud tone through the processor, as the audio thread would play it.
    void play()
    {
        juce::AudioBuffer<float> buffer (2, 800);
        for (int i = 0; i < 800; ++i)
        {
            const auto v = 0.8f * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 90.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, (size_t) std::lround (p * (double) (v.size() - 1)))];
}

// The disc's share of FunView::advance, in its order.
void discFrame (FunView& v, double dt)
{
    v.analyseDisc (dt);
    v.stepSpin (dt);
    v.stepReflections (dt);
    v.renderOptics (v.discLens());
}

void frameBench (benchmark::State& state, DiscState s, float scale, int slices)
{
    auto& r = rig();
    auto& v = *r.view;
    v.displayScale = scale;
    v.slices = std::max (1, slices);
    v.sliceRunner.setHelpers (slices - 1);
    v.spinOn = true;

    // Settle into the state, untimed.
    const auto amount = s == DiscState::steady ? 50.0f : s == DiscState::loudLens ? 80.0f : s == DiscState::accelerating ? 60.0f : 0.0f;
    auto setUp = [&] (int i) {
        if (s == DiscState::loudLens)
            r.play();
        v.amountShown = s == DiscState::accelerating ? 20.0f + 80.0f * (float) (i % 90) / 90.0f : amount;
        if (s == DiscState::wholeTurn)
            v.spinSpeed = v.spinBoost = 25.0f;
    };
    double t = v.now;
    for (int i = 0; i < 300; ++i)
    {
        setUp (i);
        v.now = (t += frame);
        discFrame (v, frame);
    }

    std::vector<double> ms;
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        setUp (i++);
        v.now = (t += frame);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        discFrame (v, frame);
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["medianMs"] = percentile (ms, 0.5);
    state.counters["p95Ms"] = percentile (ms, 0.95);
}

void prepareBench (benchmark::State& state, float scale)
{
    auto& v = *rig().view;
    for (auto _ : state)
    {
        v.staticDisc = {};
        v.optics.rows.clear();
        v.prepareCd (scale);
    }
}

void spectrumBench (benchmark::State& state)
{
    const auto& picture = rig().view->art->disc;
    for (auto _ : state)
        benchmark::DoNotOptimize (fundisc::buildSpectrum (picture));
}

const bool registered = []
{
    for (auto s : { DiscState::rest, DiscState::steady, DiscState::accelerating, DiscState::loudLens, DiscState::wholeTurn })
        for (float scale : { 1.0f, 1.5f, 2.0f })
        {
            const auto base = std::string ("DiscFrame/") + nameOf (s) + "/scale " + juce::String (scale).toStdString();
            for (int slices : { 1, 2, 3, 4 })
            {
                const auto name = base + (slices == 1 ? "/inline" : "/" + std::to_string (slices) + " slices");
                auto* b = benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& st) {
                    frameBench (st, s, scale, slices);
                    if (slices > 1)
                        st.SetLabel ("vs " + base + "/inline");
                });
                b->Iterations (200)->Unit (benchmark::kMillisecond);
            }
        }
    for (float scale : { 1.0f, 1.5f, 2.0f })
        benchmark::RegisterBenchmark (("DiscPrepare/scale " + juce::String (scale).toStdString()).c_str(),
                                      [=] (benchmark::State& st) { prepareBench (st, scale); })
            ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("DiscSpectrum", spectrumBench)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
