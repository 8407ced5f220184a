// The state a DAW stores with its project, through the built VST3 and LV2 in JUCE's own hosting:
// saved from one instance and restored into a fresh one, every parameter reads the same.

#include "support/HostRunner.h"

#include <gtest/gtest.h>

namespace
{
using hostrunner::Format;

struct HostState : ::testing::TestWithParam<Format> {};

// A file holding the plug-in's own state blob for `xml` (magic "VC2!", text length, text, a zero
// byte), as a project stores it.
void writeStateBlob (const juce::String& xml, const juce::File& file)
{
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

TEST_P (HostState, RoundTripIntoAFreshInstance)
{
    // Normalised values away from every default; "Split" and "Tone" land on whole steps.
    const juce::StringArray settings { "Wavefold=0.633", "Input=0.75", "Squash=0.25", "Split=0.2", "Mode=1",
                                       "Sub=0.1", "Tone On=1", "Tone=0.3", "Mix=0.4", "Output=0.9",
                                       "Soft Clipper=1", "Phase=1", "Bypass=1" };
    auto args = juce::StringArray { "state" };
    args.addArray (settings);
    const auto r = hostrunner::run (GetParam(), args);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto saved = r.json["saved"];
    const auto restored = r.json["restored"];
    EXPECT_GT ((int) r.json["blobSize"], 9);

    const auto defaults = r.json["defaults"];
    for (const auto& setting : settings)
    {
        const auto name = juce::Identifier (setting.upToFirstOccurrenceOf ("=", false, false));
        SCOPED_TRACE (name.toString());
        ASSERT_TRUE (restored.hasProperty (name));
        EXPECT_NE (saved[name].toString(), defaults[name].toString());
        EXPECT_EQ (restored[name].toString(), saved[name].toString());
    }

    // The plug-in's own texts, which VST3 hosting shows as they are.
    if (GetParam() != Format::vst3)
        return;
    const std::pair<const char*, const char*> expected[] = {
        { "Wavefold", "63.3 %" }, { "Input", "15.0 dB" }, { "Squash", "25.0 %" }, { "Split", "66 Hz" },
        { "Mode", "Bipolar" },    { "Sub", "-20.4 dB" },  { "Tone On", "On" },    { "Tone", "3.0 kHz" },
        { "Mix", "40.0 %" },      { "Output", "8.4 dB" }, { "Soft Clipper", "On" }, { "Phase", "Low Latency" },
        { "Bypass", "On" },
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ (restored[name].toString(), text) << name;
}

// A state of the first version without the tone filter switch, loaded after the user has turned
// "Tone On" on: the switch stays on, and stays on when the project is saved and opened again.
TEST (HostStateVst3, ParameterMissingFromAStateKeepsItsValueThroughTheNextSave)
{
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TornelixState stateVersion=\"1\" program=\"0\">"
                             "<PARAM id=\"tone\" value=\"5000\"/></TornelixState>";
    juce::TemporaryFile file;
    writeStateBlob (xml, file.getFile());

    const auto r = hostrunner::run (Format::vst3, { "restore", file.getFile().getFullPathName(), "Tone On=1", "Mix=0.4" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const char* when : { "loaded", "reloaded" })
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (r.json[when]["Tone On"].toString(), "On");
        EXPECT_EQ (r.json[when]["Mix"].toString(), "40.0 %");
        EXPECT_EQ (r.json[when]["Tone"].toString(), "16.0 kHz"); // the first version's tone rule
    }
}

// A state whose unknown content grows when written again (a '>' becomes "&gt;"): 300 KB of it is
// read, would be saved as 1.2 MB, which the reader refuses; the project reopens with its settings.
TEST (HostStateVst3, AStateThatWouldGrowPastWhatTheReaderTakesReopensWithItsSettings)
{
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TornelixState program=\"0\" stateVersion=\"2\">"
                             "<PARAM id=\"amount\" value=\"77\"/><Z a=\""
                             + juce::String::repeatedString (">", 300000) + "\"/></TornelixState>";
    juce::TemporaryFile file;
    writeStateBlob (xml, file.getFile());

    const auto r = hostrunner::run (Format::vst3, { "restore", file.getFile().getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const char* when : { "loaded", "reloaded" })
        EXPECT_EQ (r.json[when]["Wavefold"].toString(), "77.0 %") << when;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostState, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& param) { return std::string (hostrunner::formatName (param.param)); });
} // namespace
