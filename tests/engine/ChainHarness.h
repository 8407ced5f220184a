#pragma once

// Drives a TornelixAudioProcessor in-process as a host would: plain parameter values, blocks of
// any size, signals kept as one vector per channel.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace chain
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

// A message thread for tests that need timers. Processors built without a message manager (as
// other tests do) leave JUCE's timer thread created but never started, and it would stay so under
// a later message manager; it is disposed of first, so timers run here as they do in a host.
struct MessageThread
{
    struct CleanSlate
    {
        CleanSlate() { juce::DeletedAtShutdown::deleteAll(); }
    } cleanSlate; // before the initialiser
    juce::ScopedJuceInitialiser_GUI gui;
};

inline constexpr int linearPhase = 0;
inline constexpr int lowLatency = 1;

inline const char* modeName (int mode) { return mode == linearPhase ? "Linear Phase" : "Low Latency"; }

inline void set (TornelixAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Every parameter at its default.
inline void setDefaults (TornelixAudioProcessor& p)
{
    for (auto* id : ParamIds::all)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->getDefaultValue());
    }
}

// The settings that push the chain hardest.
inline void setExtreme (TornelixAudioProcessor& p, bool bipolar)
{
    set (p, ParamIds::amount, 100.0f);
    set (p, ParamIds::drive, 24.0f);
    set (p, ParamIds::squash, 100.0f);
    set (p, ParamIds::split, 200.0f);
    set (p, ParamIds::mode, bipolar ? 1.0f : 0.0f);
    set (p, ParamIds::sub, 12.0f);
    set (p, ParamIds::tone, 1500.0f);
    set (p, ParamIds::mix, 100.0f);
    set (p, ParamIds::output, 12.0f);
}

// White noise of the given level, different per channel; the first sample is 0, so no start fade
// is armed and the output can be compared with the input sample for sample.
inline Signal noise (int channels, int length, float level, int seed = 7)
{
    juce::Random random (seed);
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : s)
        for (auto& x : ch)
            x = level * (2.0f * random.nextFloat() - 1.0f);
    for (auto& ch : s)
        if (! ch.empty())
            ch[0] = 0.0f;
    return s;
}

inline Signal sine (int channels, int length, double hz, double rate, float level)
{
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + 0.3 * c);
    return s;
}

// Runs the signal through p in blocks of `block` samples (the last one shorter); `before` is
// called ahead of each block with its start position. Host bypass uses processBlockBypassed.
inline Signal process (TornelixAudioProcessor& p, const Signal& in, int block, bool hostBypass = false,
                       const std::function<void (int)>& before = {})
{
    const int channels = (int) in.size();
    const int length = channels > 0 ? (int) in[0].size() : 0;
    Signal out = in;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < length; pos += block)
    {
        if (before)
            before (pos);
        const int n = std::min (block, length - pos);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + pos, n);
        if (hostBypass)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[(size_t) c].begin() + pos);
    }
    return out;
}

// Largest step between neighbouring samples of any channel, from sample `from` on.
inline float largestStep (const Signal& s, int from = 1)
{
    float step = 0.0f;
    for (const auto& ch : s)
        for (size_t i = (size_t) std::max (1, from); i < ch.size(); ++i)
            step = std::max (step, std::abs (ch[i] - ch[i - 1]));
    return step;
}

// Samples [from, to) of every channel.
inline Signal slice (const Signal& s, int from, int to)
{
    Signal r;
    for (const auto& ch : s)
        r.emplace_back (ch.begin() + from, ch.begin() + to);
    return r;
}
} // namespace chain
