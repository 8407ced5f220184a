// The latency the processor reports is the delay its output really has, in both split modes, at
// every rate, with bypass, across mode switches and re-preparation.

#include "ChainHarness.h"
#include "engine/dsp/Delay.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace chain;

struct LatencyRow
{
    const char* name;
    double rate;
    int mode;
    int latency; // kernel centre + 67 in Linear Phase, 6 in Low Latency (JUCE 7.0.5 designs)
    int block;   // host block size; the processor is prepared for 512
};

const LatencyRow latencyRows[] = {
    { "Linear Phase at 44.1 kHz", 44100.0, linearPhase, 4771, 512 },
    { "Linear Phase at 48 kHz", 48000.0, linearPhase, 5187, 64 },
    { "Linear Phase at 96 kHz", 96000.0, linearPhase, 10307, 1500 },
    { "Low Latency at 44.1 kHz", 44100.0, lowLatency, 6, 512 },
    { "Low Latency at 48 kHz", 48000.0, lowLatency, 6, 64 },
    { "Low Latency at 96 kHz", 96000.0, lowLatency, 6, 1500 },
};

// Number of samples where out differs from in delayed by `delay` (zeros before the delay).
int mismatches (const Signal& in, const Signal& out, int delay, int from = 0)
{
    int bad = 0;
    for (size_t c = 0; c < in.size(); ++c)
        for (int i = from; i < (int) in[c].size(); ++i)
        {
            const float expected = i >= delay ? in[c][(size_t) (i - delay)] : 0.0f;
            bad += out[c][(size_t) i] != expected ? 1 : 0;
        }
    return bad;
}

TEST (Latency, ReportedForEachModeAndRate)
{
    for (const auto& row : latencyRows)
    {
        TornelixAudioProcessor p;
        set (p, ParamIds::phase, (float) row.mode);
        p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), row.latency) << row.name;
    }
}

// With "mix" at 0 %, "output" at 0 dB and the soft clipper off, only the dry path reaches the
// output: it must be the input delayed by exactly the reported latency, whatever else is set.
TEST (Latency, DryOutputIsTheInputDelayedByTheReportedLatency)
{
    for (const auto& row : latencyRows)
    {
        TornelixAudioProcessor p;
        setExtreme (p, row.mode == linearPhase);
        set (p, ParamIds::mix, 0.0f);
        set (p, ParamIds::output, 0.0f);
        set (p, ParamIds::safety, 0.0f);
        set (p, ParamIds::phase, (float) row.mode);
        p.prepareToPlay (row.rate, 512);

        const int latency = p.getLatencySamples();
        ASSERT_EQ (latency, row.latency) << row.name;
        const auto in = noise (2, latency + 3000, 0.9f);
        const auto out = process (p, in, row.block);
        EXPECT_EQ (mismatches (in, out, latency), 0) << row.name;
    }
}

// Bypass, by the parameter or by the host, gives the input delayed by the same latency once the
// 20 ms ramp has passed, at the harshest settings.
TEST (Latency, BypassIsTheInputDelayedOnceTheRampHasPassed)
{
    struct Row
    {
        const char* name;
        int mode;
        bool host;
    };
    const Row rows[] = {
        { "parameter, Linear Phase", linearPhase, false },
        { "parameter, Low Latency", lowLatency, false },
        { "host, Linear Phase", linearPhase, true },
        { "host, Low Latency", lowLatency, true },
    };
    const double rate = 48000.0;
    const int ramp = (int) (0.02 * rate);
    for (const auto& row : rows)
    {
        TornelixAudioProcessor p;
        setExtreme (p, true);
        set (p, ParamIds::safety, 1.0f);
        set (p, ParamIds::phase, (float) row.mode);
        p.prepareToPlay (rate, 256);
        const int latency = p.getLatencySamples();

        const int before = 4096;
        const auto in = noise (2, before + ramp + latency + 4000, 0.8f);
        const auto first = process (p, slice (in, 0, before), 256);
        if (! row.host)
            set (p, ParamIds::bypass, 1.0f);
        const auto second = process (p, slice (in, before, (int) in[0].size()), 256, row.host);

        Signal out = first;
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), second[c].begin(), second[c].end());
        EXPECT_EQ (mismatches (in, out, latency, before + ramp), 0) << row.name;
        EXPECT_EQ (p.getLatencySamples(), latency) << row.name;
    }
}

// Bypass set before preparation holds from the very first sample.
TEST (Latency, BypassFromThePreparationOn)
{
    for (int mode : { linearPhase, lowLatency })
    {
        TornelixAudioProcessor p;
        setExtreme (p, false);
        set (p, ParamIds::bypass, 1.0f);
        set (p, ParamIds::phase, (float) mode);
        p.prepareToPlay (44100.0, 512);
        const int latency = p.getLatencySamples();
        const auto in = noise (2, latency + 2000, 0.5f);
        EXPECT_EQ (mismatches (in, process (p, in, 512), latency), 0) << mode;
    }
}

// A switch of "phase" reaches the host only through the message thread; afterwards the output is
// delayed by the new latency, in both directions.
TEST (Latency, ModeSwitchHandsTheNewLatencyOverOnTheMessageThread)
{
    MessageThread messageThread;
    TornelixAudioProcessor p;
    set (p, ParamIds::mix, 0.0f);
    set (p, ParamIds::phase, (float) linearPhase);
    p.prepareToPlay (48000.0, 512);
    ASSERT_EQ (p.getLatencySamples(), 5187);

    struct Step
    {
        int mode;
        int latency;
    };
    for (const Step step : { Step { lowLatency, 6 }, Step { linearPhase, 5187 } })
    {
        const int before = p.getLatencySamples();
        set (p, ParamIds::phase, (float) step.mode);
        const auto in = noise (2, 20000, 0.7f, step.mode + 3);
        const auto out = process (p, in, 512);

        EXPECT_EQ (p.latencyHandOver.latency(), step.latency);
        EXPECT_EQ (p.getLatencySamples(), before) << "changed before the message thread ran";
        testsupport::pumpMessages (200);
        EXPECT_EQ (p.getLatencySamples(), step.latency);

        // Once the switch has faded in, the dry output is the input delayed by the new latency.
        const int settled = step.latency + 480 + 480 + 512;
        EXPECT_EQ (mismatches (in, out, step.latency, settled), 0) << step.latency;
    }
}

// A preparation after a finished but not yet handed-over switch reports its own latency, and no
// late hand-over overrides it.
TEST (Latency, PreparationWinsOverAPendingHandOver)
{
    MessageThread messageThread;
    TornelixAudioProcessor p;
    set (p, ParamIds::phase, (float) linearPhase);
    p.prepareToPlay (48000.0, 512);

    set (p, ParamIds::phase, (float) lowLatency);
    process (p, noise (2, 4096, 0.5f), 512);
    ASSERT_EQ (p.latencyHandOver.latency(), 6);
    ASSERT_EQ (p.getLatencySamples(), 5187);

    set (p, ParamIds::phase, (float) linearPhase);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 5187);
    EXPECT_EQ (p.latencyHandOver.latency(), 5187);
    testsupport::pumpMessages (200);
    EXPECT_EQ (p.getLatencySamples(), 5187);

    // The other way round: a Low Latency preparation over a pending Linear Phase hand-over.
    set (p, ParamIds::phase, (float) lowLatency);
    process (p, noise (2, 2048, 0.5f), 512);
    testsupport::pumpMessages (200);
    ASSERT_EQ (p.getLatencySamples(), 6);
    set (p, ParamIds::phase, (float) linearPhase);
    process (p, noise (2, 2048, 0.5f), 512);
    ASSERT_EQ (p.latencyHandOver.latency(), 5187);
    set (p, ParamIds::phase, (float) lowLatency);
    p.prepareToPlay (96000.0, 256);
    testsupport::pumpMessages (200);
    EXPECT_EQ (p.getLatencySamples(), 6);
}

// The block callbacks allocate nothing: not in steady processing, not for host blocks up to four
// times the prepared size, mono or empty blocks, bypass, reset or a mode switch with its hand-over.
TEST (Latency, AudioThreadDoesNotAllocate)
{
    TornelixAudioProcessor p;
    setExtreme (p, true);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> stereo (2, 1024), mono (1, 1024), empty (2, 0);
    juce::MidiBuffer midi;
    juce::Random random (3);
    long allocations = 0;
    auto run = [&] (juce::AudioBuffer<float>& buffer, int samples, bool hostBypass = false)
    {
        buffer.setSize (buffer.getNumChannels(), samples, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        testsupport::ScopedAllocationCount count;
        if (hostBypass)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        allocations += count.count();
    };

    for (int i = 0; i < 50; ++i)
        run (stereo, 256);
    run (stereo, 1024);
    run (mono, 100);
    run (empty, 0);
    set (p, ParamIds::bypass, 1.0f);
    for (int i = 0; i < 10; ++i)
        run (stereo, 256);
    set (p, ParamIds::bypass, 0.0f);
    run (stereo, 256, true);
    p.reset();
    run (stereo, 256);
    set (p, ParamIds::split, 50.0f);
    set (p, ParamIds::phase, (float) lowLatency);
    for (int i = 0; i < 20; ++i)
        run (stereo, 256);
    set (p, ParamIds::phase, (float) linearPhase);
    for (int i = 0; i < 40; ++i)
        run (stereo, 256);
    ASSERT_EQ (p.latencyHandOver.latency(), 5187);
    EXPECT_EQ (allocations, 0);
}

// Before a usable preparation the processor passes audio through untouched, reports no latency and
// does not crash; a later good preparation makes it work.
TEST (Latency, UnusableRatesPassTheAudioThrough)
{
    struct Row
    {
        const char* name;
        bool prepare;
        double rate;
    };
    const Row rows[] = {
        { "never prepared", false, 0.0 },
        { "0 Hz", true, 0.0 },
        { "negative", true, -44100.0 },
        { "not a number", true, std::numeric_limits<double>::quiet_NaN() },
        { "infinite", true, std::numeric_limits<double>::infinity() },
        { "100 Hz (no crossover table fits)", true, 100.0 },
        { "1000 Hz", true, 1000.0 },
        { "a billion Hz", true, 1.0e9 },
    };
    for (const auto& row : rows)
    {
        TornelixAudioProcessor p;
        setExtreme (p, true);
        if (row.prepare)
            p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), 0) << row.name;
        const auto in = noise (2, 3000, 0.5f);
        EXPECT_EQ (mismatches (in, process (p, in, 512), 0), 0) << row.name;
        p.reset();
        EXPECT_EQ (mismatches (in, process (p, in, 700, true), 0), 0) << row.name;

        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.getLatencySamples(), 4771) << row.name;
        const auto out = process (p, noise (2, 3000, 0.5f), 512);
        for (const auto& ch : out)
            for (float x : ch)
                ASSERT_TRUE (std::isfinite (x)) << row.name;

        // And a bad rate after a good one falls back to passing through.
        if (row.prepare)
        {
            p.prepareToPlay (row.rate, 512);
            EXPECT_EQ (p.getLatencySamples(), 0) << row.name;
            EXPECT_EQ (mismatches (in, process (p, in, 512), 0), 0) << row.name;
        }
    }
}

// Rates far from the usual ones, down to the lowest one the crossover tables fit: the reported
// latency (kernel centre + 67, or 6) is still the real delay, and the chain stays finite.
TEST (Latency, UnusualButUsableRates)
{
    for (const double rate : { 1300.0, 8000.0, 11025.0, 192000.0 })
        for (int mode : { linearPhase, lowLatency })
        {
            const int expected = mode == lowLatency ? 6 : (int) txdsp::SplitBank::halfFor (rate) + 67;
            TornelixAudioProcessor p;
            setExtreme (p, mode == lowLatency);
            set (p, ParamIds::mix, 0.0f);
            set (p, ParamIds::output, 0.0f);
            set (p, ParamIds::phase, (float) mode);
            p.prepareToPlay (rate, 256);
            ASSERT_EQ (p.getLatencySamples(), expected) << rate;
            const auto in = noise (2, expected + 2000, 0.8f);
            EXPECT_EQ (mismatches (in, process (p, in, 256), expected), 0) << rate << " Hz, mode " << mode;

            set (p, ParamIds::mix, 100.0f);
            for (const auto& ch : process (p, noise (2, 4000, 2.0f), 300))
                for (float x : ch)
                    ASSERT_TRUE (std::isfinite (x)) << rate << " Hz, mode " << mode;
        }
}

TEST (Latency, PreparationWithoutABlockSizeUsesOne)
{
    TornelixAudioProcessor p;
    set (p, ParamIds::mix, 0.0f);
    set (p, ParamIds::phase, (float) lowLatency);
    for (int block : { 0, -3 })
    {
        p.prepareToPlay (48000.0, block);
        ASSERT_EQ (p.getLatencySamples(), 6);
        const auto in = noise (2, 600, 0.5f);
        EXPECT_EQ (mismatches (in, process (p, in, 37), 6), 0) << block;
    }
}

TEST (Latency, IntegerDelayLine)
{
    for (int length : { 0, 1, 2, 7, 300 })
    {
        txdsp::Delay d;
        d.setLength (length);
        EXPECT_EQ (d.getLength(), length);
        for (int round = 0; round < 2; ++round)
        {
            for (int i = 0; i < length + 20; ++i)
            {
                const float out = d.process (i == 3 ? 1.0f : 0.0f);
                EXPECT_EQ (out, i == 3 + length ? 1.0f : 0.0f) << "length " << length << " sample " << i;
            }
            d.clear(); // the second round starts from silence again
        }
    }
    txdsp::Delay negative;
    negative.setLength (-4);
    EXPECT_EQ (negative.getLength(), 0);
    EXPECT_EQ (negative.process (0.25f), 0.25f);
}
} // namespace
