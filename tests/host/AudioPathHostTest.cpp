// The audio path of the built plug-in, loaded by the test host through JUCE's VST3 and LV2
// hosting as a DAW loads it: the latency it reports is the delay it has, bypass is the delayed
// input, silence stays silent, the soft clipper bounds the output, switches do not click, and
// random hosts' behaviour gives only finite, normal numbers.

#include "support/HostRunner.h"

#include <gtest/gtest.h>

namespace
{
using hostrunner::Format;

class AudioPath : public ::testing::TestWithParam<Format>
{
};

struct Dump
{
    std::vector<float> in, out; // channel 0 of every frame
};

Dump readDump (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    juce::MemoryInputStream stream (data, false);
    Dump d;
    while (stream.getNumBytesRemaining() >= 8)
    {
        d.in.push_back (stream.readFloat());
        d.out.push_back (stream.readFloat());
    }
    return d;
}

// Samples from `from` on where the output is not the input delayed by `delay`.
int mismatches (const Dump& d, int delay, int from)
{
    int bad = 0;
    for (int i = std::max (from, delay); i < (int) d.out.size(); ++i)
        bad += d.out[(size_t) i] != d.in[(size_t) (i - delay)] ? 1 : 0;
    return bad;
}

float largestStep (const std::vector<float>& x, int from, int to)
{
    float step = 0.0f;
    for (int i = std::max (1, from); i < std::min (to, (int) x.size()); ++i)
        step = std::max (step, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return step;
}

// Parameter values (normalised) that push the chain hard.
const juce::StringArray extreme { "Wavefold=1", "Input=1", "Squash=1", "Mode=1", "Sub=1", "Tone=0" };

hostrunner::Result render (Format format, double rate, int block, int blocks, juce::StringArray args)
{
    juce::StringArray all { "render", juce::String (rate), juce::String (block), juce::String (blocks) };
    all.addArray (args);
    return hostrunner::run (format, all);
}

struct LatencyRow
{
    const char* name;
    double rate;
    const char* phase; // normalised "Phase"
    int latency;
};

const LatencyRow latencyRows[] = {
    { "Linear Phase, 48 kHz", 48000.0, "0", 5187 },
    { "Low Latency, 48 kHz", 48000.0, "1", 6 },
    { "Linear Phase, 44.1 kHz", 44100.0, "0", 4771 },
    { "Low Latency, 96 kHz", 96000.0, "1", 6 },
};

// With "Mix" at 0 % (and "Output" 0 dB, soft clipper off, as by default) the output is the input
// delayed by exactly the latency the host was told. LV2 hands parameters over in the first block,
// so a Low Latency run there starts with a mode switch; the settled part is compared.
TEST_P (AudioPath, ReportedLatencyIsTheRealDelay)
{
    for (const auto& row : latencyRows)
    {
        juce::TemporaryFile dumpFile;
        const int blocks = (3 * row.latency + 12000) / 512 + 1;
        auto args = extreme;
        args.addArray ({ "Mix=0", juce::String ("Phase=") + row.phase, "--signal=noise", "--pace=3",
                         "--dump=" + dumpFile.getFile().getFullPathName() });
        const auto r = render (GetParam(), row.rate, 512, blocks, args);
        ASSERT_EQ (r.exitCode, 0) << row.name << r.output;
        EXPECT_EQ ((int) r.json["latency"], row.latency) << row.name;

        const auto dump = readDump (dumpFile.getFile());
        ASSERT_EQ ((int) dump.out.size(), blocks * 512) << row.name;
        EXPECT_EQ (mismatches (dump, row.latency, 2 * row.latency + 3000), 0) << row.name;
    }
}

// Bypass gives the input delayed by the unchanged latency whatever the settings, by the plug-in's
// own parameter or by the host's bypass (VST3: the host's bypass reaches the plug-in's "bypass").
TEST_P (AudioPath, BypassIsTheDelayedInput)
{
    struct Row
    {
        const char* name;
        const char* how;
        bool vst3Only;
    };
    const Row rows[] = {
        { "parameter", "Bypass=1", false },
        { "host bypass", "--host-bypass", true }, // JUCE's LV2 hosting bypasses without the plug-in
    };
    for (const auto& row : rows)
        for (const char* phase : { "0", "1" })
        {
            if (row.vst3Only && GetParam() != Format::vst3)
                continue;
            juce::TemporaryFile dumpFile;
            auto args = extreme;
            args.addArray ({ row.how, "Soft Clipper=1", "Output=1", juce::String ("Phase=") + phase, "--signal=noise",
                             "--pace=2", "--dump=" + dumpFile.getFile().getFullPathName() });
            const auto r = render (GetParam(), 48000.0, 512, 40, args);
            ASSERT_EQ (r.exitCode, 0) << row.name << r.output;
            const int latency = (int) r.json["latency"];
            EXPECT_EQ (latency, juce::String (phase) == "0" ? 5187 : 6) << row.name;
            EXPECT_EQ (mismatches (readDump (dumpFile.getFile()), latency, 2 * latency + 3000), 0) << row.name << " " << phase;
        }
}

TEST_P (AudioPath, SilenceGivesZeros)
{
    for (const char* phase : { "0", "1" })
        for (const char* mode : { "0", "1" })
            for (const char* channels : { "1", "2" })
            {
                if (juce::String (channels) == "1" && GetParam() != Format::vst3)
                    continue; // an LV2 plug-in's ports are fixed at stereo
                auto args = extreme;
                args.addArray ({ juce::String ("Mode=") + mode, juce::String ("Phase=") + phase, "Output=1",
                                 juce::String ("--channels=") + channels, "--signal=silence" });
                const auto r = render (GetParam(), 44100.0, 256, 60, args);
                ASSERT_EQ (r.exitCode, 0) << r.output;
                EXPECT_EQ ((int) r.json["channels"], juce::String (channels).getIntValue());
                EXPECT_TRUE ((bool) r.json["finite"]);
                EXPECT_EQ ((double) r.json["peak"], 0.0) << "phase " << phase << ", mode " << mode << ", " << channels;
            }
}

TEST_P (AudioPath, SoftClipperBoundsTheOutput)
{
    for (const char* phase : { "0", "1" })
    {
        auto args = extreme;
        args.addArray ({ "Soft Clipper=1", "Output=1", "Tone=1", juce::String ("Phase=") + phase, "--signal=sine" });
        const auto r = render (GetParam(), 48000.0, 512, 60, args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_LE ((double) r.json["peak"], 1.0) << phase;
        EXPECT_GT ((double) r.json["peak"], 0.5) << phase;
    }
}

// A mode switch or a bypass toggle never steps further between two samples than the signal does
// in steady state.
TEST_P (AudioPath, SwitchesDoNotClick)
{
    struct Row
    {
        const char* name;
        juce::StringArray args;
    };
    const Row rows[] = {
        { "to Low Latency", { "Phase=0", "--at=40:Phase=1" } },
        { "to Linear Phase", { "Phase=1", "--at=40:Phase=0" } },
        { "bypass on and off", { "Phase=0", "--at=40:Bypass=1", "--at=60:Bypass=0" } },
    };
    for (const auto& row : rows)
    {
        juce::TemporaryFile dumpFile;
        auto args = row.args;
        args.addArray ({ "Wavefold=0.3", "--signal=tone", "--pace=2", "--dump=" + dumpFile.getFile().getFullPathName() });
        const auto r = render (GetParam(), 48000.0, 256, 160, args);
        ASSERT_EQ (r.exitCode, 0) << row.name << r.output;
        const auto dump = readDump (dumpFile.getFile());
        const int eventAt = 40 * 256, end = (int) dump.out.size();
        const float own = std::max ({ largestStep (dump.out, eventAt - 3000, eventAt), largestStep (dump.out, end - 3000, end),
                                      largestStep (dump.in, 1, end) });
        EXPECT_LE (largestStep (dump.out, 1, end), 1.5f * own) << row.name;
    }
}

// Random parameters and block sizes, new rates and block sizes without a release, mono and stereo.
TEST_P (AudioPath, FuzzGivesOnlyFiniteNormalOutput)
{
    for (const char* seed : { "1", "2" })
    {
        const auto r = hostrunner::run (GetParam(), { "fuzz", seed, "3" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE ((bool) r.json["finite"]) << seed;
        EXPECT_EQ ((int) r.json["subnormals"], 0) << seed;
        EXPECT_GT ((int) r.json["blocks"], 100) << seed;
        const auto layouts = r.json["layouts"];
        EXPECT_EQ (layouts.size(), GetParam() == Format::vst3 ? 2 : 1) << "stereo and, where the format allows, mono";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, AudioPath, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& param) { return std::string (hostrunner::formatName (param.param)); });
} // namespace
