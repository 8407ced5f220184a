// The built VST3 and LV2 loaded by JUCE's own plug-in hosting, the way a DAW loads them.

#include "support/HostRunner.h"

#include <gtest/gtest.h>

namespace
{
using hostrunner::Format;

struct HostLoad : ::testing::TestWithParam<Format>
{
    juce::var info()
    {
        auto r = hostrunner::run (GetParam(), { "info" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return r.json;
    }
};

struct ParamRow { const char* name; const char* defaultText; float defaultValue; };
const ParamRow paramRows[] = {
    { "Wavefold", "0.0 %", 0.0f },     { "Input", "0.0 dB", 1.0f / 3.0f }, { "Squash", "Off", 0.0f },
    { "Split", "100 Hz", 0.5f },       { "Mode", "Unipolar", 0.0f },       { "Sub", "0.0 dB", 2.0f / 3.0f },
    { "Tone On", "Off", 0.0f },        { "Tone", "16.0 kHz", 1.0f },       { "Mix", "100.0 %", 1.0f },
    { "Output", "0.0 dB", 2.0f / 3.0f }, { "Soft Clipper", "Off", 0.0f },  { "Phase", "Linear Phase", 0.0f },
    { "Bypass", "Off", 0.0f },
};

TEST_P (HostLoad, NameBusesAndMidi)
{
    const auto i = info();
    EXPECT_EQ (i["name"].toString(), "Tornelix");
    EXPECT_EQ ((int) i["inputBuses"], 1);
    EXPECT_EQ ((int) i["outputBuses"], 1);
    EXPECT_EQ ((int) i["inputChannels"], 2);
    EXPECT_EQ ((int) i["outputChannels"], 2);
    EXPECT_FALSE ((bool) i["acceptsMidi"]);
    EXPECT_FALSE ((bool) i["producesMidi"]);
    EXPECT_EQ ((int) i["numPrograms"], 2);
}

// The category a host's plug-in list shows: the VST3 class's sub-categories from the factory, and
// the label of the LV2 class.
TEST_P (HostLoad, CategoryInTheHostsList)
{
    EXPECT_EQ (info()["category"].toString(), GetParam() == Format::vst3 ? "Fx|Distortion" : "Distortion Plugin");
}

TEST_P (HostLoad, AcceptedLayouts)
{
    const auto layouts = info()["layouts"];
    EXPECT_TRUE ((bool) layouts["stereo/stereo"]);
    // An LV2 plug-in has fixed ports, so only its default (stereo) layout exists there.
    EXPECT_EQ ((bool) layouts["mono/mono"], GetParam() == Format::vst3);
    for (const char* refused : { "mono/stereo", "stereo/mono", "3/3", "lcr/lcr" })
        EXPECT_FALSE ((bool) layouts[refused]) << refused;
}

TEST_P (HostLoad, ParametersAsTheHostSeesThem)
{
    const auto i = info();
    const auto* params = i["parameters"].getArray();
    ASSERT_NE (params, nullptr);

    if (GetParam() == Format::vst3)
    {
        // JUCE's VST3 wrapper appends its own program-change parameter after ours.
        ASSERT_EQ (params->size(), 14);
        EXPECT_EQ ((*params)[13]["name"].toString(), "Program");
        for (int k = 0; k < 13; ++k)
        {
            const auto& p = (*params)[k];
            SCOPED_TRACE (paramRows[k].name);
            EXPECT_EQ (p["name"].toString(), paramRows[k].name);
            EXPECT_EQ (p["text"].toString(), paramRows[k].defaultText);
            EXPECT_NEAR ((float) p["default"], paramRows[k].defaultValue, 1e-5f);
            EXPECT_EQ ((bool) p["automatable"], juce::String (paramRows[k].name) != "Phase");
        }
        EXPECT_NEAR ((double) i["tail"], 0.25, 1e-9);
        EXPECT_EQ (i["programs"][0].toString(), "Full Reset");
        EXPECT_EQ (i["programs"][1].toString(), "Original");
        return;
    }

    // LV2: one control per parameter (by name; hosts order them by symbol) plus the host's own
    // "enabled" port, which JUCE's LV2 hosting shows as a bypass control. LV2 carries neither
    // value texts of floats, a tail, nor a non-automatable flag.
    int ours = 0;
    for (const auto& row : paramRows)
    {
        for (const auto& p : *params)
        {
            if (p["name"].toString() == row.name && p["id"].toString().startsWith ("des:"))
            {
                ++ours;
                EXPECT_NEAR ((float) p["default"], juce::String (row.name) == "Split" ? 1.0f / 3.0f : row.defaultValue, 1e-5f)
                    << row.name;
            }
        }
    }
    EXPECT_EQ (ours, 13);
    juce::StringArray programs;
    for (const auto& p : *i["programs"].getArray())
        programs.add (p.toString());
    programs.sort (true);
    EXPECT_EQ (programs, juce::StringArray ({ "Full Reset", "Original" }));
}

TEST_P (HostLoad, ValueTextsThroughTheHost)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "LV2 hosts show plain numbers, not the plug-in's texts";

    struct Row { int index; std::vector<const char*> normalised; std::vector<const char*> texts; };
    const Row rows[] = {
        { 3, { "0", "0.5", "1" }, { "50 Hz", "100 Hz", "200 Hz" } },
        { 7, { "0", "1" }, { "1.5 kHz", "16.0 kHz" } },
        { 1, { "0", "1" }, { "-12.0 dB", "24.0 dB" } },
        { 2, { "0", "1" }, { "Off", "100.0 %" } },
        { 11, { "0", "1" }, { "Linear Phase", "Low Latency" } },
    };
    for (const auto& row : rows)
    {
        juce::StringArray args { "texts", juce::String (row.index) };
        for (auto* v : row.normalised)
            args.add (v);
        auto r = hostrunner::run (Format::vst3, args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        for (size_t k = 0; k < row.texts.size(); ++k)
            EXPECT_EQ (r.json[(int) k].toString(), row.texts[k]) << "parameter " << row.index;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLoad, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& param) { return std::string (hostrunner::formatName (param.param)); });
} // namespace

namespace
{
// The plug-in's own "Bypass" stays where the user put it while the host runs blocks, in both
// formats (JUCE's LV2 wrapper would otherwise overwrite it from the host's "enabled" port).
TEST_P (HostLoad, OwnBypassSurvivesProcessing)
{
    auto r = hostrunner::run (GetParam(), { "render", "48000", "256", "8", "Bypass=1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE ((bool) r.json["finite"]);
    EXPECT_FLOAT_EQ ((float) r.json["values"]["Bypass"], 1.0f);
}
} // namespace

namespace
{
// Copies the built LV2 bundle into the temporary HOME's ~/.lv2 under another folder name, with its
// plug-in's URI replaced in every Turtle file when `uri` is given.
void installCopy (const juce::File& home, const juce::String& folderName, const juce::String& uri = {})
{
    const auto copy = home.getChildFile (".lv2").getChildFile (folderName);
    hostrunner::bundle (Format::lv2).copyDirectoryTo (copy);
    if (uri.isNotEmpty())
        for (const auto& entry : juce::RangedDirectoryIterator (copy, false, "*.ttl"))
            entry.getFile().replaceWithText (entry.getFile().loadFileAsString().replace ("https://kelvane.audio/plugins/tornelix", uri));
}

// Another LV2 plug-in whose URI sorts before ours, and an older copy of ours in ~/.lv2: the host
// takes the bundle under test by its URI, and refuses to guess between two copies of it.
TEST (HostLoadLv2, TakesThePluginOfTheBundleUnderTestByItsUri)
{
    hostrunner::Options withOther;
    withOther.prepareHome = [] (const juce::File& home) { installCopy (home, "Amplifier.lv2", "http://amp.example/simple"); };
    const auto beside = hostrunner::run (Format::lv2, { "info" }, withOther);
    ASSERT_EQ (beside.exitCode, 0) << beside.output;
    EXPECT_EQ (beside.json["name"].toString(), "Tornelix");

    hostrunner::Options withOlderCopy;
    withOlderCopy.prepareHome = [] (const juce::File& home) { installCopy (home, "TornelixOld.lv2"); };
    const auto twice = hostrunner::run (Format::lv2, { "info" }, withOlderCopy);
    EXPECT_EQ (twice.exitCode, 1) << twice.output;
    EXPECT_TRUE (twice.json["error"].toString().contains ("TornelixOld.lv2")) << twice.output;

    hostrunner::Options withoutPlugin;
    withoutPlugin.prepareHome = [] (const juce::File& home)
    {
        home.getChildFile (".lv2/Tornelix.lv2/manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");
    };
    const auto none = hostrunner::run (Format::lv2, { "info" }, withoutPlugin);
    EXPECT_EQ (none.exitCode, 1) << none.output;
    EXPECT_TRUE (none.json["error"].toString().contains ("declares 0 plug-ins")) << none.output;
}
} // namespace
