// The work behind the toolbar's save menu, on real files in a temporary HOME: the name suggestion,
// the cards' validation, and every failure of save, save as new, rename and delete, down to a
// full disk and a read-only folder on a small file system of their own.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/FileMoves.h"
#include "framework/PresetActions.h"
#include "framework/PresetFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
namespace actions = ka::presetActions;

// Drives save, save as new, rename, remove, the name suggestion and the two name validators
// against a real processor's session and real files. Most tests build a Harness, bring the session
// into a chosen state with setPresetState, loadPreset or a parameter gesture, call one action,
// then compare its returned text, the files, the current reference and often the revision counter.
// Cases that need a full or read-only disk run in a second process: the last test starts this same
// executable once per mode, and the disabled child test prints a RESULT line that the parent
// parses.
const juce::String writeFailure = "The preset can't be written. Check that the presets folder isn't read-only.";

// Members are built from top to bottom and destroyed in reverse, so their order matters: the
// temporary HOME and the JUCE initialiser come before the processor that needs them, and outlive
// it.
struct Harness
{
    testsupport::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    // Refers to the object behind processor.session, so it has to be declared after processor;
    // placed earlier it would be bound through a member that isn't constructed yet.
    ka::Session& session { *processor.session };

    // XDG_DATA_HOME takes precedence over HOME/.local/share, which is where the delete tests look
    // for the Trash. The body runs after the members are built, so it affects the lookups made
    // from then on.
    Harness() { unsetenv ("XDG_DATA_HOME"); }

    // Appends the extension to the name as given, without cleaning it, and creates nothing; a test
    // passes the name exactly as it should stand on disk.
    juce::File preset (const juce::String& name) const { return home.presets().getChildFile (name + ka::presetExtension); }

    // Writes the live parameter values, so a gesture made before this call ends up in the file and
    // one made after it doesn't. The new preset doesn't become current; that takes makeCurrent or
    // loadPreset. EXPECT is used because the ASSERT macros return without a value, which a
    // function returning a File can't do.
    juce::File userPreset (const juce::String& name)
    {
        const auto file = preset (name);
        EXPECT_TRUE (session.writePreset (file).wasOk());
        return file;
    }

    // Makes a preset current as loading it would: its values are the baseline.
    void makeCurrent (const juce::File& file)
    {
        // -1 stands where a factory preset has its index, and the path identifies the file. The
        // baseline is taken from the live values, not read from the file, so call this before any
        // further gesture; otherwise the edit becomes part of the baseline and isEdited can't see
        // it.
        session.setPresetState ({ -1, file.getFullPathName(), file.getFileNameWithoutExtension() },
                                session.liveValues (session.config.presetParams));
    }

    // The value is normalised, so 0.8 is a position between 0 and 1 and not 0.8 of the parameter's
    // plain unit. The begin and end calls bracket the change the way a host expects a user's drag
    // to arrive.
    void gesture (const char* id, float normalised)
    {
        auto& p = *session.param (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    // Returns a copy, so a reference fetched before an action keeps its old contents after it.
    ka::PresetRef current() const { return session.presetState().ref; }

    // The normalised value a preset file holds for a parameter.
    float storedValue (const juce::File& file, const char* id) const
    {
        // The map given to the reader already holds the defaults, so the lookup at the end doesn't
        // depend on the file naming the parameter. A failed read is reported with the path, but
        // the test carries on.
        auto values = session.defaultValues();
        EXPECT_TRUE (ka::readPresetFile (session, file, values)) << file.getFullPathName();
        return values[id];
    }
};

// A number after a space is dropped from the current name, then the lowest free number from 2
// upward is added: "Bass 7" becomes "Bass", and as "Bass 2" is free, that is the answer. While a
// preset is current the bare base isn't offered even if no such file exists, so "Original" gives
// "Original 2". With no preset a free base is offered as it is, such as "Warm".
TEST (PresetActions, SuggestedNamesDropATrailingNumberAndCountUpFromTwo)
{
    Harness h;
    h.userPreset ("Bass");
    h.userPreset ("Full Reset 2");
    // Creates 998 files, "Full 2" to "Full 999", for the table's last row. That row expects the
    // bare "Full", so the search has to give up at 999 or earlier and fall back to the name
    // without a number.
    for (int n = 2; n <= 999; ++n)
        h.userPreset ("Full " + juce::String (n));

    struct Row
    {
        const char* name;
        ka::PresetRef current;
        const char* expected;
    };
    // Builds only the reference and writes no file, so "Bass 7" can be current while the disk
    // holds just "Bass". The suggestion has to work from the reference's name.
    const auto user = [&] (const char* name) { return ka::PresetRef { -1, h.preset (name).getFullPathName(), name }; };
    // A reference with -1 and no path counts as no preset, yet its name is still used: "  Warm 3 "
    // is trimmed and loses its number, while blank text leads to "My Preset".
    const Row rows[] {
        { "a factory preset, its \" 2\" taken", { 0, {}, "Full Reset" }, "Full Reset 3" },
        { "a factory preset", { 1, {}, "Original" }, "Original 2" },
        { "a user preset", user ("Bass"), "Bass 2" },
        { "a user preset's number is replaced", user ("Bass 7"), "Bass 2" },
        { "a trailing number after spaces", user ("Take   10"), "Take 2" },
        { "a number without a space stays", user ("Mix2"), "Mix2 2" },
        { "digits and letters are no number", user ("Bass 7b"), "Bass 7b 2" },
        { "no preset", {}, "My Preset" },
        { "no preset, a blank name", { -1, {}, "   " }, "My Preset" },
        { "no preset, a free name", { -1, {}, "  Warm 3 " }, "Warm" },
        { "no preset, a taken name", { -1, {}, "Bass" }, "Bass 2" },
        { "every number taken", { 1, {}, "Full" }, "Full" },
    };
    for (const auto& r : rows)
    {
        // The baseline is left empty because the suggestion depends on the reference and the
        // files, not on the sound.
        h.session.setPresetState (r.current, {});
        EXPECT_EQ (actions::suggestedName (h.session), juce::String (r.expected)) << r.name;
    }
}

// The typed text is cleaned before the lookup: " Ba/ss. " loses its spaces, slash and dot, becomes
// "Bass" and gets the same warning. Text that cleans to nothing forbids saving but keeps the label
// "Save" and shows no note. The last output is the clean name whose replacement was announced, in
// the form saveAsNew takes as its third argument.
TEST (PresetActions, SaveAsNewValidationWarnsAboutAnExistingPresetAndRefusesNoName)
{
    Harness h;
    h.userPreset ("Bass");
    struct Row
    {
        const char* text;
        bool allowed;
        const char* note;
        const char* label;
        const char* warned;
    };
    const Row rows[] {
        { "New", true, "", "Save", "" },
        { "   ", false, "", "Save", "" },
        { "...", false, "", "Save", "" },
        { "Bass", true, "A preset with this name exists. Saving replaces it.", "Replace", "Bass" },
        { " Ba/ss. ", true, "A preset with this name exists. Saving replaces it.", "Replace", "Bass" },
        { "bass", true, "", "Save", "" }, // another file on Linux
    };
    for (const auto& r : rows)
    {
        // Each output starts with a value that differs from the expected one, and allowed starts
        // as the opposite, so an output the validator forgets to set fails the row.
        juce::String note = "old", label = "old", warned = "old";
        bool allowed = ! r.allowed;
        actions::validateNewName (h.session, r.text, note, label, allowed, warned);
        EXPECT_EQ (allowed, r.allowed) << r.text;
        EXPECT_EQ (note, juce::String (r.note)) << r.text;
        EXPECT_EQ (label, juce::String (r.label)) << r.text;
        EXPECT_EQ (warned, juce::String (r.warned)) << r.text;
    }
}

// Unlike save as new, a name in use is refused here instead of being offered for replacement. The
// preset's own name passes, also when it only matches after cleaning, as " bass." does. Names are
// compared with their letter case: with "bass" being renamed, "Bass" is free, but "BASS" is a file
// of its own and is refused.
TEST (PresetActions, RenameValidationRefusesAnotherPresetsNameButNotTheCurrentOne)
{
    Harness h;
    h.userPreset ("bass");
    h.userPreset ("Lead");
    h.userPreset ("LEAD");
    h.userPreset ("BASS");
    struct Row
    {
        const char* text;
        bool allowed;
        const char* note;
    };
    const Row rows[] {
        { "bass", true, "" },
        { " bass.", true, "" },
        { "Bass", true, "" },  // a case-only rename, to a free name
        { "New", true, "" },
        { "", false, "" },
        { " ? ", false, "" },
        { "Lead", false, "A preset with this name already exists." },
        { "LEAD", false, "A preset with this name already exists." },
        { "BASS", false, "A preset with this name already exists." }, // another file on Linux
    };
    for (const auto& r : rows)
    {
        juce::String note = "old", label = "old";
        bool allowed = ! r.allowed;
        // The second argument names the preset being renamed. No preset was made current in this
        // test, so the check has to rest on that argument and not on the session's reference.
        actions::validateRename (h.session, "bass", r.text, note, label, allowed);
        EXPECT_EQ (allowed, r.allowed) << r.text;
        EXPECT_EQ (note, juce::String (r.note)) << r.text;
        EXPECT_EQ (label, "Rename") << r.text;
    }

    // "lead" is a name of its own beside "Lead" and "LEAD".
    juce::String note, label;
    bool allowed = false;
    actions::validateRename (h.session, "Lead", "lead", note, label, allowed);
    EXPECT_TRUE (allowed);
}

// Save reports an outcome and gives the reason for a failure through the error argument. The
// outcome is saved when the current file was written, failed when the write went wrong, and
// needsName when the reference has no file, in which case the caller has to ask for a name.
TEST (PresetActions, SaveOverwritesTheUserPresetAndClearsTheEditedMark)
{
    Harness h;
    const auto mine = h.userPreset ("Mine");
    h.makeCurrent (mine);
    h.gesture (ParamIds::drive, 0.8f);
    ASSERT_TRUE (h.session.isEdited());
    // Read after the gesture and just before the save, so the later comparison shows that the save
    // itself moved the counter.
    const auto revision = h.session.revision.load();

    juce::String error;
    EXPECT_EQ (actions::save (h.session, error), actions::SaveOutcome::saved);
    EXPECT_TRUE (error.isEmpty());
    // The file stores plain units as text, so the normalised 0.8 goes through the range conversion
    // and back; the tolerance covers the rounding on that way.
    EXPECT_NEAR (h.storedValue (mine, ParamIds::drive), 0.8f, 1e-5);
    EXPECT_FALSE (h.session.isEdited());
    EXPECT_GT (h.session.revision.load(), revision);

    // A factory preset or none has no file to save into: save continues as save as new.
    for (const ka::PresetRef& ref : { ka::PresetRef { 0, {}, "Full Reset" }, ka::PresetRef {} })
    {
        h.session.setPresetState (ref, {});
        EXPECT_EQ (actions::save (h.session, error), actions::SaveOutcome::needsName);
    }
}

// The third argument is the name whose replacement the card announced, or empty if it showed a
// plain "Save". An existing file is replaced only when that name agrees: "Crunch" with "Crunch"
// overwrites, "Other" with nothing is refused. This covers a file that appears between the check
// and the click.
TEST (PresetActions, SaveAsNewWritesTheLiveSoundAndReplacesOnlyWhatTheCardWarnedAbout)
{
    Harness h;
    h.gesture (ParamIds::mix, 0.3f);

    // An empty string means success for saveAsNew, rename and remove alike. The question mark and
    // the spaces are cleaned away, so both the file and the current name become "Crunch".
    EXPECT_EQ (actions::saveAsNew (h.session, "  Crunch? ", {}), "");
    const auto crunch = h.preset ("Crunch");
    EXPECT_NEAR (h.storedValue (crunch, ParamIds::mix), 0.3f, 1e-5);
    EXPECT_EQ (h.current().file, crunch.getFullPathName());
    EXPECT_EQ (h.current().name, "Crunch");
    EXPECT_FALSE (h.session.isEdited());

    // The card warned: the file is replaced.
    h.gesture (ParamIds::mix, 0.6f);
    EXPECT_EQ (actions::saveAsNew (h.session, "Crunch", "Crunch"), "");
    EXPECT_NEAR (h.storedValue (crunch, ParamIds::mix), 0.6f, 1e-5);

    // A preset of that name appeared while the card said "Save": it is left alone.
    const auto other = h.userPreset ("Other");
    const auto before = other.loadFileAsString();
    // "Other" was written while mix stood at 0.6. Moving it to 0.9 makes sure that a wrong
    // overwrite would change the text compared below.
    h.gesture (ParamIds::mix, 0.9f);
    EXPECT_EQ (actions::saveAsNew (h.session, "Other", {}), "A preset called \"Other\" already exists.");
    EXPECT_EQ (other.loadFileAsString(), before);
    EXPECT_EQ (h.current().name, "Crunch");

    // So is a folder of that name.
    h.preset ("Folder").createDirectory();
    // Even a matching warning doesn't allow the replacement here: a folder at the target path is
    // refused with the same message, and it has to remain a folder.
    EXPECT_EQ (actions::saveAsNew (h.session, "Folder", "Folder"), "A preset called \"Folder\" already exists.");
    EXPECT_TRUE (h.preset ("Folder").isDirectory());

    // The text cleans to nothing, so the call is refused although nothing on disk stands in its
    // way.
    EXPECT_EQ (actions::saveAsNew (h.session, " ... ", {}), "Type a name for the preset.");
}

// Both calls fail at creating the folder, and neither may touch the session: "Mine" stays current
// although its file went away with the folder. The blocking file's text is compared last, to show
// that no attempt to make the folder overwrote it.
TEST (PresetActions, SaveFailuresGiveTheWritersOwnReason)
{
    Harness h;
    const auto mine = h.userPreset ("Mine");
    h.makeCurrent (mine);

    // The presets folder replaced by a file: the folder can't be made, which is what the user
    // is told, not that the folder is read-only.
    h.home.presets().deleteRecursively();
    ASSERT_TRUE (h.home.presets().replaceWithText ("not a folder"));
    juce::String error;
    EXPECT_EQ (actions::save (h.session, error), actions::SaveOutcome::failed);
    EXPECT_EQ (error, "The presets folder can't be created.");
    EXPECT_EQ (actions::saveAsNew (h.session, "Crunch", {}), "The presets folder can't be created.");
    EXPECT_EQ (h.current().name, "Mine");
    EXPECT_EQ (h.home.presets().loadFileAsString(), "not a folder");
}

TEST (PresetActions, RenameMovesTheFileAndEveryReferenceFollows)
{
    Harness h;
    const auto bass = h.userPreset ("bass");
    // Loads the user preset, a factory preset and the user preset again, so that the undo history
    // holds steps naming the old path and not just the current reference.
    h.session.loadPreset ({ -1, bass.getFullPathName(), "bass" });
    h.session.loadPreset ({ 1, {}, "Original" });
    h.session.loadPreset ({ -1, bass.getFullPathName(), "bass" });
    // The rename is expected to leave the contents as they are. The name attribute inside the file
    // therefore still says "bass", while the current reference says "Bass".
    const auto before = bass.loadFileAsString();

    // Only the letter case changes: on Linux that is another file name, so it is a real rename.
    EXPECT_EQ (actions::rename (h.session, "Bass"), "");
    const auto upper = h.preset ("Bass");
    EXPECT_FALSE (bass.exists());
    EXPECT_EQ (upper.loadFileAsString(), before);
    EXPECT_EQ (h.current().file, upper.getFullPathName());
    EXPECT_EQ (h.current().name, "Bass");
    // Looks at the front step, recorded before the latest load. If rename updated only the current
    // reference, stepping through the history would bring back a path that no longer exists.
    const auto& first = h.session.slots[0].undo.front();
    EXPECT_EQ (first.after.ref.file, upper.getFullPathName()) << "the undo history follows";

    // The unchanged name changes nothing.
    const auto revision = h.session.revision.load();
    // Cleans to the name the preset already has. This has to be recognised before the check for
    // existing files, or the preset's own file would be reported as a clash; no revision is spent
    // on it either.
    EXPECT_EQ (actions::rename (h.session, " Bass. "), "");
    EXPECT_TRUE (upper.existsAsFile());
    EXPECT_EQ (h.session.revision.load(), revision);
}

TEST (PresetActions, RenameOfAMissingFileWritesTheStoredValuesUnderTheNewName)
{
    Harness h;
    // Comes before the preset is written and made current, so 0.2 is both in the file and in the
    // baseline. The later 0.7 exists only as a live edit, which lets the test tell which of the
    // two was written.
    h.gesture (ParamIds::drive, 0.2f);
    const auto mine = h.userPreset ("Mine");
    h.makeCurrent (mine);
    h.gesture (ParamIds::drive, 0.7f); // edited, not saved
    mine.deleteFile();

    EXPECT_EQ (actions::rename (h.session, "Found"), "");
    const auto found = h.preset ("Found");
    EXPECT_NEAR (h.storedValue (found, ParamIds::drive), 0.2f, 1e-5) << "the preset's values, not the edit";
    EXPECT_EQ (h.current().file, found.getFullPathName());
    // The live 0.7 still differs from the 0.2 just written, so the edited mark has to stay; a
    // rename must not pass for a save.
    EXPECT_TRUE (h.session.isEdited());

    // The write fails: nothing changes, and the user is told why.
    found.deleteFile();
    // With the renamed file deleted as well, the next rename has to write a file again instead of
    // moving one, and that write meets the blocked folder.
    h.home.presets().deleteRecursively();
    ASSERT_TRUE (h.home.presets().replaceWithText ("not a folder"));
    EXPECT_EQ (actions::rename (h.session, "Lost"), "The presets folder can't be created.");
    EXPECT_EQ (h.current().file, found.getFullPathName());
}

TEST (PresetActions, RenameAndDeleteRefuseWhatIsNotTheirs)
{
    Harness h;
    const auto mine = h.userPreset ("Mine");
    const auto taken = h.userPreset ("Taken");
    // Kept for the row that renames onto "Taken": the refusal has to come before anything is moved
    // over that file.
    const auto takenText = taken.loadFileAsString();

    struct Row
    {
        const char* name;
        ka::PresetRef current;
        // The lambdas capture the harness by reference and run only in the loop, after
        // setPresetState, so each acts on its row's reference and not on the state at the time the
        // table is built.
        std::function<juce::String()> act;
        const char* error;
    };
    const ka::PresetRef mineRef { -1, mine.getFullPathName(), "Mine" };
    const Row rows[] {
        { "rename of a factory preset", { 0, {}, "Full Reset" }, [&] { return actions::rename (h.session, "New"); },
          "Only your own presets can be renamed." },
        { "rename of no preset", {}, [&] { return actions::rename (h.session, "New"); }, "Only your own presets can be renamed." },
        { "rename to nothing", mineRef, [&] { return actions::rename (h.session, " / "); }, "Type a name for the preset." },
        { "rename onto another preset", mineRef, [&] { return actions::rename (h.session, "Taken"); },
          "A preset called \"Taken\" already exists." },
        { "delete of a factory preset", { 1, {}, "Original" }, [&] { return actions::remove (h.session); },
          "Only your own presets can be deleted." },
        { "delete of no preset", {}, [&] { return actions::remove (h.session); }, "Only your own presets can be deleted." },
    };
    for (const auto& r : rows)
    {
        h.session.setPresetState (r.current, {});
        // Read after setPresetState so that this call's own effect on the counter doesn't count; a
        // refused action has to leave the number unchanged.
        const auto revision = h.session.revision.load();
        EXPECT_EQ (r.act(), juce::String (r.error)) << r.name;
        EXPECT_EQ (h.current().file, r.current.file) << r.name;
        EXPECT_EQ (h.session.revision.load(), revision) << r.name;
        EXPECT_TRUE (mine.existsAsFile()) << r.name;
        EXPECT_EQ (taken.loadFileAsString(), takenText) << r.name;
    }
}

TEST (PresetActions, DeleteMovesThePresetIntoTheTrashAndForgetsIt)
{
    Harness h;
    const auto mine = h.userPreset ("Mine");
    h.session.loadPreset ({ -1, mine.getFullPathName(), "Mine" });
    // Made after loading, so the live value differs from the one in the file. The check on mix
    // below then shows that removing the preset doesn't put any other sound in its place.
    h.gesture (ParamIds::mix, 0.4f);
    const auto text = mine.loadFileAsString();

    EXPECT_EQ (actions::remove (h.session), "");
    EXPECT_FALSE (mine.exists());
    // The freedesktop Trash keeps the file under files and a record of where it came from under
    // info. Both are needed for a desktop to put the preset back in its place.
    const auto trash = h.home.folder().getChildFile (".local/share/Trash");
    EXPECT_EQ (trash.getChildFile ("files/Mine.kapreset").loadFileAsString(), text);
    EXPECT_TRUE (trash.getChildFile ("info/Mine.kapreset.trashinfo").existsAsFile());
    EXPECT_EQ (h.current().name, "") << "the toolbar shows Untitled";
    EXPECT_NEAR (h.session.param (ParamIds::mix)->getValue(), 0.4f, 1e-6) << "the sound stays";
    // Only preset steps are looked at, as they are the ones that name a file. A path left in one
    // of them would make a deleted preset current again through undo.
    for (const auto& step : h.session.slots[0].undo)
    {
        if (step.kind == ka::Session::Step::presetKind)
        {
            EXPECT_TRUE (step.after.ref.file.isEmpty()) << "undo steps name no preset now";
        }
    }

    // A preset whose file has gone is only forgotten.
    h.session.setPresetState ({ -1, h.preset ("Gone").getFullPathName(), "Gone" }, {});
    // A missing file isn't an error, as there is nothing left to move; the reference still has to
    // be cleared.
    EXPECT_EQ (actions::remove (h.session), "");
    EXPECT_EQ (h.current().file, "");
}

TEST (PresetActions, DeleteKeepsAPresetThatCantGoToTheTrash)
{
    Harness h;
    const auto mine = h.userPreset ("Mine");
    h.makeCurrent (mine);

    // The Trash can't be made: a file stands where its folder would be.
    const auto data = h.home.folder().getChildFile (".local/share");
    // The folder has to exist before a plain file named Trash can be put in it. With that file in
    // place, no Trash/files folder can be made below it.
    data.createDirectory();
    ASSERT_TRUE (data.getChildFile ("Trash").replaceWithText ("in the way"));

    EXPECT_EQ (actions::remove (h.session), "The preset can't be moved to the Trash, so it was left where it is.");
    EXPECT_TRUE (mine.existsAsFile()) << "never deleted for good";
    // The reference has to stay along with the file, otherwise a preset that still exists would
    // vanish from the toolbar.
    EXPECT_EQ (h.current().file, mine.getFullPathName());
}

//==================================================================================================
// A full disk and a read-only folder: the presets folder is a small tmpfs of its own, mounted in a
// private mount namespace by a child run of this program.
juce::var runOnOwnFileSystem (const juce::String& mode)
{
    // Comes before the child is started, so the child inherits the temporary HOME and its own
    // session resolves to the same presets path that gets mounted.
    testsupport::TempHome home;
    const auto presets = home.presets();
    // mount needs an existing folder as its mount point.
    presets.createDirectory();
    // The child learns its mode from the environment. The variable has to be set before the start,
    // and it is removed right after it whether or not the start worked, so later code in this
    // process doesn't see it.
    setenv ("TORNELIX_PRESETS_CHILD", mode.toRawUTF8(), 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    // unshare gives the child its own mount namespace and maps the user to root inside it, so
    // mount works without real root and the tmpfs vanishes with the process. In the script, the
    // second "sh" fills $0 and $1 is the presets folder; after shift, "$@" is this executable with
    // its gtest flags, and exec runs it in place of the shell. Passing the path as an argument
    // avoids quoting it.
    const bool started = child.start (juce::StringArray { "unshare", "--mount", "--map-root-user", "sh", "-c",
                                                          "mount -t tmpfs -o size=64k tmpfs \"$1\" && shift && exec \"$@\"", "sh",
                                                          presets.getFullPathName(), self, "--gtest_also_run_disabled_tests",
                                                          "--gtest_filter=PresetActionsChild.DISABLED_Run" });
    unsetenv ("TORNELIX_PRESETS_CHILD");
    if (! started)
        return {};

    // Reads until the child closes its output and only then waits for it. The other way round, a
    // child that filled the pipe would block while this process waited for its end.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    // gtest prints its own lines around the result. The marker is 7 characters long, so the JSON
    // starts at start + 7 and ends at the next line break. Without a marker the whole output
    // becomes the failure text, which shows for instance why a mount was refused.
    const auto start = output.indexOf ("RESULT ");
    if (start < 0)
    {
        ADD_FAILURE() << output;
        return {};
    }
    return juce::JSON::parse (output.substring (start + 7).upToFirstOccurrenceOf ("\n", false, false));
}

// Child side: the presets folder is the fresh tmpfs; prints what the action did.
TEST (PresetActionsChild, DISABLED_Run)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs; the parent picks it with a flag
    // and a filter. The mode has two parts, as in "full save-as": its start chooses the state of
    // the disk, its end chooses the action.
    const juce::String mode = std::getenv ("TORNELIX_PRESETS_CHILD") != nullptr ? std::getenv ("TORNELIX_PRESETS_CHILD") : "";
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    auto& session = *processor.session;
    const auto folder = session.presetFolder();
    const auto mine = folder.getChildFile ("Mine.kapreset");
    // Has to happen while the disk still has room and can be written; the text and the baseline
    // taken next are what the failed action must leave intact.
    ASSERT_TRUE (session.writePreset (mine).wasOk());
    const auto mineText = mine.loadFileAsString();
    session.setPresetState ({ -1, mine.getFullPathName(), "Mine" }, session.liveValues (session.config.presetParams));

    if (mode.startsWith ("full"))
    {
        // Fill the disk.
        juce::FileOutputStream filler (folder.getChildFile ("filler"));
        juce::HeapBlock<char> block (4096, true);
        // Asks for up to 64 blocks of 4096 bytes, 256 KiB in total, on a file system of 64 KiB, so
        // space runs out well before the loop's own limit. The loop ends at the first write that
        // is refused.
        for (int i = 0; i < 64 && filler.write (block, 4096); ++i) {}
        // Pushes out what the stream still buffers, so the space is really used up before the
        // action runs.
        filler.flush();
    }
    else
    {
        // Works because the child has root rights in its own namespace. If it failed, the action
        // would succeed and the parent would report a misleading error, so the test stops here.
        ASSERT_EQ (std::system (("mount -o remount,ro '" + folder.getFullPathName() + "'").toRawUTF8()), 0);
    }

    // Makes the live sound differ from the file, so a save that wrote anything despite its failure
    // would show up in mineKept.
    auto& drive = *session.param (ParamIds::drive);
    drive.beginChangeGesture();
    drive.setValueNotifyingHost (0.9f);
    drive.endChangeGesture();

    juce::String error;
    // "full save-as" doesn't end in "save", so the shorter word can be tested first without
    // catching the longer one.
    if (mode.endsWith ("save"))
        actions::save (session, error);
    else if (mode.endsWith ("save-as"))
        error = actions::saveAsNew (session, "Crunch", {});
    else if (mode.endsWith ("rename"))
        error = actions::rename (session, "Other");
    else if (mode.endsWith ("delete"))
        error = actions::remove (session);

    // The object is reference-counted and passes into the juce::var in the last statement, which
    // frees it; it must not be deleted by hand.
    auto* o = new juce::DynamicObject();
    o->setProperty ("error", error);
    o->setProperty ("mineKept", mine.loadFileAsString() == mineText);
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.kapreset"))
        names.add (f.getFileName());
    // The order of a folder listing isn't fixed, so the names are sorted to give one predictable
    // string. The filler file has no preset extension and doesn't appear.
    names.sort (false);
    o->setProperty ("presets", names.joinIntoString ("|"));
    o->setProperty ("current", session.presetState().ref.name);
    // The second argument of toString puts the JSON on a single line, which the parent relies on
    // when it cuts at the first line break.
    std::cout << "RESULT " << juce::JSON::toString (juce::var (o), true) << std::endl;
}

// Each row gets a new process and a new tmpfs, so a disk filled or locked by one row can't affect
// the next.
TEST (PresetActions, AFullDiskOrAReadOnlyFolderChangesNothingAndSaysWhy)
{
    struct Row
    {
        const char* mode;
        const char* error;
    };
    // The rows hold raw pointers into writeFailure, which stay valid because that constant isn't
    // changed and outlives the table.
    const Row rows[] {
        { "full save", writeFailure.toRawUTF8() },
        { "full save-as", writeFailure.toRawUTF8() },
        { "readonly save", writeFailure.toRawUTF8() },
        { "readonly save-as", writeFailure.toRawUTF8() },
        { "readonly rename", "The preset can't be renamed." },
        { "readonly delete", "The preset can't be moved to the Trash, so it was left where it is." },
    };
    for (const auto& r : rows)
    {
        const auto result = runOnOwnFileSystem (r.mode);
        // A child that couldn't start or printed no result yields a void value; stopping here
        // avoids four more failures that would say nothing about the action.
        ASSERT_TRUE (result.isObject()) << r.mode << ": the child did not report (can this user mount a tmpfs in a namespace?)";
        EXPECT_EQ (result["error"].toString(), juce::String (r.error)) << r.mode;
        EXPECT_TRUE ((bool) result["mineKept"]) << r.mode;
        EXPECT_EQ (result["presets"].toString(), "Mine.kapreset") << r.mode << ": no file left behind";
        EXPECT_EQ (result["current"].toString(), "Mine") << r.mode;
    }
}
} // namespace
