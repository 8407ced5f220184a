#include "ChainHarness.h"

#include "engine/dsp/SplitBank.h"
#include "engine/dsp/SplitFrequency.h"
#include "engine/dsp/Voicing.h"

#include <gtest/gtest.h>

#include <cmath>

// The fades of the audio path by their shape and length: a change of "mode" is the blend of the
// two modes' steady outputs over 15 ms, lined up with the fold path's delay; a change of "phase"
// fades the old path out over 10 ms; the start fade looks at both channels.
using namespace chain;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// A low and a high tone per channel, different on each, quiet enough that the leveller and the
// output saturation stay in their linear ranges.
Signal twoTones (int length, double rate)
{
    Signal s (2, std::vector<float> ((size_t) length));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = (float) (0.12 * std::sin (2.0 * pi * 90.0 * i / rate + c)
                                                 + 0.1 * std::sin (2.0 * pi * (1700.0 + 300.0 * c) * i / rate));
    return s;
}

constexpr float amount = 60.0f, drive = -12.0f;

// Tones far above the split, different on each channel.
Signal highTones (int length, double rate)
{
    Signal s (2, std::vector<float> ((size_t) length));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = (float) (0.03 * std::sin (2.0 * pi * (1700.0 + 300.0 * c) * i / rate)
                                                 + 0.025 * std::sin (2.0 * pi * 3100.0 * i / rate + c));
    return s;
}

// Every parameter at its default, then the row's split mode and settings that fold audibly.
void setUp (TornelixAudioProcessor& p, int phase, float foldMode)
{
    setDefaults (p);
    set (p, ParamIds::amount, amount);
    set (p, ParamIds::squash, 0.0f);
    set (p, ParamIds::drive, drive);
    set (p, ParamIds::mix, 100.0f);
    set (p, ParamIds::split, (float) txdsp::splitMinHz);
    set (p, ParamIds::safety, 0.0f);
    set (p, ParamIds::phase, (float) phase);
    set (p, ParamIds::mode, foldMode);
}
} // namespace

TEST (SwitchFade, ModeChangeIsTheBlendOfBothModesOverFifteenMilliseconds)
{
    struct Row
    {
        int phase;
        double rate;
        int block;
        double within; // share of the difference between the modes
    };
    // The output factor's share is lined up with the whole fold path's delay, but the maps'
    // weights act on the upsampled signal, which the upsampler has already delayed: in Linear
    // Phase by a few dozen samples, so there the output follows the blend within a few percent.
    const Row rows[] {
        { linearPhase, 48000.0, 256, 0.05 },
        { linearPhase, 44100.0, 100, 0.05 },
        { lowLatency, 48000.0, 512, 0.003 },
        { lowLatency, 96000.0, 64, 0.003 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string (modeName (r.phase)) + ", " + std::to_string (r.rate) + " Hz");
        const int switchAt = 150 * r.block, length = switchAt + (int) (0.05 * r.rate);
        // Tones far above the split: the output is the folded high band alone.
        const auto in = highTones (length, r.rate);

        auto runWith = [&] (float from, float to, int& latency) {
            TornelixAudioProcessor p;
            setUp (p, r.phase, from);
            p.prepareToPlay (r.rate, r.block);
            latency = p.getLatencySamples();
            return process (p, in, r.block, false, [&] (int pos) { if (pos == switchAt) set (p, ParamIds::mode, to); });
        };
        int latency = 0;
        const auto unipolar = runWith (0.0f, 0.0f, latency);
        const auto bipolar = runWith (1.0f, 1.0f, latency);
        const auto switched = runWith (0.0f, 1.0f, latency);

        // The fold path's delay: the whole latency in Low Latency, less the kernel centre in
        // Linear Phase. The new mode's share rises over 15 ms once the switch has passed it.
        txdsp::SplitBank bank;
        ASSERT_TRUE (bank.prepare (r.rate));
        const int foldDelay = r.phase == linearPhase ? latency - (int) bank.getTables()->half : latency;
        const double fade = std::round (0.015 * r.rate);

        // The modes' make-up gains differ; the switched run's glides from one to the other in a
        // straight line over 20 ms, starting with the switch.
        const double makeupUni = txdsp::voicing::foldMakeupGain (amount, 0.0f, drive, false);
        const double makeupBip = txdsp::voicing::foldMakeupGain (amount, 0.0f, drive, true);
        const double ramp = std::floor (0.02 * r.rate);

        double worst = 0.0, apart = 0.0;
        for (int t = switchAt - 200; t < length; ++t)
        {
            const auto share = std::clamp ((t - switchAt - foldDelay) / fade, 0.0, 1.0);
            const auto makeup = makeupUni + (makeupBip - makeupUni) * std::clamp ((t - switchAt + 1) / ramp, 0.0, 1.0);
            for (int c = 0; c < 2; ++c)
            {
                const double a = unipolar[(size_t) c][(size_t) t], b = bipolar[(size_t) c][(size_t) t];
                const auto expected = makeup * (a / makeupUni + (b / makeupBip - a / makeupUni) * share);
                const auto err = std::abs (switched[(size_t) c][(size_t) t] - expected);
                worst = std::max (worst, err);
                apart = std::max (apart, std::abs (b - a));
            }
        }
        EXPECT_GT (apart, 0.03) << "the modes sound different";
        EXPECT_LT (worst, r.within * apart);
    }
}

TEST (SwitchFade, PhaseChangeFadesTheOldPathOutOverTenMilliseconds)
{
    struct Row
    {
        int from;
        double rate;
        int block;
        int fadeOut; // 10 ms of samples
    };
    const Row rows[] {
        { linearPhase, 48000.0, 512, 480 },
        { lowLatency, 48000.0, 128, 480 },
        { linearPhase, 44100.0, 256, 441 },
        { lowLatency, 96000.0, 1024, 960 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (std::string ("from ") + modeName (r.from) + ", " + std::to_string (r.rate) + " Hz");
        const int switchAt = 100 * r.block, length = switchAt + 2 * r.fadeOut + r.block;
        const auto in = twoTones (length, r.rate);
        auto runWith = [&] (bool change) {
            TornelixAudioProcessor p;
            setUp (p, r.from, 0.0f);
            p.prepareToPlay (r.rate, r.block);
            return process (p, in, r.block, false,
                            [&] (int pos) { if (change && pos == switchAt) set (p, ParamIds::phase, (float) (1 - r.from)); });
        };
        const auto steady = runWith (false), switched = runWith (true);

        // Until the switch, and over the fade-out, the old path plays on at a gain that falls by
        // 1 / fadeOut a sample; from there the output is silent while the new path fills.
        for (int c = 0; c < 2; ++c)
            for (int t = switchAt - 100; t < switchAt + r.fadeOut + 10; ++t)
            {
                const auto i = t - switchAt;
                const auto gain = i < 0 ? 1.0 : std::max (0.0, 1.0 - (i + 1.0) / r.fadeOut);
                ASSERT_NEAR (switched[(size_t) c][(size_t) t], steady[(size_t) c][(size_t) t] * gain, 2.0e-5)
                    << "channel " << c << ", sample " << i << " of the fade";
            }
        float loudest = 0.0f;
        for (int t = switchAt + r.fadeOut / 2; t < switchAt + r.fadeOut; ++t)
            loudest = std::max (loudest, std::abs (steady[0][(size_t) t]));
        EXPECT_GT (loudest, 0.05f) << "the old path plays through the second half of the fade";
    }
}

TEST (SwitchFade, StartFadeTakesEitherChannelsFirstSample)
{
    struct Row
    {
        const char* name;
        float left, right; // levels of the two channels
        bool faded;
    };
    const Row rows[] {
        { "the second channel alone starts loud", 0.0f, 1.0f, true },
        { "the first channel alone starts loud", 1.0f, 0.0f, true },
        { "the second channel just above the threshold", 0.0f, 0.0011f, true },
        { "both at the threshold", -0.001f, 0.001f, false },
    };
    const double rate = 48000.0;
    const int fade = 240; // 5 ms
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        TornelixAudioProcessor p;
        setDefaults (p);
        set (p, ParamIds::mix, 0.0f); // the dry signal alone, delayed by the latency
        set (p, ParamIds::phase, (float) lowLatency);
        p.prepareToPlay (rate, 64);
        const int latency = p.getLatencySamples();
        const Signal in { std::vector<float> (1000, r.left), std::vector<float> (1000, r.right) };
        const auto out = process (p, in, 64);
        for (int c = 0; c < 2; ++c)
        {
            const auto level = c == 0 ? r.left : r.right;
            for (int i : { 0, fade / 4, fade / 2, 3 * fade / 4, fade - 1, fade, fade + 100 })
            {
                const auto gain = r.faded && i < fade ? 0.5 - 0.5 * std::cos (pi * i / fade) : 1.0;
                EXPECT_NEAR (out[(size_t) c][(size_t) (latency + i)], level * gain, 1.0e-6 + 1.0e-5 * std::abs (level))
                    << "channel " << c << ", sample " << i;
            }
        }
    }
}
