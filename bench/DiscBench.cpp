// Cost of the panel's disc per display frame: its simulation (capture analysis, spin, colours)
// and its rendering step, at display scales 1, 1.5 and 2, in five states (at rest, steady spin,
// accelerating spin, lens with loud audio, whole-turn blur), rendered inline on the calling
// thread and with the panel's three pool threads helping. Each frame is timed on its own, as the
// CPU time of the whole process (the calling thread and the pool's together, counters cpuP50Ms
// and cpuP95Ms) and as the time it takes (p50Ms, p95Ms), in milliseconds. Every frame run is set
// against the floor of its scale, measured in the same run the same way: one plain copy of the
// disc square's pixels. The one-off costs, preparing the disc for a display scale and the
// spectrum of the disc picture, are timed too, and the optics' two passes on their own.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "panel/DiscColours.h"
#include "panel/FunView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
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

double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
}

// Times each call of `once` as process CPU time and as elapsed time, and reports both pairs of
// percentiles.
template <typename Once>
void timeEach (benchmark::State& state, const std::function<void()>& between, Once&& once)
{
    std::vector<double> cpu, wall;
    for (auto _ : state)
    {
        state.PauseTiming();
        between();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = processCpuMs();
        once();
        cpu.push_back (processCpuMs() - cpuStart);
        wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["cpuP50Ms"] = percentile (cpu, 0.5);
    state.counters["cpuP95Ms"] = percentile (cpu, 0.95);
    state.counters["p50Ms"] = percentile (wall, 0.5);
    state.counters["p95Ms"] = percentile (wall, 0.95);
}

// The disc's share of FunView::advance, in its order.
void discFrame (FunView& v, double dt)
{
    v.analyseDisc (dt);
    v.stepSpin (dt);
    v.stepReflections (dt);
    v.renderOptics (v.discLens());
}

void frameBench (benchmark::State& state, DiscState s, float scale, bool pooled)
{
    auto& r = rig();
    auto& v = *r.view;
    v.displayScale = scale;
    v.slices = pooled ? 4 : 1;
    v.sliceRunner.setHelpers (pooled ? 3 : 0);
    v.spinOn = true;

    // Settle into the state, untimed.
    const auto amount = s == DiscState::steady ? 50.0f : s == DiscState::loudLens   ? 80.0f
                                                     : s == DiscState::accelerating ? 60.0f
                                                                                    : 0.0f;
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

    int i = 0;
    timeEach (
        state,
        [&] {
            setUp (i++);
            v.now = (t += frame);
        },
        [&] { discFrame (v, frame); });
}

// The floor: one plain copy of the disc square's pixels at that scale.
void floorBench (benchmark::State& state, float scale)
{
    auto& v = *rig().view;
    v.prepareCd (scale);
    const auto& from = v.discSource;
    std::vector<uint32_t> to (from.size());
    timeEach (
        state, [] {}, [&] {
            std::memcpy (to.data(), from.data(), from.size() * sizeof (uint32_t));
            benchmark::ClobberMemory(); });
}

// The optics' two passes alone, inline, at a steady blur turned a little: the blur, and the
// render pass without and with a lens field (fixed pseudo-random displacements).
enum class Pass
{
    blur,
    render,
    renderWithLens
};

void passBench (benchmark::State& state, Pass pass, float scale)
{
    auto& v = *rig().view;
    v.prepareCd (scale);
    auto& o = v.optics;
    o.rotation = 0.3f;
    o.rotCos = std::cos (juce::MathConstants<float>::twoPi * o.rotation);
    o.rotSin = std::sin (juce::MathConstants<float>::twoPi * o.rotation);
    o.smear = 0.05f;
    o.smearOn = true;
    o.intensity = 0.5f;
    o.buildSrgb (1.125f);
    o.lensOn = pass == Pass::renderWithLens;
    juce::Random random (1);
    for (auto& d : o.lens)
        d = o.lensOn ? random.nextFloat() * 8.0f - 4.0f : 0.0f;
    o.prepareLensSteps();
    o.smearPixels.resize ((size_t) o.polarRows * (size_t) o.polarAngles);
    o.buildSmear (0, o.polarRows);
    std::vector<uint32_t> out (v.discSource.size());
    timeEach (
        state, [] {}, [&] {
            if (pass == Pass::blur)
                o.buildSmear (0, o.polarRows);
            else
                o.renderRows (out.data(), 0, o.size); });
}

void prepareBench (benchmark::State& state, float scale)
{
    auto& v = *rig().view;
    for (auto _ : state)
    {
        v.staticDisc = {};
        v.optics.rowQuads.clear();
        v.prepareCd (scale);
    }
}

void spectrumBench (benchmark::State& state)
{
    const auto& picture = rig().view->art->disc;
    for (auto _ : state)
        benchmark::DoNotOptimize (fundisc::buildSpectrum (picture));
}

const bool registered = [] {
    auto floorOf = [] (float scale) { return "DiscFloor/scale " + juce::String (scale).toStdString(); };
    for (float scale : { 1.0f, 1.5f, 2.0f })
        benchmark::RegisterBenchmark (floorOf (scale).c_str(), [=] (benchmark::State& st) { floorBench (st, scale); })
            ->Iterations (200)
            ->MeasureProcessCPUTime()
            ->Unit (benchmark::kMillisecond);
    for (auto s : { DiscState::rest, DiscState::steady, DiscState::accelerating, DiscState::loudLens, DiscState::wholeTurn })
        for (float scale : { 1.0f, 1.5f, 2.0f })
            for (bool pooled : { false, true })
            {
                const auto name = std::string ("DiscFrame/") + nameOf (s) + "/scale " + juce::String (scale).toStdString()
                                  + (pooled ? "/pool" : "/inline");
                benchmark::RegisterBenchmark (name.c_str(),
                                              [=] (benchmark::State& st) {
                                                  frameBench (st, s, scale, pooled);
                                                  st.SetLabel ("vs " + floorOf (scale));
                                              })
                    ->Iterations (200)
                    ->MeasureProcessCPUTime()
                    ->Unit (benchmark::kMillisecond);
            }
    for (float scale : { 1.0f, 1.5f, 2.0f })
        for (auto [pass, name] : { std::pair { Pass::blur, "blur" }, { Pass::render, "render" }, { Pass::renderWithLens, "render with lens" } })
            benchmark::RegisterBenchmark ((std::string ("DiscPass/") + name + "/scale " + juce::String (scale).toStdString()).c_str(),
                                          [=, p = pass] (benchmark::State& st) {
                                              passBench (st, p, scale);
                                              st.SetLabel ("vs " + floorOf (scale));
                                          })
                ->Iterations (200)
                ->MeasureProcessCPUTime()
                ->Unit (benchmark::kMillisecond);
    for (float scale : { 1.0f, 1.5f, 2.0f })
        benchmark::RegisterBenchmark (("DiscPrepare/scale " + juce::String (scale).toStdString()).c_str(),
                                      [=] (benchmark::State& st) { prepareBench (st, scale); })
            ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("DiscSpectrum", spectrumBench)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
