// Cost on the message thread and its helpers of showing each new frame of the disc: the paint that
// follows the per-frame step (the disc's square composed again where it moves, the panel's
// picture brought up to date where marked, and that copied into the window), per disc state and
// per placement of the panel in its window: at 100 %, 125 % (its corner on half pixels), 150 %
// and 200 % on a standard screen and at 150 % on a double-density one (three pixels a unit). The
// disc step itself (rendering the disc's picture) runs before each paint and is not counted. Set
// against the floor measured in the same run: one plain copy of the disc square's pixels at that
// placement. The process's CPU time per frame (the pool's helpers included), its 50th and 95th
// percentiles as counters p50Ms and p95Ms.

#include "PanelRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
// Pixels a unit of the panel, and where its corner lies in the window (30 units of toolbar above).
constexpr float placements[] { 1.0f, 1.25f, 1.5f, 2.0f, 3.0f };

double cpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
}

double percentile (std::vector<double> times, double q)
{
    std::sort (times.begin(), times.end());
    return times.empty() ? 0.0 : times[(size_t) (q * (double) (times.size() - 1))];
}

void report (benchmark::State& state, const std::vector<double>& times)
{
    state.counters["p50Ms"] = percentile (times, 0.5);
    state.counters["p95Ms"] = percentile (times, 0.95);
}

enum class Disc
{
    steady,
    accelerating,
    bentByLoudSound
};

struct Bench : PanelRig
{
    float scale;
    juce::Image window;
    Disc disc;
    int frames = 0;

    Bench (float s, Disc d)
        : scale (s),
          window (juce::Image::ARGB, (int) std::ceil (900.0f * s), (int) std::ceil (530.0f * s), true),
          disc (d)
    {
        processor.prepareToPlay (48000.0, 800);
        setPlain (ParamIds::amount, d == Disc::bentByLoudSound ? 80.0f : 50.0f);
        paint ({ view.getLocalBounds() });
        for (int i = 0; i < 180; ++i)
            paint (step());
    }

    // One display frame's step, with what the state changes before it; the areas it marked.
    juce::RectangleList<int> step()
    {
        ++frames;
        if (disc == Disc::accelerating)
            setPlain (ParamIds::amount, (float) (frames % 120) * 100.0f / 120.0f); // the fader raised again and again
        if (disc == Disc::bentByLoudSound)
            playLoud();
        return frame();
    }

    // As the window paints the marked areas: the panel 30 units below the window's top.
    void paint (const juce::RectangleList<int>& areas)
    {
        if (areas.isEmpty())
            return;
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (scale).translated (0.0f, 30.0f * scale));
        g.reduceClipRegion (view.getLocalBounds());
        g.reduceClipRegion (areas);
        view.paint (g);
    }
};

float placementOf (const benchmark::State& state)
{
    return placements[(size_t) state.range (0)];
}

// The floor: the disc square's pixels copied once, as a 32-bit picture, at that placement.
void DiscSquareCopy (benchmark::State& state)
{
    const auto side = (int) std::ceil (368.0f * placementOf (state)) + 1;
    std::vector<uint32_t> from ((size_t) side * (size_t) side, 0xff808080u), to (from.size());
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = cpuMilliseconds();
        std::memcpy (to.data(), from.data(), from.size() * sizeof (uint32_t));
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
        times.push_back (cpuMilliseconds() - start);
    }
    report (state, times);
}

void frames (benchmark::State& state, Disc disc)
{
    Bench b (placementOf (state), disc);
    std::vector<double> times;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto areas = b.step();
        state.ResumeTiming();
        const auto start = cpuMilliseconds();
        b.paint (areas);
        times.push_back (cpuMilliseconds() - start);
    }
    report (state, times);
    state.SetLabel ("vs DiscSquareCopy/" + std::to_string (state.range (0)));
}

void DiscComposePaintSteady (benchmark::State& state)
{
    frames (state, Disc::steady);
}

void DiscComposePaintAccelerating (benchmark::State& state)
{
    frames (state, Disc::accelerating);
}

void DiscComposePaintBent (benchmark::State& state)
{
    frames (state, Disc::bentByLoudSound);
}
} // namespace

BENCHMARK (DiscSquareCopy)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (DiscComposePaintSteady)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (DiscComposePaintAccelerating)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (DiscComposePaintBent)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
