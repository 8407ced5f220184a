// The preset operations as the toolbar uses them: the list over factory presets and real files in
// a temporary HOME, loading as one undo step, stepping, the edited mark, names and references.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetFile.h"
#include "support/ProcessorHarness.h"
#include "support/StubOpener.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct Harness : testsupport::ProcessorHarness
{
    using ProcessorHarness::ProcessorHarness;

    juce::File file (const juce::String& name) { return home.presets().getChildFile (name + ka::presetExtension); }

    // A user preset with "amount" at the given value, the rest as they are now.
    ka::PresetRef save (const juce::String& name, float amount)
    {
        const auto before = plain (ParamIds::amount);
        set (ParamIds::amount, amount);
        const auto f = file (name);
        EXPECT_TRUE (session.writePreset (f).wasOk());
        set (ParamIds::amount, before);
        return { -1, f.getFullPathName(), name };
    }

    juce::StringArray names()
    {
        juce::StringArray out;
        for (const auto& e : session.presetList())
            out.add ((e.user ? "user:" : "factory:") + e.ref.name);
        return out;
    }
};

TEST (PresetLibrary, FolderIsInTheUsersDocuments)
{
    Harness h;
    EXPECT_EQ (h.session.presetFolder(), h.home.presets());
    EXPECT_EQ (h.session.presetFolder().getFullPathName(),
               h.home.folder().getFullPathName() + "/Documents/Kelvane Audio/Tornelix/Presets");
}

TEST (PresetLibrary, FolderFollowsTheXdgDocumentsFolder)
{
    Harness h;
    const auto docs = h.home.folder().getChildFile ("Dokumente");
    docs.createDirectory();
    h.home.folder().getChildFile (".config").createDirectory();
    h.home.folder().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ (h.session.presetFolder(), docs.getChildFile ("Kelvane Audio/Tornelix/Presets"));
}

TEST (PresetLibrary, ListOrder)
{
    Harness h;
    // Listing a missing folder shows the factory presets and creates nothing.
    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original" }));
    EXPECT_FALSE (h.home.presets().exists());

    for (const auto* name : { "b", "A 10", "a 9", "Bass 2", "bass 10" })
        h.save (name, 10.0f);
    h.file ("sub folder").createDirectory();            // a folder with the extension
    h.home.presets().getChildFile ("notes.txt").replaceWithText ("x");
    h.home.presets().getChildFile ("nested").getChildFile ("deep" + ka::presetExtension).create();

    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original", "user:a 9", "user:A 10",
                                               "user:b", "user:Bass 2", "user:bass 10" }));
}

TEST (PresetLibrary, NamesDifferingInCaseAreTwoPresets)
{
    Harness h;
    const auto lower = h.save ("bass", 10.0f);
    const auto upper = h.save ("Bass", 20.0f);
    ASSERT_EQ (h.session.presetList().size(), 4u);

    h.session.loadPreset (lower);
    EXPECT_NEAR (h.plain (ParamIds::amount), 10.0f, 1e-3f);
    h.session.loadPreset (upper);
    EXPECT_NEAR (h.plain (ParamIds::amount), 20.0f, 1e-3f);

    // Both compare equal in the list's order, so either may come first; stepping from the first
    // reaches the second, not the first again.
    const auto list = h.session.presetList();
    const auto firstUser = list[2].ref, secondUser = list[3].ref;
    ASSERT_NE (juce::File (firstUser.file), juce::File (secondUser.file));
    h.session.loadPreset (firstUser);
    h.session.step (1);
    EXPECT_EQ (juce::File (h.session.presetState().ref.file), juce::File (secondUser.file));
    h.session.step (1);
    EXPECT_EQ (h.session.presetState().ref.name, "Full Reset");

    // Renaming "bass" leaves the reference to "Bass" alone.
    h.session.loadPreset (upper);
    h.session.fixRefs (h.file ("bass"), { -1, h.file ("low").getFullPathName(), "low" });
    EXPECT_EQ (h.session.presetState().ref.name, "Bass");
}

TEST (PresetLibrary, StepWrapsAround)
{
    struct Row { const char* name; ka::PresetRef start; int delta; const char* expected; };
    Harness probe;
    const auto first = probe.file ("first").getFullPathName();
    const auto last = probe.file ("last").getFullPathName();

    const Row rows[] = {
        { "last user preset, next", { -1, last, "last" }, 1, "Full Reset" },
        { "first factory preset, previous", { 0, {}, "Full Reset" }, -1, "last" },
        { "no preset, next", {}, 1, "Full Reset" },
        { "no preset, previous", {}, -1, "last" },
        { "factory, next", { 0, {}, "Full Reset" }, 1, "Original" },
        { "factory, three back", { 1, {}, "Original" }, -3, "first" },
        { "a long way forward", { 0, {}, "Full Reset" }, 9, "Original" },
        { "a long way back", { 0, {}, "Full Reset" }, -9, "last" },
        { "a file that is not in the list", { -1, probe.file ("gone").getFullPathName(), "gone" }, -1, "last" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        h.save ("first", 10.0f);
        h.save ("last", 20.0f);
        auto start = row.start;
        if (start.file.isNotEmpty())
            start.file = h.home.presets().getChildFile (juce::File (start.file).getFileName()).getFullPathName();
        h.session.setPresetState (start, {});
        h.session.step (row.delta);
        EXPECT_EQ (h.session.presetState().ref.name, row.expected);
    }
}

TEST (PresetLibrary, LoadIsOneUndoStep)
{
    Harness h;
    h.set (ParamIds::drive, 5.0f);
    const auto ref = h.save ("Loud", 90.0f);
    h.set (ParamIds::drive, 0.0f);
    h.set (ParamIds::mix, 50.0f);

    h.session.loadPreset (ref);
    EXPECT_NEAR (h.plain (ParamIds::amount), 90.0f, 1e-3f);
    EXPECT_NEAR (h.plain (ParamIds::drive), 5.0f, 1e-3f);
    EXPECT_NEAR (h.plain (ParamIds::mix), 100.0f, 1e-3f);
    EXPECT_EQ (h.session.presetState().ref.name, "Loud");
    EXPECT_FALSE (h.session.isEdited());
    ASSERT_EQ (h.session.slots[0].undo.size(), 1u);
    EXPECT_EQ (h.session.slots[0].undo.back().changes.size(), 3u);

    h.session.undo();
    EXPECT_NEAR (h.plain (ParamIds::amount), 0.0f, 1e-3f);
    EXPECT_NEAR (h.plain (ParamIds::mix), 50.0f, 1e-3f);
    EXPECT_EQ (h.session.presetState().ref.name, "Full Reset");
    EXPECT_TRUE (h.session.isEdited());

    h.session.redo();
    EXPECT_EQ (h.session.presetState().ref.name, "Loud");

    // The same preset again, nothing to change: still a step, so the name change can be undone.
    h.session.loadPreset (ref);
    ASSERT_EQ (h.session.slots[0].undo.size(), 2u);
    EXPECT_TRUE (h.session.slots[0].undo.back().changes.empty());
}

TEST (PresetLibrary, UnusableFilesAreNotLoaded)
{
    Harness h;
    h.home.presets().createDirectory();
    h.file ("foreign").replaceWithText ("<?xml version=\"1.0\"?><KelvaneAudioPreset plugin=\"Other\"><Param id=\"amount\" value=\"50\"/></KelvaneAudioPreset>");
    for (const auto& ref : { ka::PresetRef { -1, h.file ("foreign").getFullPathName(), "foreign" },
                             ka::PresetRef { -1, h.file ("missing").getFullPathName(), "missing" },
                             ka::PresetRef { 5, {}, "no such factory preset" }, ka::PresetRef {} })
    {
        SCOPED_TRACE (ref.name);
        const auto revision = h.session.revision.load();
        h.session.loadPreset (ref);
        EXPECT_EQ (h.session.revision.load(), revision);
        EXPECT_NEAR (h.plain (ParamIds::amount), 0.0f, 1e-6f);
        EXPECT_EQ (h.session.presetState().ref.name, "Full Reset");
        EXPECT_FALSE (h.session.canUndo());
    }
}

TEST (PresetLibrary, EditedMark)
{
    Harness h;
    EXPECT_FALSE (h.session.isEdited());
    auto& mix = h.param (ParamIds::mix);
    mix.setValueNotifyingHost (1.0f - 0.0004f);
    EXPECT_FALSE (h.session.isEdited());
    mix.setValueNotifyingHost (1.0f - 0.0006f);
    EXPECT_TRUE (h.session.isEdited());

    // Parameters outside the presets never count.
    mix.setValueNotifyingHost (1.0f);
    h.set (ParamIds::phase, 1.0f);
    h.set (ParamIds::bypass, 1.0f);
    h.set (ParamIds::toneOn, 1.0f);
    EXPECT_FALSE (h.session.isEdited());

    h.session.setPresetState ({}, {});
    h.set (ParamIds::amount, 50.0f);
    EXPECT_FALSE (h.session.isEdited()); // no baseline, nothing to compare with
}

TEST (PresetLibrary, CleanName)
{
    const std::pair<juce::String, juce::String> rows[] = {
        { "   My ?Preset.. ", "My Preset" },
        { "...", "" },
        { ". . .", "" },
        { "", "" },
        { "a\\b/c:d*e?f\"g<h>i|j", "abcdefghij" },
        { "tab\there\nnew", "tabherenew" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 #1, @home; 50%"), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 #1, @home; 50%") },
        { juce::String::repeatedString ("x", 70), juce::String::repeatedString ("x", 64) },
        { juce::String::repeatedString ("x", 63) + "   y", juce::String::repeatedString ("x", 63) },
        { "name.  ", "name" },
        { "v1.2", "v1.2" },
    };
    for (const auto& [typed, cleaned] : rows)
        EXPECT_EQ (ka::Session::cleanName (typed), cleaned) << typed;

    // A name in four-byte characters is cut to whole characters within the file name limit.
    const auto wide = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F3B8), 64);
    const auto cut = ka::Session::cleanName (wide);
    EXPECT_LE ((int) cut.getNumBytesAsUTF8(), ka::maxPresetNameBytes);
    EXPECT_EQ (cut.getNumBytesAsUTF8() % 4, 0u);
    EXPECT_TRUE (wide.startsWith (cut));
}

TEST (PresetLibrary, UserPresetExists)
{
    Harness h;
    h.save ("ab", 10.0f);
    h.file ("folder").createDirectory();
    EXPECT_TRUE (h.session.userPresetExists ("ab"));
    EXPECT_TRUE (h.session.userPresetExists ("  a/b.. "));
    EXPECT_FALSE (h.session.userPresetExists ("AB"));
    EXPECT_FALSE (h.session.userPresetExists ("folder"));
    EXPECT_FALSE (h.session.userPresetExists ("..."));
    EXPECT_FALSE (h.session.userPresetExists ("missing"));
}

TEST (PresetLibrary, FixRefsAfterRenameAndDelete)
{
    Harness h;
    const auto old = h.save ("Old", 30.0f);
    const auto other = h.save ("Other", 40.0f);

    h.session.loadPreset (other);
    h.session.loadPreset (old);      // A: preset step Other -> Old
    h.session.copyToOther();         // B: the same, with the same history
    h.session.undo();                // A: back to Other; the step Other -> Old on redo

    const ka::PresetRef renamed { -1, h.file ("New").getFullPathName(), "New" };
    h.session.fixRefs (juce::File (old.file), renamed);

    EXPECT_EQ (h.session.slots[0].state.ref.name, "Other");
    EXPECT_EQ (h.session.slots[0].redo.back().after.ref.name, "New");
    EXPECT_EQ (h.session.slots[0].redo.back().before.ref.name, "Other");
    EXPECT_EQ (h.session.slots[1].state.ref.name, "New");
    EXPECT_EQ (h.session.slots[1].undo.back().after.ref.name, "New");

    // Deleting "Other": every reference to it becomes the empty reference.
    h.session.fixRefs (juce::File (other.file), {});
    EXPECT_EQ (h.session.slots[0].state.ref.name, "");
    EXPECT_EQ (h.session.slots[0].state.ref.factory, -1);
    EXPECT_TRUE (h.session.slots[0].state.hasBaseline); // baselines stay
    EXPECT_EQ (h.session.slots[1].undo.back().before.ref.name, "");

    // A reference differing only in letter case is another file.
    h.session.setPresetState (renamed, {});
    h.session.fixRefs (h.file ("new"), {});
    EXPECT_EQ (h.session.presetState().ref.name, "New");
}

TEST (PresetLibrary, ShowFolderOpensItWithoutAShell)
{
    // A HOME whose name a shell would expand; the stand-in opener lives elsewhere.
    Harness h ("home $(touch injected) `touch injected2` \"q\"");
    testsupport::StubOpener opener;
    h.session.showPresetFolder();
    EXPECT_TRUE (h.home.presets().isDirectory());

    const auto lines = opener.waitForLines (1);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], h.home.presets().getFullPathName());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected2").exists());
}

// PATH replaced for the life of the object.
struct PathOverride
{
    juce::String previous = juce::String::fromUTF8 (std::getenv ("PATH"));
    explicit PathOverride (const juce::File& folder) { setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1); }
    ~PathOverride() { setenv ("PATH", previous.toRawUTF8(), 1); }
};

TEST (PresetLibrary, ShowFolderWithoutAFileManager)
{
    Harness h;
    const auto empty = h.home.folder().getChildFile ("empty-bin");
    empty.createDirectory();
    PathOverride path (empty);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    h.session.showPresetFolder();
    h.session.showPresetFolder();
    EXPECT_TRUE (h.home.presets().isDirectory());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0); // returned, did not wait
}
} // namespace
