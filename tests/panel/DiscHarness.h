#pragma once

#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// A panel without a window for the disc's tests: frames at 60 a second, audio played through the
// real processor (whose capture rings the disc reads) or written straight into the capture rings.
namespace disctest
{
constexpr double frame = 1.0 / 60.0;

struct Panel
{
    testsupport::ProcessorHarness harness { "disc" };
    std::unique_ptr<FunView> view;
    double t = 100.0;
    double rate = 48000.0;
    double audioPhase = 0.0;

    Panel() { make(); }

    void make()
    {
        view = std::make_unique<FunView> (harness.processor);
        view->setSize (900, 500);
    }

    CaptureBuffer& capture() { return *harness.processor.capture; }

    void step (double dt = frame)
    {
        t += dt;
        view->advance (t, dt);
    }

    // Runs frames for that long; `eachFrame` runs before every frame.
    void run (double seconds, const std::function<void()>& eachFrame = {}, double dt = frame)
    {
        for (double end = t + seconds - 1.0e-9; t < end;)
        {
            if (eachFrame)
                eachFrame();
            step (dt);
        }
    }

    // Makes the processor ready to play, as a host does before the first block.
    void startAudio (double sampleRate = 48000.0)
    {
        rate = sampleRate;
        harness.processor.prepareToPlay (rate, 1024);
    }

    // One frame's worth of a stereo sine through the processor.
    void playFrame (double hz = 110.0, float level = 0.5f, double dt = frame)
    {
        const auto n = (int) std::lround (rate * dt);
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
        {
            const auto v = level * (float) std::sin (audioPhase);
            audioPhase += juce::MathConstants<double>::twoPi * hz / rate;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        juce::MidiBuffer midi;
        harness.processor.processBlock (buffer, midi);
    }

    // Writes `count` samples of f (absolute sample position) into the capture rings as the audio
    // thread does, and publishes the new write index. `position` is the absolute position of the
    // first sample.
    void write (long long position, int count, const std::function<float (int ring, long long at)>& f)
    {
        auto& c = capture();
        for (int i = 0; i < count; ++i)
        {
            const auto at = position + i;
            for (int r = 0; r < 3; ++r)
                c.rings[(size_t) r][(size_t) (at & CaptureBuffer::ringMask)].store (f (r, at), std::memory_order_relaxed);
        }
        c.writeIndex.store ((int) ((position + count) & CaptureBuffer::ringMask), std::memory_order_release);
    }

    // The disc's rendered pixels right now, as renderOptics left them.
    std::vector<uint32_t> pixels() const { return view->discPixels; }
};

/** Each form of the disc square's blend the machine runs: one pixel at a time, four, eight. */
inline std::vector<FunView::ComposeLanes> composeForms()
{
    using Lanes = FunView::ComposeLanes;
    std::vector<Lanes> forms { Lanes::one };
    if (FunView::widestComposeLanes() != Lanes::one)
        forms.push_back (Lanes::four);
    if (FunView::widestComposeLanes() == Lanes::eight)
        forms.push_back (Lanes::eight);
    return forms;
}

/** The still picture with every annulus pixel, which the render pass must write, marked
    0xdeadbeef: the picture a frame starts from, the rest being the still picture it keeps. */
inline std::vector<uint32_t> markedAnnulus (const fundisc::Optics& o, const std::vector<uint32_t>& still)
{
    auto pixels = still;
    for (int r = 0; r < o.size; ++r)
        for (auto q = o.rowQuads[(size_t) r]; q < o.rowQuads[(size_t) r + 1]; ++q)
            for (int x : o.quads[(size_t) q].x)
                pixels[(size_t) r * (size_t) o.size + (size_t) x] = 0xdeadbeefu;
    return pixels;
}
} // namespace disctest
