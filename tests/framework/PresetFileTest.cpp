// Preset files as users meet them: written into and read from a real presets folder in a
// temporary HOME, through the session of a real processor.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetFile.h"
#include "support/ProcessorHarness.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Adds file helpers to the shared harness for the tests below, which write through the session or
// plant raw text and then read it back. The table tests build one instance per row, so the files,
// parameter values and preset reference of one case can't leak into the next.
struct Harness : testsupport::ProcessorHarness
{
    using ProcessorHarness::ProcessorHarness;

    juce::File presetFile (const juce::String& name) { return home.presets().getChildFile (name + ka::presetExtension); }

    // Puts raw text where a preset would be, past the session's writer, so a test can plant
    // malformed documents. The folder is made first because a fresh HOME has no presets folder
    // yet.
    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        auto f = presetFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    // The -1 marks a user's file, found by its path; factory presets carry an index from 0 and no
    // path.
    ka::Session::Values read (const juce::File& f, bool& ok) { return session.presetValuesFor ({ -1, f.getFullPathName(), f.getFileNameWithoutExtension() }, ok); }
};

// Nothing is escaped or checked, so attributes and children can be malformed on purpose. The text
// ends in the root's closing tag of 21 characters and one newline, which the rows that cut the end
// off count on.
juce::String document (const juce::String& rootAttributes, const juce::String& children, const juce::String& tag = "KelvaneAudioPreset")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + tag + " " + rootAttributes + ">" + children + "</" + tag + ">\n";
}

// Compares the whole file, so the order of attributes and Param lines, the indentation and the
// CRLF line ends are part of the contract. Parameters left untouched are written too, such as
// squash and mix.
TEST (PresetFile, WrittenExactlyInTheFileFormat)
{
    Harness h;
    h.set (ParamIds::amount, 42.5f);
    // The float nearest to -3.2 is about -3.20000005, yet the file is expected to say
    // -3.199999809265137, the neighbouring float. The text shows the value the parameter holds
    // after being set, not the number given here.
    h.set (ParamIds::drive, -3.2f);
    h.set (ParamIds::split, 137.0f);
    h.set (ParamIds::mode, 1.0f);
    h.set (ParamIds::tone, 8800.0f);
    h.set (ParamIds::safety, 1.0f);
    h.set (ParamIds::phase, 1.0f);  // never part of a preset
    h.set (ParamIds::bypass, 1.0f); // nor this

    const auto f = h.presetFile ("My Preset");
    ASSERT_TRUE (h.session.writePreset (f).wasOk());

    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<KelvaneAudioPreset plugin=\"Tornelix\" company=\"Kelvane Audio\" format=\"1\" version=\"" JucePlugin_VersionString "\"\r\n"
        "                    name=\"My Preset\">\r\n"
        "  <Param id=\"amount\" value=\"42.5\"/>\r\n"
        "  <Param id=\"drive\" value=\"-3.199999809265137\"/>\r\n"
        "  <Param id=\"squash\" value=\"0.0\"/>\r\n"
        "  <Param id=\"split\" value=\"137.0\"/>\r\n"
        "  <Param id=\"mode\" value=\"1.0\"/>\r\n"
        "  <Param id=\"sub\" value=\"0.0\"/>\r\n"
        "  <Param id=\"tone\" value=\"8800.0\"/>\r\n"
        "  <Param id=\"mix\" value=\"100.0\"/>\r\n"
        "  <Param id=\"output\" value=\"0.0\"/>\r\n"
        "  <Param id=\"safety\" value=\"1.0\"/>\r\n"
        "</KelvaneAudioPreset>\r\n";
    EXPECT_EQ (f.loadFileAsString(), expected);
}

TEST (PresetFile, WriteThenReadGivesTheSameValues)
{
    Harness h;
    const std::pair<const char*, float> values[] = {
        { ParamIds::amount, 63.3f }, { ParamIds::drive, 17.9f }, { ParamIds::squash, 12.1f },
        { ParamIds::split, 71.0f },  { ParamIds::mode, 1.0f },   { ParamIds::sub, -20.4f },
        { ParamIds::tone, 2350.0f }, { ParamIds::mix, 33.3f },   { ParamIds::output, -7.7f },
        { ParamIds::safety, 1.0f },
    };
    for (const auto& [id, v] : values)
        h.set (id, v);

    const auto f = h.presetFile ("Round Trip");
    ASSERT_TRUE (h.session.writePreset (f).wasOk());
    // The parameters' own values are the reference, not the table above, because setting one may
    // already shift it slightly, as drive shows in the test before. They are in the 0 to 1 form
    // that the reader returns, so one tolerance serves parameters with very different ranges.
    const auto live = h.session.liveValues (h.session.config.presetParams);

    bool ok = false;
    const auto read = h.read (f, ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (read.size(), 10u);
    for (const auto& [id, v] : live)
        EXPECT_NEAR (read.at (id), v, 1e-6f) << id;

    // Saved again under the same name: the file now holds the new values.
    h.set (ParamIds::amount, 12.0f);
    ASSERT_TRUE (h.session.writePreset (f).wasOk()) << "an existing preset is overwritten";
    const auto again = h.read (f, ok);
    ASSERT_TRUE (ok);
    EXPECT_NEAR (again.at (ParamIds::amount), h.session.liveValues ({ ParamIds::amount }).at (ParamIds::amount), 1e-6f);
    EXPECT_NE (again.at (ParamIds::amount), read.at (ParamIds::amount));
}

// Each row is one file in the presets folder and what the reader makes of it. Values are plain;
// a parameter not named keeps its default.
struct ReadRow
{
    const char* name;
    juce::String text;
    bool ok;
    std::vector<std::pair<const char*, float>> expected;
};

TEST (PresetFile, ReaderTable)
{
    const auto plugin = juce::String ("plugin=\"Tornelix\"");
    // Opening and closing tags are gathered apart and then joined, so depth 2 gives two opening
    // tags followed by two closing ones. The result is balanced at any depth, which leaves the
    // depth itself as the reason to refuse 4000 levels.
    const auto nested = [] (int depth)
    {
        juce::String open, close;
        for (int i = 0; i < depth; ++i)
        {
            open << "<Param>";
            close << "</Param>";
        }
        return open + close;
    };
    juce::String laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE KelvaneAudioPreset [\n <!ENTITY a \"aaaaaaaaaa\">\n";
    // Entity b repeats a three times, c repeats b three times, and so on to j. With the 10
    // characters of a, a full expansion of j is 10 * 3^9 = 196830 characters from a file of a few
    // hundred bytes.
    for (char c = 'b'; c <= 'j'; ++c)
        laughs << " <!ENTITY " << juce::String::charToString (c) << " \"&" << juce::String::charToString ((juce::juce_wchar) (c - 1)) << ";&"
               << juce::String::charToString ((juce::juce_wchar) (c - 1)) << ";&" << juce::String::charToString ((juce::juce_wchar) (c - 1)) << ";\">\n";
    laughs << "]>\n<KelvaneAudioPreset plugin=\"Tornelix\"><Param id=\"mix\" value=\"&j;\"/></KelvaneAudioPreset>\n";

    // Accepted values are clamped to the range: split runs from 50 to 200, so 1000 gives 200 and
    // both -5 and 0 give 50. NaN and infinity leave the default, while a missing value attribute
    // counts as 0, which for mix differs from its default of 100. Broken or foreign documents are
    // refused whole, even when a good mix element comes before the damage. In the row that is cut
    // short, the 12 characters dropped are the newline and the last 11 of the closing tag.
    const ReadRow rows[] = {
        { "root tag in another case", document (plugin, "<Param id=\"mix\" value=\"40\"/>", "kelvaneaudiopreset"), true, { { ParamIds::mix, 40.0f } } },
        { "Param tag in another case", document (plugin, "<PARAM id=\"mix\" value=\"40\"/><param id=\"amount\" value=\"5\"/>"), true, { { ParamIds::mix, 40.0f }, { ParamIds::amount, 5.0f } } },
        { "no plugin attribute", document ("format=\"1\"", "<Param id=\"mix\" value=\"40\"/>"), true, { { ParamIds::mix, 40.0f } } },
        { "empty plugin attribute", document ("plugin=\"\"", "<Param id=\"mix\" value=\"40\"/>"), true, { { ParamIds::mix, 40.0f } } },
        { "plugin in another case", document ("plugin=\"tornelix\"", "<Param id=\"mix\" value=\"40\"/>"), false, {} },
        { "another product", document ("plugin=\"Other\"", "<Param id=\"mix\" value=\"40\"/>"), false, {} },
        { "another root tag", document (plugin, "<Param id=\"mix\" value=\"40\"/>", "SomePreset"), false, {} },
        { "only mix: the rest defaults", document (plugin, "<Param id=\"mix\" value=\"12.5\"/>"), true, { { ParamIds::mix, 12.5f } } },
        { "no Param at all", document (plugin, ""), true, {} },
        { "split above its range", document (plugin, "<Param id=\"split\" value=\"1000\"/>"), true, { { ParamIds::split, 200.0f } } },
        { "split below zero", document (plugin, "<Param id=\"split\" value=\"-5\"/>"), true, { { ParamIds::split, 50.0f } } },
        { "split of zero", document (plugin, "<Param id=\"split\" value=\"0\"/>"), true, { { ParamIds::split, 50.0f } } },
        { "tone below its range", document (plugin, "<Param id=\"tone\" value=\"-1e30\"/>"), true, { { ParamIds::tone, 1500.0f } } },
        { "nan is ignored", document (plugin, "<Param id=\"split\" value=\"nan\"/><Param id=\"mix\" value=\"NaN\"/>"), true, {} },
        { "infinity is ignored", document (plugin, "<Param id=\"amount\" value=\"inf\"/><Param id=\"drive\" value=\"-inf\"/>"), true, {} },
        { "a huge number is clamped", document (plugin, "<Param id=\"drive\" value=\"1e300\"/>"), true, { { ParamIds::drive, 24.0f } } },
        { "missing value reads 0", document (plugin, "<Param id=\"mix\"/>"), true, { { ParamIds::mix, 0.0f } } },
        { "leading number of the text", document (plugin, "<Param id=\"mix\" value=\"55.5 %\"/>"), true, { { ParamIds::mix, 55.5f } } },
        { "later element wins", document (plugin, "<Param id=\"mix\" value=\"10\"/><Param id=\"mix\" value=\"20\"/>"), true, { { ParamIds::mix, 20.0f } } },
        { "bypass, phase, toneon and unknown ids are ignored", document (plugin, "<Param id=\"bypass\" value=\"1\"/><Param id=\"phase\" value=\"1\"/><Param id=\"toneon\" value=\"0\"/><Param id=\"fold\" value=\"3\"/><Param value=\"3\"/>"), true, {} },
        { "entity bomb behind a DOCTYPE", laughs, false, {} },
        { "an entity that names itself", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"x&a;\">]><KelvaneAudioPreset><Param id=\"mix\" value=\"&a;\"/></KelvaneAudioPreset>", false, {} },
        { "DOCTYPE naming an outside file", "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"/etc/passwd\"><KelvaneAudioPreset><Param id=\"mix\" value=\"1\"/></KelvaneAudioPreset>", false, {} },
        { "lower-case doctype after the root", document (plugin, "<Param id=\"mix\" value=\"1\"/>") + "<!doctype x>", false, {} },
        { "deep nesting", document (plugin, nested (4000)), false, {} },
        { "cut short", document (plugin, "<Param id=\"mix\" value=\"1\"/>").dropLastCharacters (12), false, {} },
        { "processing instruction before text", document (plugin, "<?p?>x<Param id=\"mix\" value=\"40\"/>"), false, {} },
        { "quote in a closing tag", document (plugin, "<Param id=\"mix\" value=\"40\"></Param '><Param id=\"amount\" value=\"5\"/></x '>"), false, {} },
        { "root never closed", "<?xml version=\"1.0\"?><KelvaneAudioPreset plugin=\"Tornelix\"><Param id=\"mix\" value=\"40\"/>", false, {} },
        { "root cut inside its tag", "<?xml version=\"1.0\"?><KelvaneAudioPreset plugin=\"Tornelix\"", false, {} },
        { "reference cut at the end", document (plugin, "<Param id=\"mix\" value=\"40\"/>").trimEnd().dropLastCharacters (21) + "&#x", false, {} },
        { "duplicated value attribute", document (plugin, "<Param id=\"mix\" value=\"40\" value=\"60\"/>"), false, {} },
        { "duplicated plugin attribute", document ("plugin=\"Tornelix\" plugin=\"Other\"", "<Param id=\"mix\" value=\"40\"/>"), false, {} },
        { "not XML", "just some text", false, {} },
        { "empty file", "", false, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new session per row: a row that loads would otherwise replace the preset reference
        // that a later refused row expects to find untouched.
        Harness h;
        const auto f = h.writeText ("row", row.text);
        const auto before = h.session.liveValues (h.session.config.presetParams);
        // Starts as the wrong answer, so a reader that returns without setting it fails the row in
        // either direction.
        bool ok = ! row.ok;
        // Lives to the end of the loop body, so it covers the load further down as well as this
        // read.
        testsupport::Watchdog watchdog (row.name);
        const auto values = h.read (f, ok);
        EXPECT_EQ (ok, row.ok);

        // Every preset parameter is in the result, finite and normalised, whatever the file held.
        ASSERT_EQ (values.size(), 10u);
        for (const auto& [id, v] : values)
        {
            auto& p = h.param (id.toRawUTF8());
            // A refused file yields the defaults too: its row lists no values, so the default
            // stands as the expectation. Listed values are plain and go through the parameter's
            // own conversion, which turns the 200 expected for split, the top of its range, into
            // 1.0.
            float expected = p.getDefaultValue();
            for (const auto& [eid, plainValue] : row.expected)
                if (id == eid)
                    expected = p.convertTo0to1 (plainValue);
            EXPECT_TRUE (std::isfinite (v)) << id;
            EXPECT_NEAR (v, expected, 1e-6f) << id;
        }

        // Loading goes through the same reader; a refused file changes nothing at all.
        const auto revision = h.session.revision.load();
        h.session.loadPreset ({ -1, f.getFullPathName(), "row" });
        const auto after = h.session.liveValues ({ ParamIds::all, ParamIds::count });
        for (const auto& [id, v] : after)
            EXPECT_TRUE (std::isfinite (v)) << id;
        if (! row.ok)
        {
            EXPECT_EQ (h.session.revision.load(), revision);
            EXPECT_EQ (h.session.liveValues (h.session.config.presetParams), before);
            // Factory index 0 is the preset a new session starts on; a refused file must not take
            // its place as the current reference.
            EXPECT_EQ (h.session.presetState().ref.factory, 0);
        }
    }
}

TEST (PresetFile, OversizedFilesAreNotRead)
{
    Harness h;
    // One padding comment is 16 bytes, so the limit divided by 16, plus one, exceeds it with the
    // padding alone: a limit of 1600 would give 101 copies, 1616 bytes. XML comments keep the
    // document well formed, which leaves size as the reason to refuse it.
    auto padding = juce::String::repeatedString ("<!-- padding -->", (int) (ka::maxPresetFileBytes / 16) + 1);
    const auto f = h.writeText ("big", document ("plugin=\"Tornelix\"", "<Param id=\"mix\" value=\"1\"/>" + padding));
    ASSERT_GT (f.getSize(), ka::maxPresetFileBytes);
    bool ok = true;
    h.read (f, ok);
    EXPECT_FALSE (ok);
}

TEST (PresetFile, NamedPipesAndFoldersAreNotOpened)
{
    Harness h;
    // mkfifo doesn't create missing folders, so the presets folder has to be there first.
    h.home.presets().createDirectory();

    // Opening a pipe for reading would wait for a writer for ever.
    const auto pipe = h.presetFile ("pipe");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    bool ok = true;
    h.read (pipe, ok);
    EXPECT_FALSE (ok);

    const auto folder = h.presetFile ("folder");
    folder.createDirectory();
    // The pipe left it false, which would let the folder case pass without being judged.
    ok = true;
    h.read (folder, ok);
    EXPECT_FALSE (ok);
}

TEST (PresetFile, FailedWritesAreReportedAsFailures)
{
    Harness h;

    // The presets folder's place is taken by a file.
    h.home.presets().getParentDirectory().createDirectory();
    ASSERT_TRUE (h.home.presets().replaceWithText ("not a folder"));
    const auto insideFile = h.presetFile ("x");
    auto result = h.session.writePreset (insideFile);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The presets folder can't be created.");
    EXPECT_FALSE (insideFile.exists());
    // Clears the way for the next cases: with the file still there they would stop at the folder
    // error and not reach the long name or the folder in the preset's place. The folder isn't made
    // again here; that is left to the next write.
    h.home.presets().deleteFile();

    // A name longer than the file system allows.
    const auto tooLong = h.presetFile (juce::String::repeatedString ("x", 300));
    result = h.session.writePreset (tooLong);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The preset can't be written. Check that the presets folder isn't read-only.");

    // An (empty) folder of that name is in the way: it stays a folder.
    const auto folder = h.presetFile ("taken");
    // An empty folder is the telling case, since a plain delete would remove it and make room for
    // the file, which a folder with contents would resist.
    folder.createDirectory();
    result = h.session.writePreset (folder);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (h.presetFile ("taken").existsAsFile());
}

TEST (PresetFile, TheLongestCleanNameCanBeWritten)
{
    Harness h;
    // 64 characters of four UTF-8 bytes each: the cleaned name is cut to fit the file system.
    const auto wide = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F600), 64);
    const auto name = ka::Session::cleanName (wide);
    // The input is 64 * 4 = 256 bytes, within the limit of 64 characters but already too long for
    // a usual file name, so the byte limit has to do the cutting. The result must be a non-empty
    // start of the input.
    EXPECT_LE ((int) name.getNumBytesAsUTF8(), ka::maxPresetNameBytes);
    EXPECT_GT (name.length(), 0);
    EXPECT_TRUE (wide.startsWith (name));

    const auto f = h.presetFile (name);
    ASSERT_TRUE (h.session.writePreset (f).wasOk());
    // Asked with the uncut name on purpose: the lookup cleans its argument in the same way and so
    // arrives at the file just written.
    EXPECT_TRUE (h.session.userPresetExists (wide));
    bool ok = false;
    h.read (f, ok);
    EXPECT_TRUE (ok);
}
} // namespace

namespace
{
TEST (PresetFile, WritesStayDirectlyInThePresetsFolder)
{
    Harness h;
    const auto presets = h.home.presets();
    const auto ext = ka::presetExtension;
    // From Documents/Kelvane Audio/Tornelix/Presets, two steps up is Documents/Kelvane Audio,
    // still inside the temporary HOME, where the search below can find a stray file. The last two
    // rows are in the right folder, but the name lacks the extension or has nothing before it.
    const std::pair<const char*, juce::File> rows[] = {
        { "a raw name climbing out", presets.getChildFile ("../../escape" + ext) },
        { "a raw name climbing out, unresolved", juce::File (presets.getFullPathName() + "/../escape" + ext) },
        { "another folder", h.home.folder().getChildFile ("escape" + ext) },
        { "a sub-folder", presets.getChildFile ("sub/escape" + ext) },
        { "no preset extension", presets.getChildFile ("escape.txt") },
        { "the extension alone", presets.getChildFile (ext) },
    };
    for (const auto& [name, target] : rows)
    {
        const auto result = h.session.writePreset (target);
        EXPECT_TRUE (result.failed()) << name;
        EXPECT_FALSE (target.exists()) << name;
    }

    juce::StringArray written; // beside the override file that every test HOME holds
    // The search covers HOME with its sub-folders, so it also catches a temporary file left behind
    // or a file written under another name, which the check on the target would miss.
    for (const auto& f : h.home.folder().findChildFiles (juce::File::findFiles, true, "*"))
        if (! f.isAChildOf (h.home.folder().getChildFile (".config")))
            written.add (f.getRelativePathFrom (h.home.folder()));
    EXPECT_TRUE (written.isEmpty()) << written.joinIntoString (", ");

    // Shows that the session can still write a valid target: without this, a writer that refused
    // everything would pass.
    EXPECT_TRUE (h.session.writePreset (presets.getChildFile ("inside" + ext)).wasOk());
}
} // namespace

namespace
{
// What a symbolic link holds; empty for anything else.
std::string linkTextOf (const std::string& path)
{
    // The error_code overload returns an empty path instead of throwing when the path is missing
    // or isn't a link. A match with the expected text therefore also proves that a link is still
    // there.
    std::error_code error;
    return std::filesystem::read_symlink (path, error).string();
}

// A preset kept in another folder (a dotfiles folder, a synced one) with a link to it in the
// presets folder: a save updates the file there and the link stays a link.
TEST (PresetFile, ASaveThroughALinkUpdatesTheLinkedFile)
{
    struct Row
    {
        const char* name;
        const char* linkText;   // as the link holds it, from the HOME folder when absolute
        const char* secondLink; // an intermediate link at home/dotfiles/link.kapreset, or null
        const char* target;     // the real file, from the HOME folder
    };
    // A relative link is resolved from the folder that holds it: four steps up from
    // Documents/Kelvane Audio/Tornelix/Presets is HOME. In the chain, Bass leads to
    // dotfiles/link.kapreset, whose text store/Bass.kapreset counts from dotfiles, so the real
    // file is dotfiles/store/Bass.kapreset.
    const Row rows[] = {
        { "an absolute link", "/dotfiles/Bass.kapreset", nullptr, "dotfiles/Bass.kapreset" },
        { "a relative link", "../../../../dotfiles/Bass.kapreset", nullptr, "dotfiles/Bass.kapreset" },
        { "a chain of two links", "/dotfiles/link.kapreset", "store/Bass.kapreset", "dotfiles/store/Bass.kapreset" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        const auto home = h.home.folder();
        // The temporary HOME isn't known to the table, so a leading slash stands for it; relative
        // text is used as it is.
        const auto absolute = [&] (const juce::String& text) { return text.startsWith ("/") ? home.getFullPathName() + text : text; };
        const auto target = home.getChildFile (row.target);
        const auto link = h.presetFile ("Bass");
        // For the chain this makes dotfiles/store and with it dotfiles, where the second link
        // goes.
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (document ("name=\"Bass\"", "<Param id=\"amount\" value=\"10.0\"/>")));
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink (absolute (row.linkText).toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        if (row.secondLink != nullptr)
        {
            ASSERT_EQ (::symlink (row.secondLink, home.getChildFile ("dotfiles/link.kapreset").getFullPathName().toRawUTF8()), 0);
        }

        h.set (ParamIds::amount, 77.0f);
        const auto result = h.session.writePreset (link);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        EXPECT_TRUE (std::filesystem::is_symlink (link.getFullPathName().toStdString()));
        // The text is compared as well as the kind, because a link recreated with another path to
        // the same file would still be a link.
        EXPECT_EQ (linkTextOf (link.getFullPathName().toStdString()), absolute (row.linkText).toStdString());
        EXPECT_TRUE (target.loadFileAsString().contains ("<Param id=\"amount\" value=\"77.0\"/>")) << target.loadFileAsString();

        // Nothing else written anywhere: no temporary file left, no copy beside the link.
        juce::StringArray files;
        for (const auto& f : home.findChildFiles (juce::File::findFiles, true, "*"))
            if (! f.isAChildOf (home.getChildFile (".config")))
                files.add (f.getRelativePathFrom (home));
        files.sort (false);
        // The chain expects three names and the other rows two: links are listed here beside the
        // file they lead to.
        juce::StringArray expected { link.getRelativePathFrom (home), row.target };
        if (row.secondLink != nullptr)
            expected.add ("dotfiles/link.kapreset");
        expected.sort (false);
        EXPECT_EQ (files, expected);
    }
}

// A link that leads nowhere is refused with a message of its own and left as it was.
TEST (PresetFile, ALinkToNothingOrInALoopIsNotReplaced)
{
    const juce::String missing = "is a link to a file that doesn't exist, so it can't be written.";
    const juce::String loop = "is a link that leads back to itself, so it can't be written.";
    struct Row
    {
        const char* name;
        bool secondLink;     // home/dotfiles/Next.kapreset is a link too
        bool backToTheFirst; // it leads back to the first link, else to a missing Gone.kapreset
        juce::String message;
    };
    // The rows lead Lost to an absent Next, Lost through Next to an absent Gone, and Lost to Next
    // and back to Lost.
    const Row rows[] = {
        { "a link to a missing file", false, false, missing },
        { "a link to a link to a missing file", true, false, missing },
        { "a loop of two links", true, true, loop },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        const auto dotfiles = h.home.folder().getChildFile ("dotfiles");
        const auto link = h.presetFile ("Lost");
        const auto next = dotfiles.getChildFile ("Next.kapreset").getFullPathName().toStdString();
        // Gone.kapreset is relative and so means a file in dotfiles, beside the second link. The
        // loop needs the full path, since Lost is in another folder.
        const auto second = row.backToTheFirst ? link.getFullPathName().toStdString() : std::string ("Gone.kapreset");
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (dotfiles.createDirectory());
        ASSERT_EQ (::symlink (next.c_str(), link.getFullPathName().toRawUTF8()), 0);
        if (row.secondLink)
        {
            ASSERT_EQ (::symlink (second.c_str(), next.c_str()), 0);
        }

        const auto result = h.session.writePreset (link);
        EXPECT_TRUE (result.failed());
        // The path named is that of the link the preset was saved to, even when the dead end is
        // one link further on.
        EXPECT_EQ (result.getErrorMessage(), link.getFullPathName() + " " + row.message);

        // Both links as they were, and nothing made where they lead.
        EXPECT_EQ (linkTextOf (link.getFullPathName().toStdString()), next);
        if (row.secondLink)
        {
            EXPECT_EQ (linkTextOf (next), second);
        }
        // Counts the entries themselves without following links, so dead links count too. A file
        // created where the links lead, or a temporary file left over, raises the number.
        const auto entries = [] (const juce::File& folder) {
            const std::filesystem::directory_iterator all (folder.getFullPathName().toStdString());
            return std::distance (begin (all), end (all));
        };
        EXPECT_EQ (entries (dotfiles), row.secondLink ? 1 : 0);
        EXPECT_EQ (entries (link.getParentDirectory()), 1);
    }
}
} // namespace
