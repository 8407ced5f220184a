// The session block inside the host state: written by getStateInformation, read back by
// setStateInformation of another instance, the way a host reopens a project.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetActions.h"
#include "framework/PresetFile.h"
#include "framework/SessionBlock.h"
#include "framework/Toolbar.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One processor with its own session. Tests use two of these as the plug-in that saves and the
// plug-in that reopens; nothing passes between them except the bytes from save() handed to load().
struct Instance
{
    TornelixAudioProcessor processor;
    // Bound to an object owned by the processor above. Members are initialised in the order they
    // are declared, so the processor has to stay first.
    ka::Session& session { *processor.session };

    juce::RangedAudioParameter& param (const char* id) { return *session.param (id); }
    // getValue gives the host's 0..1 value; this converts it to the parameter's own unit, so a
    // test can compare against 70 for mix. set() goes the other way. The two conversions are float
    // arithmetic, which is why the checks on plain() allow 1e-3.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void set (const char* id, float plainValue) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue)); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }
    void load (const juce::MemoryBlock& blob) { processor.setStateInformation (blob.getData(), (int) blob.getSize()); }

    // Saves afresh on each call and looks inside the result. Returns null when the bytes do not
    // decode or hold no block, so callers assert on it before use.
    std::unique_ptr<juce::XmlElement> block()
    {
        const auto blob = save();
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        if (xml == nullptr || xml->getChildByName ("KelvaneSession") == nullptr)
            return {};
        // The child belongs to `xml`, which is deleted on return, so the caller gets a deep copy.
        return std::make_unique<juce::XmlElement> (*xml->getChildByName ("KelvaneSession"));
    }

    // A state of this instance's parameters with `blockXml` as its session block.
    void loadWithBlock (const juce::String& blockXml)
    {
        const auto blob = save();
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        // `true` deletes the removed element as well. Only the first child of that name is taken
        // out, which is enough because a saved state holds one block.
        xml->removeChildElement (xml->getChildByName ("KelvaneSession"), true);
        // An empty string leaves the state with no block at all. Otherwise the text has to be
        // well-formed XML, since parseXML gives null for anything else; release() hands the
        // element over to the parent, which then owns it.
        if (blockXml.isNotEmpty())
            xml->addChildElement (juce::parseXML (blockXml).release());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        load (out);
    }
};

// Declared first in each test, before any Instance, so it is built before the processors and
// destroyed after them: JUCE's message manager and the temporary presets folder then outlast
// everything that uses them.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::TempHome home;
};

TEST (SessionBlock, WrittenRightAfterConstruction)
{
    Harness h;
    Instance a;
    const auto block = a.block();
    ASSERT_NE (block, nullptr);
    // The whole text is compared, so a new parameter, a changed default or another attribute order
    // fails here. Parameters come sorted by id, in their own units (tone 16000.0, not 1.0). Slot 0
    // is active and has no Values element, because its sound is already in the parameters saved
    // around the block.
    EXPECT_EQ (block->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<KelvaneSession format=\"1\" active=\"0\">"
               "<Slot index=\"0\" filled=\"1\"><Preset name=\"Full Reset\" factory=\"0\"/><Baseline>"
               "<Param id=\"amount\" value=\"0.0\"/><Param id=\"drive\" value=\"0.0\"/><Param id=\"mix\" value=\"100.0\"/>"
               "<Param id=\"mode\" value=\"0.0\"/><Param id=\"output\" value=\"0.0\"/><Param id=\"safety\" value=\"0.0\"/>"
               "<Param id=\"split\" value=\"100.0\"/><Param id=\"squash\" value=\"0.0\"/><Param id=\"sub\" value=\"0.0\"/>"
               "<Param id=\"tone\" value=\"16000.0\"/></Baseline></Slot>"
               "<Slot index=\"1\" filled=\"0\"><Preset name=\"\" factory=\"-1\"/></Slot>"
               "</KelvaneSession>");
}

TEST (SessionBlock, BothSlotsRoundTrip)
{
    Harness h;
    Instance a;

    // Slot A: a user preset, then edited.
    a.set (ParamIds::amount, 30.0f);
    // Amount 30 and split 80 go into the preset file. Drive 6 is set only after the preset is
    // loaded, so it is the edit, and no file holds it.
    a.set (ParamIds::split, 80.0f);
    const auto presetFile = h.home.presets().getChildFile ("Bass #1" + ka::presetExtension);
    ASSERT_TRUE (a.session.writePreset (presetFile).wasOk());
    // The reference is factory index, full path, name. A factory index of -1 means the preset is
    // not one of the built-in programs.
    a.session.loadPreset ({ -1, presetFile.getFullPathName(), "Bass #1" });
    a.set (ParamIds::drive, 6.0f);
    ASSERT_TRUE (a.session.isEdited());

    // Slot B: "Original", edited too, and active when the state is saved.
    a.session.selectSlot (1);
    a.session.loadPreset ({ 1, {}, "Original" });
    a.set (ParamIds::mix, 70.0f);
    // Shows that there is an undo history here, so that the checks on b below mean something: the
    // history must not travel with the state.
    ASSERT_TRUE (a.session.canUndo());

    const auto block = a.block();
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->getIntAttribute ("active"), 1);
    const auto* slotA = block->getChildElement (0);
    const auto* slotB = block->getChildElement (1);
    EXPECT_EQ (slotA->getStringAttribute ("filled"), "1");
    // Slot A is inactive, so the block is the one place its current sound can be kept. Slot B is
    // active and must have no Values, since the parameters themselves carry its sound.
    EXPECT_NE (slotA->getChildByName ("Values"), nullptr);
    // The file name alone is written, not the path. The reader joins it to its own presets folder,
    // which is how b arrives at the full path checked further down.
    EXPECT_EQ (slotA->getChildByName ("Preset")->getStringAttribute ("file"), "Bass #1.kapreset");
    EXPECT_EQ (slotB->getStringAttribute ("filled"), "1");
    EXPECT_EQ (slotB->getChildByName ("Values"), nullptr);

    Instance b;
    b.load (a.save());

    EXPECT_EQ (b.session.active, 1);
    EXPECT_FALSE (b.session.canUndo());
    EXPECT_FALSE (b.session.canRedo());
    EXPECT_NEAR (b.plain (ParamIds::mix), 70.0f, 1e-3f);
    EXPECT_EQ (b.session.presetState().ref.factory, 1);
    EXPECT_EQ (b.session.presetState().ref.name, "Original");
    // Mix 70 still differs from the restored baseline, so the edited mark is worked out again from
    // the values.
    EXPECT_TRUE (b.session.isEdited());

    const auto& restoredA = b.session.slots[0];
    EXPECT_TRUE (restoredA.filled);
    EXPECT_EQ (restoredA.state.ref.factory, -1);
    EXPECT_EQ (juce::File (restoredA.state.ref.file), presetFile);
    EXPECT_EQ (restoredA.state.ref.name, "Bass #1");
    // Equal sizes first: the loop below goes over a's ids only and would not notice extra ones in
    // b. An id missing from b makes at() throw.
    ASSERT_EQ (restoredA.state.baseline.size(), a.session.slots[0].state.baseline.size());
    // Baselines and slot values are held as 0..1 but written in the parameter's own units, so each
    // one has been converted twice by now; hence a tolerance instead of equality.
    for (const auto& [id, v] : a.session.slots[0].state.baseline)
        EXPECT_NEAR (restoredA.state.baseline.at (id), v, 1e-6f) << id;
    for (const auto& [id, v] : a.session.slots[0].values)
        EXPECT_NEAR (restoredA.values.at (id), v, 1e-6f) << id;

    // Back to A: its sound, still marked edited against its preset.
    b.session.selectSlot (0);
    EXPECT_NEAR (b.plain (ParamIds::amount), 30.0f, 1e-3f);
    // Drive 6 can come only from slot A's Values element, as the preset file was written before
    // drive was changed.
    EXPECT_NEAR (b.plain (ParamIds::drive), 6.0f, 1e-3f);
    EXPECT_NEAR (b.plain (ParamIds::split), 80.0f, 1e-3f);
    EXPECT_TRUE (b.session.isEdited());

    // And stepping from the restored user preset finds it in the list.
    b.session.step (-1);
    // Built-in presets come before the user's in the list, and "Bass #1" is the only user preset
    // in this temporary home, so one step back lands on the last built-in one.
    EXPECT_EQ (b.session.presetState().ref.name, "Original");
}

TEST (SessionBlock, WithoutABlockTheProgramBecomesThePreset)
{
    Harness h;
    Instance a;
    a.processor.setCurrentProgram (1);
    a.set (ParamIds::amount, 70.0f);

    Instance b;
    b.session.selectSlot (1);
    // This reloads b's own parameters with the block cut out. Although slot B was selected just
    // before, a state without a block must bring back slot A as active and leave B unfilled.
    b.loadWithBlock ({});
    EXPECT_EQ (b.session.active, 0);
    EXPECT_FALSE (b.session.slots[1].filled);
    EXPECT_EQ (b.session.presetState().ref.factory, 0); // b's own program; a's tree came without it

    Instance c;
    // The block is cut out by hand here, because loadWithBlock would start from c's own state and
    // a's program would be lost.
    const auto blob = a.save();
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    xml->removeChildElement (xml->getChildByName ("KelvaneSession"), true);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    c.load (out);
    EXPECT_EQ (c.session.presetState().ref.factory, 1);
    EXPECT_EQ (c.session.presetState().ref.name, "Original");
    EXPECT_TRUE (c.session.isEdited()); // amount 70 against the program's 80
    // Back at the program's own amount the edited mark goes away, so the baseline was taken from
    // the program and not from the values that were loaded.
    c.set (ParamIds::amount, 80.0f);
    EXPECT_FALSE (c.session.isEdited());
}

// Hand-written blocks, the way another writer or a damaged project may hold them.
TEST (SessionBlock, ForeignBlocks)
{
    Harness h;
    // A directory whose name has the right extension, so the "a folder is dropped" row cannot be
    // passed by looking at the name alone.
    h.home.presets().getChildFile ("folder.kapreset").createDirectory();

    struct Row
    {
        const char* name;
        juce::String block;
        int active;
        int factoryA;
        juce::String fileA; // file name inside the presets folder; empty for none
        juce::String nameA;
    };
    const auto slot = [] (const juce::String& preset, const juce::String& extra = {})
    {
        return "<Slot index=\"0\" filled=\"1\"><Preset " + preset + "/>" + extra + "</Slot>";
    };
    const auto block = [] (const juce::String& slots, const juce::String& active = "0")
    {
        return "<KelvaneSession format=\"1\" active=\"" + active + "\">" + slots + "</KelvaneSession>";
    };
    // The toolbar measures the name on every paint.
    const auto hugeName = juce::String::repeatedString ("Wide name ", 10000);

    // Slashes and backslashes are removed while dots stay: "../../../P.kapreset" turns into
    // "......P.kapreset", a plain name that cannot leave the presets folder. None of the named
    // files is created, so a reference to a missing file is kept. The checks look at slot 0 even
    // when the row makes B active, and the reference of an inactive slot without Values is kept
    // too.
    const Row rows[] = {
        { "active 7 means B", block (slot ("name=\"x\" factory=\"1\""), "7"), 1, 1, {}, "Original" },
        { "factory name comes from the config", block (slot ("name=\"Renamed\" factory=\"0\"")), 0, 0, {}, "Full Reset" },
        { "factory 5 becomes a user reference", block (slot ("name=\"Gone\" factory=\"5\" file=\"Gone.kapreset\"")), 0, -1, "Gone.kapreset", "Gone" },
        { "factory 5 without a file is none", block (slot ("name=\"Gone\" factory=\"5\"")), 0, -1, {}, "Gone" },
        { "negative factory", block (slot ("name=\"N\" factory=\"-9\" file=\"N.kapreset\"")), 0, -1, "N.kapreset", "N" },
        { "a path is reduced to a name", block (slot ("name=\"P\" factory=\"-1\" file=\"/etc/x/P.kapreset\"")), 0, -1, "etcxP.kapreset", "etcxP" },
        { "climbing out is reduced too", block (slot ("name=\"P\" factory=\"-1\" file=\"../../../P.kapreset\"")), 0, -1, "......P.kapreset", "......P" },
        { "a backslash path", block (slot ("name=\"P\" factory=\"-1\" file=\"..\\\\P.kapreset\"")), 0, -1, "..P.kapreset", "..P" },
        { "dot dot is dropped", block (slot ("name=\"P\" factory=\"-1\" file=\"..\"")), 0, -1, {}, "P" },
        { "dot is dropped", block (slot ("name=\"P\" factory=\"-1\" file=\".\"")), 0, -1, {}, "P" },
        { "the bare extension is dropped", block (slot ("name=\"P\" factory=\"-1\" file=\".kapreset\"")), 0, -1, {}, "P" },
        { "another kind of file is dropped", block (slot ("name=\"P\" factory=\"-1\" file=\"notes.txt\"")), 0, -1, {}, "P" },
        { "a folder is dropped", block (slot ("name=\"P\" factory=\"-1\" file=\"folder.kapreset\"")), 0, -1, {}, "P" },
        { "names with # @ , ; stay themselves", block (slot ("name=\"Lead, #2\" factory=\"-1\" file=\"Lead, #2 @home; v^2.kapreset\"")), 0, -1, "Lead, #2 @home; v^2.kapreset", "Lead, #2 @home; v^2" },
        { "the name is the file's", block (slot ("name=\"Bass\" factory=\"-1\" file=\"Lead.kapreset\"")), 0, -1, "Lead.kapreset", "Lead" },
        { "a huge name beside a file", block (slot ("name=\"" + hugeName + "\" factory=\"-1\" file=\"Lead.kapreset\"")), 0, -1, "Lead.kapreset", "Lead" },
        { "a huge name without a file keeps what a user can type", block (slot ("name=\"" + hugeName + "\" factory=\"-1\"")), 0, -1, {}, hugeName.substring (0, 64) },
        { "slot index 2 is ignored", block ("<Slot index=\"2\" filled=\"1\"><Preset name=\"X\" factory=\"1\"/></Slot>"), 0, -1, {}, "" },
        { "no Preset child", block ("<Slot index=\"0\" filled=\"1\"/>"), 0, -1, {}, "" },
        { "other children are skipped", block ("<Junk/>" + slot ("name=\"x\" factory=\"1\"")), 0, 1, {}, "Original" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new instance for each row, so a reference left by one row cannot make the next one
        // pass.
        Instance a;
        a.loadWithBlock (row.block);
        EXPECT_EQ (a.session.active, row.active);
        const auto& ref = a.session.slots[0].state.ref;
        EXPECT_EQ (ref.factory, row.factoryA);
        EXPECT_EQ (ref.name, row.nameA);
        // Handled apart because getChildFile with an empty name gives the presets folder itself,
        // not "no file".
        if (row.fileA.isEmpty())
        {
            EXPECT_TRUE (ref.file.isEmpty()) << ref.file;
        }
        else
        {
            EXPECT_EQ (juce::File (ref.file), h.home.presets().getChildFile (row.fileA));
            EXPECT_EQ (juce::File (ref.file).getParentDirectory(), h.home.presets());
        }
        EXPECT_FALSE (a.session.canUndo());
    }
}

// A block whose user reference names one preset and points at another's file: the name shown is
// the file's, so that saving writes the preset the toolbar shows, and only that one.
TEST (SessionBlock, AUserReferenceIsNamedByItsFileAndSaveWritesOnlyThatFile)
{
    Harness h;
    Instance a;
    const auto bass = h.home.presets().getChildFile ("Bass.kapreset");
    const auto lead = h.home.presets().getChildFile ("Lead.kapreset");
    // The two files differ only in drive, 3 against 9. The 6 set later matches neither, so finding
    // it in a file proves that the save wrote it there.
    a.set (ParamIds::drive, 3.0f);
    ASSERT_TRUE (a.session.writePreset (bass).wasOk());
    a.set (ParamIds::drive, 9.0f);
    ASSERT_TRUE (a.session.writePreset (lead).wasOk());
    const auto bassText = bass.loadFileAsString();

    a.loadWithBlock ("<KelvaneSession format=\"1\" active=\"0\"><Slot index=\"0\" filled=\"1\">"
                     "<Preset name=\"Bass\" factory=\"-1\" file=\"Lead.kapreset\"/></Slot></KelvaneSession>");
    ka::Toolbar toolbar (a.session, {});
    // Called directly, as no message loop runs in the test to fire the timer; the toolbar picks up
    // the new name in this callback.
    toolbar.timerCallback();
    EXPECT_EQ (toolbar.getShownName(), "Lead");

    a.set (ParamIds::drive, 6.0f);
    juce::String error;
    EXPECT_EQ (ka::presetActions::save (a.session, error), ka::presetActions::SaveOutcome::saved) << error;
    EXPECT_EQ (bass.loadFileAsString(), bassText);
    // Starts from the defaults, and the file's values are read over them. Were drive missing from
    // the file, its default of 0 would remain and the check for 6 would fail.
    auto values = a.session.defaultValues();
    ASSERT_TRUE (ka::readPresetFile (a.session, lead, values));
    EXPECT_NEAR (a.param (ParamIds::drive).convertFrom0to1 (values.at (ParamIds::drive)), 6.0f, 1e-3f);
    toolbar.timerCallback();
    EXPECT_EQ (toolbar.getShownName(), "Lead");
}

TEST (SessionBlock, BadNumbersNeverReachASlotOrABaseline)
{
    Harness h;
    Instance a;
    // One entry for each kind of damage: not a number, infinite, far out of range, below the
    // range, not numeric text, an unknown id, and no id. Non-finite values and unknown ids must
    // leave no entry; finite ones are clamped into the range.
    const juce::String params = "<Param id=\"split\" value=\"nan\"/><Param id=\"amount\" value=\"inf\"/>"
                                "<Param id=\"drive\" value=\"-1e300\"/><Param id=\"tone\" value=\"-5\"/>"
                                "<Param id=\"mix\" value=\"abc\"/><Param id=\"fold\" value=\"1\"/><Param value=\"1\"/>";
    // B is active and needs no Values; A is inactive and gets both lists. The bad entries thus go
    // through both baselines and through A's values.
    a.loadWithBlock ("<KelvaneSession format=\"1\" active=\"1\">"
                     "<Slot index=\"0\" filled=\"1\"><Preset name=\"A\" factory=\"0\"/><Baseline>" + params + "</Baseline>"
                     "<Values>" + params + "</Values></Slot>"
                     "<Slot index=\"1\" filled=\"1\"><Preset name=\"B\" factory=\"1\"/><Baseline>" + params + "</Baseline></Slot>"
                     "</KelvaneSession>");

    for (const auto& slot : a.session.slots)
    {
        for (const auto* values : { &slot.values, &slot.state.baseline })
        {
            // The id has to be absent, not set to a default: a missing entry means the parameter
            // is left alone when the slot is applied.
            EXPECT_EQ (values->count ("split"), 0u);
            EXPECT_EQ (values->count ("amount"), 0u);
            EXPECT_EQ (values->count ("fold"), 0u);
            for (const auto& [id, v] : *values)
            {
                EXPECT_TRUE (std::isfinite (v)) << id;
                EXPECT_GE (v, 0.0f) << id;
                EXPECT_LE (v, 1.0f) << id;
            }
        }
    }
    // -1e300 is finite as a double but beyond what a float can hold. It must still end at the low
    // end of the range, and not be dropped the way "inf" is.
    EXPECT_NEAR (a.session.slots[0].values.at ("drive"), 0.0f, 1e-6f);  // clamped to -12 dB
    EXPECT_NEAR (a.session.slots[0].values.at ("tone"), 0.0f, 1e-6f);   // clamped to 1500 Hz
    EXPECT_NEAR (a.session.slots[0].values.at ("mix"), 0.0f, 1e-6f);    // "abc" reads 0

    // Switching to slot A applies only finite values; nothing else moves.
    const auto splitBefore = a.plain (ParamIds::split);
    a.session.selectSlot (0);
    for (auto* p : a.processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->getName (20);
    // Split had "nan" in slot A and so has no entry there; it keeps the value it had while B was
    // active.
    EXPECT_NEAR (a.plain (ParamIds::split), splitBefore, 1e-3f);
    EXPECT_NEAR (a.plain (ParamIds::drive), -12.0f, 1e-3f);
}

TEST (SessionBlock, AFilledInactiveSlotWithoutValuesIsUnfilled)
{
    Harness h;
    Instance a;
    // Slot B claims to be filled but is inactive and has no Values, so there is no sound to go
    // back to.
    a.loadWithBlock ("<KelvaneSession format=\"1\" active=\"0\">"
                     "<Slot index=\"0\" filled=\"0\"><Preset name=\"Full Reset\" factory=\"0\"/></Slot>"
                     "<Slot index=\"1\" filled=\"1\"><Preset name=\"Original\" factory=\"1\"/></Slot>"
                     "</KelvaneSession>");
    EXPECT_FALSE (a.session.slots[1].filled);

    // Switching to it later copies the active slot.
    a.set (ParamIds::amount, 55.0f);
    a.session.selectSlot (1);
    EXPECT_NEAR (a.plain (ParamIds::amount), 55.0f, 1e-3f);
    // The preset reference is copied along with the sound: factory 0 from slot A, not the 1 that
    // the block gave for B.
    EXPECT_EQ (a.session.presetState().ref.factory, 0);
}

TEST (SessionBlock, ASecondBlockIsNotKeptInTheTree)
{
    Harness h;
    Instance a;
    const auto blob = a.save();
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    // Appended after the real block, and with active 1 where the first has 0, so the active slot
    // of b tells which of the two was read.
    xml->addChildElement (juce::parseXML ("<KelvaneSession format=\"1\" active=\"1\"/>").release());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);

    Instance b;
    b.load (out);
    EXPECT_EQ (b.session.active, 0); // the first block counts

    const auto again = b.save();
    auto saved = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    int blocks = 0;
    for (auto* child : saved->getChildIterator())
        blocks += child->hasTagName ("KelvaneSession") ? 1 : 0;
    EXPECT_EQ (blocks, 1);
    // The live tree must hold no block after loading. saving adds one of its own, so one left
    // behind here would appear as a second in the next state.
    EXPECT_EQ (b.processor.parameters.state.getChildWithName ("KelvaneSession").isValid(), false);
}
} // namespace
