// One fuzz target per reader of outside input: the host state, a preset file, the settings file,
// the update reply and the service's override file. Each grows inputs from what the plug-in itself writes (see
// support/Mutator.h for the run's length and seed) and checks that every input finishes, leaves
// every parameter finite and in range, and that whatever the XML check lets through is a
// document to JUCE's parser.

#include "editor/PluginEditor.h"
#include "editor/SettingsFile.h"
#include "engine/ParameterIds.h"
#include "framework/PresetFile.h"
#include "framework/SafeXml.h"
#include "support/Mutator.h"
#include "support/ProcessorHarness.h"
#include "support/Watchdog.h"
#include "update/ServiceClient.h"
#include "update/ServiceSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The size is passed explicitly, so zero bytes inside the block stay in the string instead of
// ending it.
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

// Every parameter holds a finite normalised value.
::testing::AssertionResult parametersInRange (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        const auto v = p->getValue();
        // The finite test is needed beside the range test: NaN compares false with both 0 and 1
        // and would pass the range test alone.
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            return ::testing::AssertionFailure() << p->getName (40) << " holds " << v;
    }
    return ::testing::AssertionSuccess();
}

// The XML check and JUCE's parser agree: a UTF-8 text the check accepts parses.
void expectGateAgreesWithParser (const std::string& bytes)
{
    // Bytes that are not strict UTF-8 are skipped, as the comparison is only about texts that can
    // be turned into a juce::String unchanged.
    if (! ka::isStrictUtf8 (bytes.data(), bytes.size()))
        return;
    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    // The check works in one direction only: a text that isSafeXml refuses is not compared, so it
    // may be stricter than the parser.
    if (ka::isSafeXml (text))
    {
        EXPECT_NE (juce::parseXML (text), nullptr) << "accepted but not parsed: " << bytes;
    }
}

struct Harness : testsupport::ProcessorHarness
{
    // Values away from the defaults, a user preset as the active slot's, slot B filled.
    Harness()
    {
        set (ParamIds::amount, 80.0f);
        set (ParamIds::split, 137.0f);
        set (ParamIds::tone, 5000.0f);
        // The name mixes a two-byte UTF-8 character with `&`, `<` and `>`, so it must be escaped
        // wherever it is written as XML.
        const auto f = home.presets().getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9 & <friends>") + ka::presetExtension);
        session.writePreset (f);
        session.loadPreset ({ -1, f.getFullPathName(), f.getFileNameWithoutExtension() });
        session.copyToOther();
        // Set after copyToOther, so this value is not part of what was copied and the two slots
        // differ.
        set (ParamIds::mix, 33.0f);
    }
};

TEST (Fuzz, StateBlob)
{
    Harness h;
    juce::MemoryBlock blob;
    h.processor.getStateInformation (blob);
    // Strips the frame that the loop below rebuilds: two 4-byte integers in front and one zero
    // byte behind, 9 bytes in all. A blob of 509 bytes gives 500 bytes of text.
    const auto text = bytesOf (blob).substr (8, blob.getSize() - 9);

    testsupport::Mutator mutator ({ text }, testsupport::xmlTokens());
    const auto runs = mutator.run ([&] (const std::string& input)
    {
        juce::MemoryBlock mutated;
        juce::MemoryOutputStream out (mutated, false);
        out.writeInt (0x21324356);
        // The length is that of the mutated text without its closing zero byte. Keeping the frame
        // consistent lets the mutations reach the XML behind it.
        out.writeInt ((int) input.size());
        out.write (input.data(), input.size());
        out.writeByte (0);
        // The stream reserves more memory than it has written. Flushing trims `mutated` to the
        // written size, which matters because the block is read while the stream still exists.
        out.flush();

        {
            testsupport::Watchdog watchdog ("state blob of seed " + juce::String (mutator.seed()));
            h.processor.setStateInformation (mutated.getData(), (int) mutated.getSize());
        }
        // One processor takes all the inputs in turn, so a state is loaded over whatever the
        // previous one left. A failed ASSERT returns from this lambda call only.
        ASSERT_TRUE (parametersInRange (h.processor)) << input.substr (0, 200);
        expectGateAgreesWithParser (input);

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        // An input is worth mutating further when the state saved after it differs from the one
        // saved before it; `blob` follows as the new reference.
        if (saved != blob)
        {
            mutator.keep (input);
            blob = saved;
        }
    });
    std::printf ("%d states\n", runs);
}

TEST (Fuzz, PresetFile)
{
    Harness h;
    const auto f = h.home.presets().getChildFile ("fuzz" + ka::presetExtension);
    ASSERT_TRUE (h.session.writePreset (f).wasOk());
    juce::MemoryBlock written;
    f.loadFileAsData (written);

    testsupport::Mutator mutator ({ bytesOf (written) }, testsupport::xmlTokens());
    const auto runs = mutator.run ([&] (const std::string& input)
    {
        // JUCE deletes the file when given zero bytes, so an empty input tests a missing preset.
        f.replaceWithData (input.data(), input.size());
        bool ok = false;
        {
            testsupport::Watchdog watchdog ("preset file of seed " + juce::String (mutator.seed()));
            // The same file goes two ways: its values are first read and checked by themselves,
            // then loadPreset applies it to the processor. `ok` comes back from the reading and
            // decides below whether the input is kept.
            const auto values = h.session.presetValuesFor ({ -1, f.getFullPathName(), "fuzz" }, ok);
            for (const auto& [id, v] : values)
                ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << id << ": " << input.substr (0, 200);
            h.session.loadPreset ({ -1, f.getFullPathName(), "fuzz" });
        }
        ASSERT_TRUE (parametersInRange (h.processor)) << input.substr (0, 200);
        expectGateAgreesWithParser (input);
        if (ok)
            mutator.keep (input);
    });
    std::printf ("%d preset files\n", runs);
}

TEST (Fuzz, SettingsFile)
{
    testsupport::TempHome home;
    const auto f = home.folder().getChildFile ("Tornelix.settings");
    SettingsFile original (f);
    ASSERT_TRUE (original.setValue ("uiScale", "1.25").wasOk());
    // Ampersand, quotes and angle brackets put escaped text into the file that the mutations start
    // from.
    ASSERT_TRUE (original.setValue ("other", "a & \"b\" <c>").wasOk());
    juce::MemoryBlock written;
    f.loadFileAsData (written);

    testsupport::Mutator mutator ({ bytesOf (written) }, testsupport::xmlTokens());
    const auto runs = mutator.run ([&] (const std::string& input)
    {
        f.replaceWithData (input.data(), input.size());
        testsupport::Watchdog watchdog ("settings file of seed " + juce::String (mutator.seed()));
        SettingsFile settings (f);
        const auto stored = settings.getValue ("uiScale", "1.0");
        // getDoubleValue turns text that is no number into 0, so scaleFromStored must map any
        // double to an accepted scale. The test compares exactly, not within a tolerance.
        const auto scale = TornelixAudioProcessorEditor::scaleFromStored (stored.getDoubleValue());
        ASSERT_TRUE (std::find (std::begin (TornelixAudioProcessorEditor::acceptedScales),
                                std::end (TornelixAudioProcessorEditor::acceptedScales), scale)
                     != std::end (TornelixAudioProcessorEditor::acceptedScales));
        expectGateAgreesWithParser (input);

        // Whatever was there, a changed size is written and read back.
        ASSERT_TRUE (settings.setValue ("uiScale", stored == "0.75" ? "2.0" : "0.75").wasOk());
        // Read through a new SettingsFile, so a value held only in `settings` cannot satisfy the
        // check.
        EXPECT_EQ (SettingsFile (f).getValue ("uiScale", {}), stored == "0.75" ? "2.0" : "0.75");
        // "1.0" is also the fallback for a missing value, so only inputs that yielded some other
        // value are kept.
        if (stored != "1.0")
            mutator.keep (input);
    });
    std::printf ("%d settings files\n", runs);
}

TEST (Fuzz, ServiceReply)
{
    const std::vector<std::string> seeds {
        R"({"ok":true,"version":"1.2.0","important":true,"notes":"Fixes \"clicks\" \u00e9 [1]","url":"https://kelvane.audio/x"})",
        R"({"ok":false,"error":"busy","list":[1,-2.5e3,{'a':'b\'c'},[null,true,false]]})",
    };
    // Includes cut-off escapes, a number too large for a double, a lone UTF-8 lead byte and an
    // encoded surrogate. The zero byte needs the counted constructor, since a "\0" literal would
    // become an empty string.
    const std::vector<std::string> tokens { "[", "]", "{", "}", "\"", "'", "\\", "\\u", "\\u00", ":", ",", "-", "- ",
                                            "1e999", "null", "true", "\"ok\":true", "\xf0", "\xed\xa0\x80", std::string (1, '\0') };

    testsupport::Mutator mutator (seeds, tokens);
    const auto runs = mutator.run ([&] (const std::string& input)
    {
        testsupport::Watchdog watchdog ("reply of seed " + juce::String (mutator.seed()));
        const auto reply = txupdate::ServiceClient::replyFromBody (juce::MemoryBlock (input.data(), input.size()));
        if (reply.ok)
        {
            EXPECT_NE (reply.data.getDynamicObject(), nullptr);
            mutator.keep (input);
        }
        else
        {
            // A reply that is not ok must still give the caller something to go on: an error text
            // or a parsed object.
            EXPECT_TRUE (reply.error.isNotEmpty() || reply.data.getDynamicObject() != nullptr);
        }
    });
    std::printf ("%d replies\n", runs);
}
TEST (Fuzz, OverrideFile)
{
    testsupport::TempHome home;
    const auto previousXdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // Must come before overrideFile() is asked for its path, so that a folder set in the
    // developer's environment has no influence on it.
    unsetenv ("XDG_CONFIG_HOME");
    const auto file = txupdate::ServiceClient::overrideFile();

    testsupport::Mutator mutator ({ "https://127.0.0.1:8443/\n", " https://service.example/api// \r\n" },
                                  { "https://", "http://", "/", " ", "\t", "\r\n", "\xef\xbb\xbf", "\xff\xfe", std::string (1, '\0') });
    const auto runs = mutator.run ([&] (const std::string& input)
    {
        file.replaceWithData (input.data(), input.size());
        testsupport::Watchdog watchdog ("override file of seed " + juce::String (mutator.seed()));
        const auto base = txupdate::ServiceClient::serviceBase();
        // The default address means the override was not taken, so there is nothing to check or
        // keep.
        if (base == txupdate::defaultServiceBase)
            return;
        EXPECT_TRUE (base.startsWith ("https://") && base.length() > 8 && ! base.containsAnyOf (" \t\r\n") && ! base.endsWithChar ('/'))
            << base;
        // Reached only when an override was taken, so a file of 300 bytes or more must have led to
        // the default.
        EXPECT_LT (input.size(), 300u);
        mutator.keep (input);
    });
    // A variable that was set but empty counts as not set and stays removed.
    if (previousXdg.isNotEmpty())
        setenv ("XDG_CONFIG_HOME", previousXdg.toRawUTF8(), 1);
    std::printf ("%d override files\n", runs);
}
} // namespace
