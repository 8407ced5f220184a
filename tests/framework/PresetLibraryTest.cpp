// The preset operations as the toolbar uses them: the list over factory presets and real files in
// a temporary HOME, loading as one undo step, stepping, the edited mark, names and references.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetFile.h"
#include "support/ProcessorHarness.h"
#include "support/StubOpener.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Helpers for tests that drive the session as the toolbar does: save puts a user preset on disk
// and hands back its reference for loading, and names turns the current list into text that can be
// compared in one go. A fresh instance lists just the two factory presets.
struct Harness : testsupport::ProcessorHarness
{
    using ProcessorHarness::ProcessorHarness;

    juce::File file (const juce::String& name) { return home.presets().getChildFile (name + ka::presetExtension); }

    // A user preset with "amount" at the given value, the rest as they are now.
    ka::PresetRef save (const juce::String& name, float amount)
    {
        // The old amount is put back after the write, so a test can save several presets without
        // disturbing the live values. The current reference stays as it was too: in
        // LoadIsOneUndoStep an undo after save and load leads back to Full Reset.
        const auto before = plain (ParamIds::amount);
        set (ParamIds::amount, amount);
        const auto f = file (name);
        // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used
        // in a function that returns one.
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
    // The literal path pins the location by itself, since the harness's own idea of the folder
    // could be wrong in the same way as the session's.
    EXPECT_EQ (h.session.presetFolder().getFullPathName(),
               h.home.folder().getFullPathName() + "/Documents/Kelvane Audio/Tornelix/Presets");
}

TEST (PresetLibrary, FolderFollowsTheXdgDocumentsFolder)
{
    Harness h;
    const auto docs = h.home.folder().getChildFile ("Dokumente");
    docs.createDirectory();
    h.home.folder().getChildFile (".config").createDirectory();
    // Written after the session was built, so the folder must be worked out when it is asked for,
    // with $HOME replaced by the temporary HOME.
    h.home.folder().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ (h.session.presetFolder(), docs.getChildFile ("Kelvane Audio/Tornelix/Presets"));
}

TEST (PresetLibrary, ListOrder)
{
    Harness h;
    // Listing a missing folder shows the factory presets and creates nothing.
    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original" }));
    EXPECT_FALSE (h.home.presets().exists());

    // Saved out of order on purpose. The expected list ignores letter case and compares runs of
    // digits as numbers: a 9 comes before A 10, and Bass 2 before bass 10. Even with case ignored,
    // a character by character comparison would put the 10 first in both pairs.
    for (const auto* name : { "b", "A 10", "a 9", "Bass 2", "bass 10" })
        h.save (name, 10.0f);
    h.file ("sub folder").createDirectory();            // a folder with the extension
    h.home.presets().getChildFile ("notes.txt").replaceWithText ("x");
    // The listing covers the folder's own files and doesn't go into sub-folders, so this one stays
    // out in spite of its extension.
    h.home.presets().getChildFile ("nested").getChildFile ("deep" + ka::presetExtension).create();

    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original", "user:a 9", "user:A 10",
                                               "user:b", "user:Bass 2", "user:bass 10" }));
}

TEST (PresetLibrary, NamesDifferingInCaseAreTwoPresets)
{
    Harness h;
    const auto lower = h.save ("bass", 10.0f);
    const auto upper = h.save ("Bass", 20.0f);
    // Two factory presets and two user presets; on a file system that ignores case the second save
    // would have overwritten the first.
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
    // Nothing is renamed on disk; fixRefs works by comparing files, and low need not exist. The
    // current reference is Bass, which differs from bass by case alone.
    h.session.fixRefs (h.file ("bass"), { -1, h.file ("low").getFullPathName(), "low" });
    EXPECT_EQ (h.session.presetState().ref.name, "Bass");
}

TEST (PresetLibrary, StepWrapsAround)
{
    struct Row { const char* name; ka::PresetRef start; int delta; const char* expected; };
    // Lends its paths to the table. Its HOME isn't the one the rows run in, so the loop keeps just
    // the file name and puts it under the row's own presets folder.
    Harness probe;
    const auto first = probe.file ("first").getFullPathName();
    const auto last = probe.file ("last").getFullPathName();

    // The list is Full Reset 0, Original 1, first 2, last 3, and places wrap modulo 4: three back
    // from Original is 1 - 3 = -2, which is place 2; nine forward from 0 is 1 and nine back is 3.
    // A reference that is empty or not in the list has no place, so next gives 0 and previous
    // gives 3.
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
    // Drive is 5 and mix still 100 while Loud is saved, so the file differs from the live values
    // set afterwards in three parameters: amount 0 to 90, drive 0 to 5, mix 50 to 100. Those are
    // the three changes expected in the one undo entry.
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
    // Undo takes back the reference along with the values. Mix is at 50 again while the baseline
    // of Full Reset has it at 100, hence the edited mark.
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
    // Another plug-in's file, a file that isn't there, a factory index beyond the two that exist
    // and a reference to nothing at all. None may leave a trace, not even an empty undo step.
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
    // Values here are in the 0 to 1 form, with the baseline of mix at 1.0. The differences of
    // 0.0004 and 0.0006 put the threshold between them without fixing its exact place.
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
    // Forbidden and control characters are removed, not replaced; leading spaces and trailing dots
    // and spaces are trimmed, while dots inside a name stay. Trimming has to follow the cut to 64
    // characters: 63 x, three spaces and y is cut to 63 x and one space, which must then go.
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
    // The typed text is cleaned before the lookup: this one becomes ab, while three dots become an
    // empty name, which matches nothing.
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

    // No file is moved: fixRefs works on the references alone, in the current state and the undo
    // and redo history of both slots.
    const ka::PresetRef renamed { -1, h.file ("New").getFullPathName(), "New" };
    h.session.fixRefs (juce::File (old.file), renamed);

    EXPECT_EQ (h.session.slots[0].state.ref.name, "Other");
    ASSERT_FALSE (h.session.slots[0].redo.empty());
    ASSERT_FALSE (h.session.slots[1].undo.empty());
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

    // The session doesn't wait for the opener, so its output has to be waited for here. One line
    // equal to the path shows that the spaces, quotes and backticks in HOME arrived as plain text.
    const auto lines = opener.waitForLines (1);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], h.home.presets().getFullPathName());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected2").exists());
}

// PATH replaced for the life of the object.
struct PathOverride
{
    // Initialised before the constructor's body runs, so it holds the PATH from before the change.
    // The variable belongs to the whole process and must be put back for later tests.
    juce::String previous = juce::String::fromUTF8 (std::getenv ("PATH"));
    explicit PathOverride (const juce::File& folder) { setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1); }
    ~PathOverride() { setenv ("PATH", previous.toRawUTF8(), 1); }
};

TEST (PresetLibrary, ShowFolderWithoutAFileManager)
{
    Harness h;
    const auto empty = h.home.folder().getChildFile ("empty-bin");
    empty.createDirectory();
    // With an empty folder as PATH, no opener can be found there. The presets folder must be made
    // all the same, and the second call must cope with whatever the first left behind.
    PathOverride path (empty);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    h.session.showPresetFolder();
    h.session.showPresetFolder();
    EXPECT_TRUE (h.home.presets().isDirectory());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0); // returned, did not wait
}
} // namespace

namespace
{
// Each row puts one unusable file between two good presets: the arrows pass over it in both
// directions, say so the first time and stay quiet the next.
TEST (PresetLibrary, StepPassesOverPresetsThatCantBeRead)
{
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> make;
    };
    // Besides bad contents, the rows include things that could hang a plain read: a pipe waits for
    // a writer, and /dev/zero delivers bytes without end. An ASSERT that fails in a lambda returns
    // from the lambda, not from the test.
    const Row rows[] = {
        { "empty", [] (const juce::File& f) { f.create(); } },
        { "garbage", [] (const juce::File& f) { f.replaceWithText ("\x01\x02 not a preset <<<"); } },
        { "10 MB", [] (const juce::File& f)
          {
              juce::FileOutputStream out (f);
              out.writeRepeatedByte ('x', 10 * 1024 * 1024);
          } },
        { "named pipe", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "dangling link", [] (const juce::File& f) { ASSERT_TRUE (f.getSiblingFile ("nowhere").createSymbolicLink (f, true)); } },
        { "link to itself", [] (const juce::File& f) { ASSERT_EQ (symlink (f.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); } },
        { "a link to a device", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); } },
        { "another product's", [] (const juce::File& f) { f.replaceWithText ("<KelvaneAudioPreset plugin=\"Other\"/>"); } },
        { "a processing instruction before text", [] (const juce::File& f) { f.replaceWithText ("<KelvaneAudioPreset><?p?>x</KelvaneAudioPreset>"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        const auto a = h.save ("a", 10.0f);
        const auto c = h.save ("c", 30.0f);
        // Sorts between a and c, so both directions have to cross it. It is listed in spite of its
        // contents; the step is what finds it unreadable.
        row.make (h.file ("bad"));

        testsupport::Watchdog watchdog (row.name);
        EXPECT_TRUE (h.names().contains ("user:bad"));
        h.session.loadPreset (a);

        // From a the step meets bad, keeps going the same way and lands on c. The return value is
        // the message for the user; on the way back bad is skipped again but was already
        // mentioned, so the text is empty.
        EXPECT_EQ (h.session.step (1), "The preset \"bad\" can't be read and was skipped.");
        EXPECT_EQ (h.session.presetState().ref.name, "c");
        EXPECT_NEAR (h.plain (ParamIds::amount), 30.0f, 1e-3f);

        EXPECT_EQ (h.session.step (-1), "") << "said once";
        EXPECT_EQ (h.session.presetState().ref.name, "a");
        EXPECT_NEAR (h.plain (ParamIds::amount), 10.0f, 1e-3f);

        for (auto* p : h.processor.getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f) << p->getName (40);
    }
}

TEST (PresetLibrary, StepWithNothingReadableLeavesThePresetAlone)
{
    Harness h;
    h.home.presets().createDirectory();
    for (const auto* name : { "x", "y", "z" })
        h.file (name).create();
    // No factory presets to fall back on: a session over the same processor's parameters.
    ka::Config config = h.session.config;
    config.factoryPresets.clear();
    ka::Session bare (h.processor, config);
    // The list is x, y, z with y current. Stepping forward tries z, wraps to x and gives up on
    // returning to y. That makes two skipped presets, with z named as the first one met; y isn't
    // counted.
    bare.setPresetState ({ -1, h.file ("y").getFullPathName(), "y" }, {});
    const auto said = bare.step (1);
    EXPECT_EQ (said, "2 presets can't be read and were skipped, among them \"z\".");
    EXPECT_EQ (bare.presetState().ref.name, "y");
    EXPECT_FALSE (bare.canUndo());
}

TEST (PresetLibrary, TheListFollowsTheFolderAndIsNotListedAgainOtherwise)
{
    Harness h;
    h.save ("one", 10.0f);
    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original", "user:one" }));

    // A file put in by hand changes the folder's time: listed.
    h.file ("two").replaceWithText (h.file ("one").loadFileAsString());
    EXPECT_TRUE (h.names().contains ("user:two"));

    // Renamed and deleted by hand.
    ASSERT_TRUE (h.file ("two").moveFileTo (h.file ("three")));
    EXPECT_TRUE (h.names().contains ("user:three"));
    EXPECT_FALSE (h.names().contains ("user:two"));
    ASSERT_TRUE (h.file ("three").deleteFile());
    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original", "user:one" }));

    // The folder's time set back after a change: the list as it was is kept, so the folder is
    // not read again while it seems unchanged.
    const auto folder = h.home.presets().getFullPathName().toStdString();
    const auto before = std::filesystem::last_write_time (folder);
    h.file ("hidden").replaceWithText (h.file ("one").loadFileAsString());
    // Creating the file changed the folder's time, so it is put back afterwards: hidden is on disk
    // now, but the time gives the session no sign of it.
    std::filesystem::last_write_time (folder, before);
    EXPECT_FALSE (h.names().contains ("user:hidden"));

    // A preset saved through the session is listed at once, whatever the folder's time says.
    h.save ("saved", 20.0f);
    // Saving must mark the list as outdated by itself, because the folder's time gives nothing
    // away. The listing that follows reads the folder afresh and so finds hidden as well.
    std::filesystem::last_write_time (folder, before);
    EXPECT_TRUE (h.names().contains ("user:saved"));
    EXPECT_TRUE (h.names().contains ("user:hidden"));

    // Gone altogether.
    h.home.presets().deleteRecursively();
    EXPECT_EQ (h.names(), juce::StringArray ({ "factory:Full Reset", "factory:Original" }));
}
} // namespace
