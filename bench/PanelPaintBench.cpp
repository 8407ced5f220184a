// Cost of painting the hardware panel at display scales 1 and 2, as JUCE paints it: the whole
// panel once, unchanged (what a window newly shown or uncovered needs) and after a change of all
// of it (every layer painted again), and frame by frame what the per-frame
// step asks to be repainted while nothing moves, while one knob glides and while the LED meter
// shows a level, and while the disc spins (its picture rendered anew every frame). Each frame
// advances the panel, gathers the areas it marked for repainting and paints the panel clipped to
// them. All are set against the bare blit of the panel's static layer at the same scale, measured
// in the same run. The 50th and 95th percentiles of one frame (step and paint) are reported as
// counters (p50Ms, p95Ms), those of its paint alone as paintP50Ms and paintP95Ms, with the share
// of the panel's area repainted a frame.

#include "PanelRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
struct Bench : PanelRig
{
    juce::Image canvas;
    float scale;

    explicit Bench (float s, bool spin = false)
        : canvas (juce::Image::ARGB, (int) std::ceil (900 * s), (int) std::ceil (500 * s), true),
          scale (s)
    {
        view.spinOn = spin; // else the disc at rest, as nothing else moves either
        setPlain (ParamIds::amount, 50.0f);
        paint ({ view.getLocalBounds() }); // builds the caches
        for (int i = 0; i < 120; ++i)
            frame(); // settles
    }

    void paint (const juce::RectangleList<int>& areas)
    {
        if (areas.isEmpty())
            return;
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (areas);
        view.paint (g);
    }
};

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double percentile (std::vector<double> times, double q)
{
    std::sort (times.begin(), times.end());
    return times.empty() ? 0.0 : times[(size_t) (q * (double) (times.size() - 1))];
}

void report (benchmark::State& state, const std::vector<double>& times, double area)
{
    state.counters["p50Ms"] = percentile (times, 0.5);
    state.counters["p95Ms"] = percentile (times, 0.95);
    state.counters["areaShare"] = area;
}

float scaleOf (const benchmark::State& state) { return (float) state.range (0); }

// The reference: the static layer alone, blitted over the whole panel.
void PanelBlit (benchmark::State& state)
{
    Bench b (scaleOf (state));
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (b.canvas);
        g.addTransform (juce::AffineTransform::scale (b.scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (b.view.backgroundCache, b.view.getLocalBounds().toFloat());
        times.push_back (millisecondsSince (start));
    }
    report (state, times, 1.0);
}

void PanelPaintWhole (benchmark::State& state)
{
    Bench b (scaleOf (state));
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        b.paint ({ b.view.getLocalBounds() });
        times.push_back (millisecondsSince (start));
    }
    report (state, times, 1.0);
    state.SetLabel ("vs PanelBlit/" + std::to_string (state.range (0)));
}

void PanelPaintWholeChanged (benchmark::State& state)
{
    Bench b (scaleOf (state));
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        b.view.markChanged();
        b.paint ({ b.view.getLocalBounds() });
        times.push_back (millisecondsSince (start));
    }
    report (state, times, 1.0);
    state.SetLabel ("vs PanelBlit/" + std::to_string (state.range (0)));
}

// Frame after frame, something changing (or nothing) before each step.
void frames (benchmark::State& state, const std::function<void (Bench&, int)>& change, bool spin = false)
{
    Bench b (scaleOf (state), spin);
    std::vector<double> times, paints;
    double area = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        change (b, n++);
        const auto start = std::chrono::steady_clock::now();
        const auto areas = b.frame();
        const auto painting = std::chrono::steady_clock::now();
        b.paint (areas);
        times.push_back (millisecondsSince (start));
        paints.push_back (millisecondsSince (painting));
        for (const auto& r : areas)
            area += (double) r.getWidth() * r.getHeight() / (900.0 * 500.0);
    }
    report (state, times, n > 0 ? area / n : 0.0);
    state.counters["paintP50Ms"] = percentile (paints, 0.5);
    state.counters["paintP95Ms"] = percentile (paints, 0.95);
    state.SetLabel ("vs PanelBlit/" + std::to_string (state.range (0)));
}

void PanelFrameStill (benchmark::State& state)
{
    frames (state, [] (Bench&, int) {});
}

void PanelFrameKnobMoving (benchmark::State& state)
{
    // The tone knob sweeping back and forth, as host automation moves it.
    frames (state, [] (Bench& b, int n) { b.processor.parameters.getParameter (ParamIds::tone)->setValueNotifyingHost ((float) (n % 120) / 120.0f); });
}

void PanelFrameMeterMoving (benchmark::State& state)
{
    // A level that rises and falls, as music does.
    frames (state, [] (Bench& b, int n) { b.processor.inputPeak.store (0.2f + 0.6f * (float) ((n * 7) % 11) / 11.0f); });
}
void PanelFrameDiscMoving (benchmark::State& state)
{
    // The disc spinning at the fader's 50 %, with nothing else moving.
    frames (state, [] (Bench&, int) {}, true);
}
} // namespace

BENCHMARK (PanelBlit)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelPaintWhole)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelPaintWholeChanged)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelFrameStill)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelFrameKnobMoving)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelFrameMeterMoving)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (PanelFrameDiscMoving)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
