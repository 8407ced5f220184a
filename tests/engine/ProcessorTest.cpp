/*
 * Checks what the processor tells a host and how it stands up to odd call sequences. The tests
 * build a processor directly and question it without an editor: which bus layouts it accepts, its
 * fixed properties and program names, and the state of its capture rings and input peak before
 * audio has run. The last test drives one instance through unprepared, badly prepared, released
 * and bypassed processing, then inspects the shared buffer and the captured sample rate.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using CS = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout (CS in, CS out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

TEST (Processor, BusLayouts)
{
    TornelixAudioProcessor p;
    struct Row { const char* name; CS in; CS out; bool accepted; };
    const Row rows[] = {
        { "mono/mono", CS::mono(), CS::mono(), true },
        { "stereo/stereo", CS::stereo(), CS::stereo(), true },
        { "mono/stereo", CS::mono(), CS::stereo(), false },
        { "stereo/mono", CS::stereo(), CS::mono(), false },
        { "three channels", CS::discreteChannels (3), CS::discreteChannels (3), false },
        { "LCR", CS::createLCR(), CS::createLCR(), false },
        { "disabled input", CS::disabled(), CS::stereo(), false },
        { "disabled output", CS::stereo(), CS::disabled(), false },
        { "both disabled", CS::disabled(), CS::disabled(), false },
    };
    for (const auto& r : rows)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (r.in, r.out)), r.accepted) << r.name;

    // A side chain is not a layout this plug-in has: the host cannot add one.
    auto withSideChain = layout (CS::stereo(), CS::stereo());
    // Makes two input buses beside one output, so the layout is refused although its main stereo
    // pair alone is accepted.
    withSideChain.inputBuses.add (CS::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (withSideChain));
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, FixedAnswers)
{
    TornelixAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tornelix");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.25);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 2);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Index 1 alone has its own name; indices outside the two programs fall back to the name of
    // program 0.
    for (int i : { -1, 0, 2, 99 })
        EXPECT_EQ (p.getProgramName (i), "Full Reset") << i;
    EXPECT_EQ (p.getProgramName (1), "Original");
    // Renaming is accepted as a call but changes nothing, as both names below show.
    p.changeProgramName (0, "Mine");
    p.changeProgramName (1, "Mine");
    EXPECT_EQ (p.getProgramName (0), "Full Reset");
    EXPECT_EQ (p.getProgramName (1), "Original");

    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter()->getName (100), "Bypass");
    // Holds before prepareToPlay has run, with the phase choice at its default.
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Processor, CaptureStartsSilentAt44100)
{
    TornelixAudioProcessor p;
    // Fatal, because the lines below dereference the capture.
    ASSERT_NE (p.capture, nullptr);
    EXPECT_EQ (p.capture->writeIndex.load(), 0);
    EXPECT_FLOAT_EQ (p.capture->sampleRate.load(), 44100.0f);
    for (const auto& ring : p.capture->rings)
        for (const auto& s : ring)
            ASSERT_EQ (s.load(), 0.0f);
    EXPECT_EQ (p.inputPeak.load(), 0.0f);
}

// A host may call anything in any order; none of this may crash or produce non-finite output.
TEST (Processor, HostCallsInAnyOrder)
{
    TornelixAudioProcessor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    p.reset();
    p.reset();
    p.processBlock (buffer, midi); // before any preparation
    // Zero, negative and NaN rates come with block sizes that are zero, negative or ordinary; the
    // processBlock after them must cope with whatever setup they leave.
    p.prepareToPlay (0.0, 0);
    p.prepareToPlay (-1.0, -5);
    p.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 512);
    p.processBlock (buffer, midi);
    p.prepareToPlay (48000.0, 512);
    p.releaseResources();
    p.processBlock (buffer, midi);

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    p.processBlockBypassed (buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    // The last usable rate is still published after releaseResources and the later blocks.
    EXPECT_FLOAT_EQ (p.capture->sampleRate.load(), 48000.0f);
}
} // namespace
