// The session's undo history as users make it: real change gestures on the processor's own
// parameters, on the message thread, with the session's clock driven by the test so that the
// merge rules are exact rather than timing-dependent.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Steps = std::vector<std::string>;

// Member order matters: the message thread must exist before the processor and outlive it, and the
// session reference can be bound once the processor has built its session. The clock lambda
// captures this, so a Harness has to stay where it was constructed.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    ka::Session& session { *processor.session };
    // Seconds on the session's clock. It moves when gesture() or a test adds to it, so real
    // running time has no effect on the merge rules.
    double now = 1000.0;

    Harness() { session.clock = [this] { return now; }; }

    // The pointer is dereferenced unchecked, so the ID must name a parameter of the processor.
    juce::RangedAudioParameter& param (const char* id) { return *session.param (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    // Takes plain units and sends the normalised value through the host notification. It opens no
    // gesture, so on its own it acts like automation.
    void set (const char* id, float plainValue) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue)); }
    void begin (const char* id) { param (id).beginChangeGesture(); }
    void end (const char* id) { param (id).endChangeGesture(); }

    // A gesture that lasts `seconds`, followed by a pause of `pause` seconds.
    void gesture (const char* id, float plainValue, double seconds, double pause)
    {
        // The clock moves once between begin and end, which gives the gesture its length, and once
        // after the end, which gives the gap before the next gesture begins.
        begin (id);
        set (id, plainValue);
        now += seconds;
        end (id);
        now += pause;
    }
    // 0.3 s is over the 0.05 s limit for a quick tweak and the 1.0 s pause is over the 0.6 s merge
    // window, so either one alone would keep the steps apart.
    void drag (const char* id, float plainValue) { gesture (id, plainValue, 0.3, 1.0); }  // slow: never merges
    // 0.01 s and 0.2 s are inside both limits, so two of these in a row merge unless another rule
    // prevents it.
    void wheel (const char* id, float plainValue) { gesture (id, plainValue, 0.01, 0.2); } // quick tweak

    // One step as text, in plain units: "drive 0.0>6.0", changes joined by ", ", preset steps
    // prefixed with the preset they loaded.
    std::string describe (const ka::Session::Step& step)
    {
        std::string text;
        // The prefix stays even when the preset changed no value, so such a step reads "preset x:"
        // and not as an empty string.
        if (step.kind == ka::Session::Step::presetKind)
            text = "preset " + step.after.ref.name.toStdString() + ":";
        for (const auto& c : step.changes)
        {
            auto& p = param (c.paramID.toRawUTF8());
            // The colon test keeps a comma from following the preset prefix: "preset Original:"
            // gains " amount 0.0>80.0" first, and from then on a "," comes before the next change.
            if (! text.empty() && text.back() != ':')
                text += ",";
            // Session values are normalised, so they are converted back here. Rounding to one
            // decimal hides differences smaller than that; tests that need precision compare the
            // floats directly.
            text += (text.empty() ? "" : " ") + c.paramID.toStdString() + " "
                    + juce::String (p.convertFrom0to1 (c.before), 1).toStdString() + ">"
                    + juce::String (p.convertFrom0to1 (c.after), 1).toStdString();
        }
        return text;
    }
    Steps describe (const std::vector<ka::Session::Step>& steps)
    {
        Steps out;
        for (const auto& s : steps)
            out.push_back (describe (s));
        return out;
    }
    Steps undoSteps (int slot) { return describe (session.slots[(size_t) slot].undo); }
    Steps redoSteps (int slot) { return describe (session.slots[(size_t) slot].redo); }
};

// One case of the table below: the actions run on a fresh Harness, then slot A's two histories are
// compared with undo and redo, in stored order with the newest step last.
struct Row
{
    const char* name;
    std::function<void (Harness&)> actions;
    Steps undo;
    Steps redo;
};

TEST (SessionHistory, GesturesBecomeSteps)
{
    using namespace ParamIds;
    const Row rows[] = {
        { "single gesture", [] (Harness& h) { h.drag (drive, 6.0f); }, { "drive 0.0>6.0" }, {} },

        { "values set without a gesture make no step",
          [] (Harness& h) { h.set (drive, 6.0f); h.set (amount, 30.0f); }, {}, {} },

        { "overlapping gestures make one step, each change from where the group began",
          [] (Harness& h) {
              // Amount jumps to 10 before its own gesture starts, yet its change is expected to
              // begin at 0.0, its value when drive opened the group. Starting from 10.0 would
              // leave undo short of the original sound.
              h.begin (drive);
              h.set (drive, 6.0f);
              h.set (amount, 10.0f); // automation while the drive knob is held
              h.begin (amount);
              h.set (amount, 50.0f);
              h.end (drive);
              // Drive has ended but amount is still held, so the group is open and this value
              // becomes the end of amount's change.
              h.set (amount, 60.0f);
              EXPECT_TRUE (h.session.slots[0].undo.empty()) << "no step while a gesture is open";
              h.end (amount);
          },
          { "drive 0.0>6.0, amount 0.0>60.0" }, {} },

        { "quick tweaks of one float parameter merge",
          [] (Harness& h) { for (int i = 1; i <= 10; ++i) h.wheel (drive, (float) i); },
          { "drive 0.0>10.0" }, {} },

        { "a merge back to the start drops the step",
          [] (Harness& h) {
              // The four tweaks merge into one drive step running 0.0 to 0.0, which is dropped.
              // The amount step before it shows that the removal takes away just the merged step.
              h.drag (amount, 25.0f);
              h.wheel (drive, 1.0f);
              h.wheel (drive, 2.0f);
              h.wheel (drive, 1.0f);
              h.wheel (drive, 0.0f);
          },
          { "amount 0.0>25.0" }, {} },

        { "quick tweaks do not merge across a jump of the value in between",
          [] (Harness& h) {
              // Timing and parameter would allow a merge here, but the first tweak ended at 1.0
              // and the second begins at 5.0. Merging them into 0.0>6.0 would claim the
              // automation's jump as the user's edit.
              h.wheel (drive, 1.0f);
              h.set (drive, 5.0f); // automation between the two tweaks
              h.wheel (drive, 6.0f);
          },
          { "drive 0.0>1.0", "drive 5.0>6.0" }, {} },

        { "quick tweaks more than 0.6 s apart stay apart",
          [] (Harness& h) { h.gesture (drive, 1.0f, 0.01, 0.7); h.gesture (drive, 2.0f, 0.01, 0.7); },
          { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },

        { "a gesture longer than 0.05 s never merges",
          [] (Harness& h) { h.gesture (drive, 1.0f, 0.0625, 0.01); h.gesture (drive, 2.0f, 0.01, 0.01); },
          { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },

        { "a slow step does not absorb a later quick tweak",
          [] (Harness& h) { h.drag (drive, 1.0f); h.wheel (drive, 2.0f); },
          { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },

        { "quick tweaks of a choice never merge",
          [] (Harness& h) { h.wheel (mode, 1.0f); h.wheel (mode, 0.0f); },
          { "mode 0.0>1.0", "mode 1.0>0.0" }, {} },

        { "quick tweaks of two parameters do not merge",
          [] (Harness& h) { h.wheel (drive, 1.0f); h.wheel (amount, 1.0f); },
          { "drive 0.0>1.0", "amount 0.0>1.0" }, {} },

        { "a gesture ending where it began makes no step and keeps redo",
          [] (Harness& h) {
              // The undo puts a step into redo. The gesture then goes from 0.0 to 3.0 and back, so
              // it is judged by its two ends and not by the movement between them, and redo
              // survives.
              h.drag (drive, 6.0f);
              h.session.undo();
              h.begin (drive);
              h.set (drive, 3.0f);
              h.set (drive, 0.0f);
              h.end (drive);
          },
          {}, { "drive 0.0>6.0" } },

        { "an end without a start is ignored",
          [] (Harness& h) {
              // The value did change, but without a begin there is no starting value to record, so
              // the end must neither create a step nor leave an entry in openGestures.
              h.set (drive, 6.0f);
              h.end (drive);
              EXPECT_TRUE (h.session.openGestures.empty());
          },
          {}, {} },

        { "a gesture on bypass or toneon makes no step and opens no group",
          [] (Harness& h) {
              // Neither ID is among the tracked parameters. If these gestures counted as open,
              // holding one would block undo and slot switching for something that undo does not
              // cover.
              h.begin (bypass);
              h.begin (toneOn);
              EXPECT_TRUE (h.session.openGestures.empty());
              h.set (bypass, 1.0f);
              h.set (toneOn, 0.0f);
              h.end (toneOn);
              h.end (bypass);
          },
          {}, {} },

        { "phase is tracked although no preset holds it",
          [] (Harness& h) { h.drag (phase, 1.0f); }, { "phase 0.0>1.0" }, {} },

        { "undo and redo move steps between the histories",
          [] (Harness& h) {
              // Two undos take back mix and then amount, and one redo brings amount back. Mix
              // stays at its default of 100 with its step still waiting in redo.
              h.drag (drive, 6.0f);
              h.drag (amount, 25.0f);
              h.drag (mix, 50.0f);
              h.session.undo();
              h.session.undo();
              h.session.redo();
              EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
              EXPECT_FLOAT_EQ (h.plain (amount), 25.0f);
              EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);
          },
          { "drive 0.0>6.0", "amount 0.0>25.0" }, { "mix 100.0>50.0" } },

        { "a new step after undo clears redo",
          [] (Harness& h) {
              // The undone amount step starts from a state that the mix change has replaced, so it
              // is discarded instead of staying available.
              h.drag (drive, 6.0f);
              h.drag (amount, 25.0f);
              h.session.undo();
              h.drag (mix, 50.0f);
          },
          { "drive 0.0>6.0", "mix 100.0>50.0" }, {} },

        { "undo while a knob is held does nothing",
          [] (Harness& h) {
              // Both calls are refused because amount is open. The gesture itself changes no
              // value, so ending it adds no step to the expected history.
              h.drag (drive, 6.0f);
              h.begin (amount);
              h.session.undo();
              h.session.redo();
              EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
              h.end (amount);
          },
          { "drive 0.0>6.0" }, {} },

        { "a tweak right after undo and redo does not merge into the moved step",
          [] (Harness& h) {
              // Undo and redo do not advance the clock, so the second tweak comes 0.2 s after the
              // first and starts at 1.0 where that one ended. Without the undo and redo between
              // them the two would merge.
              h.wheel (drive, 1.0f);
              h.session.undo();
              h.session.redo();
              h.wheel (drive, 2.0f);
          },
          { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new instance per row, so values, clock and histories from one case cannot leak into
        // the next.
        Harness h;
        row.actions (h);
        EXPECT_EQ (h.undoSteps (0), row.undo);
        EXPECT_EQ (h.redoSteps (0), row.redo);
        EXPECT_TRUE (h.session.openGestures.empty());
        EXPECT_FALSE (h.session.slots[1].filled) << "slot B stays untouched";
        // The two queries must agree with the lists themselves.
        EXPECT_EQ (h.session.canUndo(), ! row.undo.empty());
        EXPECT_EQ (h.session.canRedo(), ! row.redo.empty());
    }
}

TEST (SessionHistory, QuickTweaksMergeOnlyOnOneKnobWithinTheWindow)
{
    using namespace ParamIds;
    // drive runs from -12 to 24 dB and amount from 0 to 100 %: 6 dB and 50 % are both half way,
    // so a tweak of amount from 50 % starts where a tweak of drive to 6 dB ended.
    const auto amountWhereDriveEnded = [] (Harness& h) {
        h.param (amount).setValueNotifyingHost (h.param (drive).getValue()); // no gesture, no step
        EXPECT_FLOAT_EQ (h.plain (amount), 50.0f);
    };
    // Two quick tweaks of drive, to 1 dB and then 2 dB, lasting `first` and `second` seconds,
    // each followed by `pause`.
    const auto twoTweaks = [] (double first, double second, double pause) {
        return [=] (Harness& h) {
            h.gesture (drive, 1.0f, first, pause);
            h.gesture (drive, 2.0f, second, pause);
        };
    };
    const Row rows[] = {
        { "two knobs, the second starting at the first's new value, undone one by one",
          [&] (Harness& h) {
              h.wheel (drive, 6.0f);
              amountWhereDriveEnded (h);
              h.wheel (amount, 60.0f);
              EXPECT_EQ (h.undoSteps (0), (Steps { "drive 0.0>6.0", "amount 50.0>60.0" }));
              h.session.undo();
              EXPECT_FLOAT_EQ (h.plain (amount), 50.0f);
              EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
              h.session.undo();
              EXPECT_FLOAT_EQ (h.plain (amount), 50.0f);
              EXPECT_FLOAT_EQ (h.plain (drive), 0.0f);
          },
          {},
          { "amount 50.0>60.0", "drive 0.0>6.0" } },

        // Two tweaks end 0.59 s or 0.61 s apart (the pause plus the second tweak's 0.01 s).
        { "0.59 s apart: inside the merge window", twoTweaks (0.01, 0.01, 0.58), { "drive 0.0>2.0" }, {} },
        { "0.61 s apart: outside it", twoTweaks (0.01, 0.01, 0.60), { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },
        { "gestures of 0.045 s are quick", twoTweaks (0.045, 0.045, 0.1), { "drive 0.0>2.0" }, {} },
        { "a gesture of 0.055 s is not", twoTweaks (0.045, 0.055, 0.1), { "drive 0.0>1.0", "drive 1.0>2.0" }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        row.actions (h);
        EXPECT_EQ (h.undoSteps (0), row.undo);
        EXPECT_EQ (h.redoSteps (0), row.redo);
    }
}

TEST (SessionHistory, RevisionCountsEveryVisibleChange)
{
    Harness h;
    // Counts are taken relative to this value, so the test does not depend on where the counter
    // starts.
    const auto start = h.session.revision.load();
    h.drag (ParamIds::drive, 6.0f);
    EXPECT_EQ (h.session.revision.load(), start + 1);
    h.wheel (ParamIds::amount, 1.0f);
    h.wheel (ParamIds::amount, 2.0f); // merged: still a visible change
    // One drag and two tweaks make three changes, although the history holds just two steps after
    // the merge.
    EXPECT_EQ (h.session.revision.load(), start + 3);
    h.begin (ParamIds::mix);
    h.end (ParamIds::mix); // no change, no step
    EXPECT_EQ (h.session.revision.load(), start + 3);
    h.session.undo();
    h.session.redo();
    // The empty gesture added nothing, so the undo and the redo take the count from 3 to 5.
    EXPECT_EQ (h.session.revision.load(), start + 5);
    h.session.redo(); // nothing to redo
    EXPECT_EQ (h.session.revision.load(), start + 5);
}

TEST (SessionHistory, KeepsAtMost200Steps)
{
    Harness h;
    // Slow drags do not merge, so this makes 201 separate steps of 0.1. The first one, 0.0>0.1, is
    // the one that falls off.
    for (int i = 1; i <= 201; ++i)
        h.drag (ParamIds::amount, (float) i * 0.1f);

    const auto& undo = h.session.slots[0].undo;
    // An assertion rather than an expectation, because front() and back() on an empty vector are
    // undefined behaviour.
    ASSERT_EQ (undo.size(), (size_t) ka::Session::maxSteps);
    EXPECT_EQ (h.describe (undo.front()), "amount 0.1>0.2") << "the oldest step went";
    EXPECT_EQ (h.describe (undo.back()), "amount 20.0>20.1");

    // Redo does not count against the cap, and undoing all 200 leaves the first value standing.
    for (int i = 0; i < 300; ++i)
        h.session.undo();
    // The last 100 undos find nothing and do nothing. The value stops at 0.1 and not at 0.0,
    // because the step that led back to 0.0 was dropped by the cap.
    EXPECT_FLOAT_EQ (h.plain (ParamIds::amount), 0.1f);
    EXPECT_EQ (h.session.slots[0].redo.size(), (size_t) ka::Session::maxSteps);
}

TEST (SessionHistory, GesturesOffTheMessageThreadAreIgnored)
{
    Harness h;
    h.drag (ParamIds::drive, 6.0f);

    std::thread host ([&h] {
        h.begin (ParamIds::amount);
        h.set (ParamIds::amount, 40.0f);
        h.end (ParamIds::amount);
        h.begin (ParamIds::mix); // left open: it must not block the message thread's gestures
        h.set (ParamIds::mix, 20.0f);
    });
    // Joining first means the checks below cannot race with the other thread.
    host.join();

    EXPECT_TRUE (h.session.openGestures.empty());
    // The value set by the other thread does take effect; what is ignored is its gesture, so there
    // is no step for it.
    EXPECT_FLOAT_EQ (h.plain (ParamIds::amount), 40.0f);
    h.drag (ParamIds::sub, -6.0f);
    EXPECT_EQ (h.undoSteps (0), (Steps { "drive 0.0>6.0", "sub 0.0>-6.0" }));
    // The two drags on the message thread account for both counts; the other thread's changes add
    // none.
    EXPECT_EQ (h.session.revision.load(), 2);
}

TEST (SessionHistory, SlotsKeepTheirOwnValuesAndHistories)
{
    using namespace ParamIds;
    Harness h;
    auto& s = h.session;

    h.drag (drive, 6.0f);
    // The first visit fills B from the current sound, which is why drive is still 6.0 there.
    s.selectSlot (1); // first visit: B starts from A's sound and preset, with no history
    EXPECT_EQ (s.active, 1);
    EXPECT_TRUE (s.slots[0].filled);
    EXPECT_TRUE (s.slots[1].filled);
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
    EXPECT_EQ (s.presetState().ref.name, "Full Reset");
    EXPECT_FALSE (s.canUndo());

    h.drag (amount, 25.0f);
    h.drag (mix, 50.0f);
    // Leaves B with one step in each history, mix waiting in redo, so that the switch away and
    // back has to preserve both lists.
    s.undo();
    s.selectSlot (0);
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
    EXPECT_FLOAT_EQ (h.plain (amount), 0.0f);
    EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);
    // Undoes A's drive step while B is inactive. B must be unaffected, which the return to slot 1
    // checks.
    s.undo();
    EXPECT_FLOAT_EQ (h.plain (drive), 0.0f);

    s.selectSlot (1);
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f) << "B keeps the drive it was left with";
    EXPECT_FLOAT_EQ (h.plain (amount), 25.0f);
    EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);
    s.redo();
    EXPECT_FLOAT_EQ (h.plain (mix), 50.0f);

    struct Expect { int slot; Steps undo; Steps redo; };
    const Expect table[] = {
        { 0, {}, { "drive 0.0>6.0" } },
        { 1, { "amount 0.0>25.0", "mix 100.0>50.0" }, {} },
    };
    // Read after the switching is done: A's drive step sits in its redo, and B's redone mix step
    // is back in its undo.
    for (const auto& e : table)
    {
        EXPECT_EQ (h.undoSteps (e.slot), e.undo) << "slot " << e.slot;
        EXPECT_EQ (h.redoSteps (e.slot), e.redo) << "slot " << e.slot;
    }

    // Switching to the active slot, to a slot that does not exist, or while a knob is held does nothing.
    const auto revision = s.revision.load();
    // Three refusals of different kinds: the slot already active, one past the last index, and a
    // negative index.
    s.selectSlot (1);
    s.selectSlot (2);
    s.selectSlot (-1);
    // The gesture moves no value, so it makes no step and leaves the revision alone. A change in
    // the count would have to come from the slot calls.
    h.begin (drive);
    s.selectSlot (0);
    h.end (drive);
    EXPECT_EQ (s.active, 1);
    EXPECT_EQ (s.revision.load(), revision);
}

TEST (SessionHistory, CopyToOtherCopiesSoundPresetAndHistories)
{
    using namespace ParamIds;
    Harness h;
    auto& s = h.session;

    h.drag (drive, 6.0f);
    h.drag (amount, 25.0f);
    // Gives A one step in undo and one in redo, so the copy has to carry both lists over.
    s.undo();
    s.copyToOther();
    EXPECT_EQ (s.active, 0) << "copying does not switch";
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f) << "copying does not change the sound";
    EXPECT_TRUE (s.slots[1].filled);
    EXPECT_EQ (h.undoSteps (1), (Steps { "drive 0.0>6.0" }));
    EXPECT_EQ (h.redoSteps (1), (Steps { "amount 0.0>25.0" }));
    EXPECT_EQ (s.slots[1].state.ref.name, "Full Reset");

    h.drag (mix, 50.0f); // A moves on; B keeps the copy
    s.selectSlot (1);
    EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
    // Redo here runs from the history that was copied in, so it shows that the copied steps work
    // in the other slot and are not merely listed there.
    s.redo();
    EXPECT_FLOAT_EQ (h.plain (amount), 25.0f);

    // And back the other way: B, with its histories, into A.
    s.copyToOther();
    // A's own mix step is gone: copying replaces the target's histories and does not append to
    // them.
    EXPECT_EQ (h.undoSteps (0), (Steps { "drive 0.0>6.0", "amount 0.0>25.0" }));
    EXPECT_EQ (h.redoSteps (0), Steps {});
    s.selectSlot (0);
    EXPECT_FLOAT_EQ (h.plain (amount), 25.0f);
    // A had mix at 50 before the copy, so 100 shows that its stored values were replaced too.
    EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);

    // Refused while a knob is held.
    h.begin (drive);
    // Read after the gesture has begun, so that the comparison covers the refused copy alone.
    const auto revision = s.revision.load();
    s.copyToOther();
    EXPECT_EQ (s.revision.load(), revision);
    h.end (drive);
}

TEST (SessionHistory, HostProgramChangeRecordsThePresetWithoutAStep)
{
    Harness h;
    auto& s = h.session;
    h.drag (ParamIds::drive, 6.0f);
    const auto revision = s.revision.load();

    h.set (ParamIds::amount, 80.0f); // the host applied the program's values itself
    s.programChangedByHost (0);
    // Each call overwrites the same pending index, so one update is delivered and the revision
    // rises by 1 for the two calls.
    s.programChangedByHost (1); // several before the message thread runs: the last one counts
    // Ends as soon as the update arrives; the limit of 400 rounds keeps a lost update from hanging
    // the test.
    for (int i = 0; i < 400 && s.revision.load() == revision; ++i)
        testsupport::pumpMessages (5);

    EXPECT_EQ (s.revision.load(), revision + 1);
    const auto state = s.presetState();
    EXPECT_EQ (state.ref.factory, 1);
    EXPECT_EQ (state.ref.name, "Original");
    EXPECT_TRUE (state.ref.file.isEmpty());
    EXPECT_TRUE (state.hasBaseline);
    // The baseline is what is sounding, not the preset's own table: drive is still 6.0 here, while
    // Original holds 0.0. The preset therefore starts out as unedited.
    EXPECT_EQ (state.baseline, s.liveValues (s.config.presetParams));
    EXPECT_EQ (h.undoSteps (0), (Steps { "drive 0.0>6.0" }));
    // Back to -1 once it has been taken, so the same program is not applied again later.
    EXPECT_EQ (s.pendingFactory.load(), -1);

    s.programChangedByHost (5);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed spell of
    // pumping gives a wrong update time to show up.
    testsupport::pumpMessages (30);
    EXPECT_EQ (s.presetState().ref.name, "Original") << "an index out of range is ignored";
}

TEST (SessionHistory, PresetStepRestoresValuesAndPresetState)
{
    Harness h;
    auto& s = h.session;
    h.drag (ParamIds::drive, 6.0f);

    bool ok = false;
    // The values come back normalised, which is the form applyPreset takes.
    const auto original = s.factoryValues (1, ok);
    ASSERT_TRUE (ok);
    ASSERT_TRUE (s.applyPreset ({ 1, {}, "Original" }, original));
    EXPECT_FLOAT_EQ (h.plain (ParamIds::amount), 80.0f);
    EXPECT_FLOAT_EQ (h.plain (ParamIds::drive), 0.0f);
    // The changes are listed in ID order, because the values are kept sorted by ID. Parameters
    // that already had the preset's value, such as mix, do not appear.
    EXPECT_EQ (h.undoSteps (0), (Steps { "drive 0.0>6.0",
                                         "preset Original: amount 0.0>80.0, drive 6.0>0.0, safety 0.0>1.0, "
                                         "squash 0.0>50.0, tone 16000.0>8800.0" }));
    EXPECT_EQ (s.presetState().ref.name, "Original");
    EXPECT_EQ (s.presetState().baseline, s.liveValues (s.config.presetParams));

    // One undo has to bring back both parts of the step, the values and the preset reference.
    // Restoring the values alone would show Full Reset's sound under the name Original.
    s.undo();
    EXPECT_EQ (s.presetState().ref.name, "Full Reset");
    EXPECT_FLOAT_EQ (h.plain (ParamIds::drive), 6.0f);
    EXPECT_FLOAT_EQ (h.plain (ParamIds::amount), 0.0f);
    s.redo();
    EXPECT_EQ (s.presetState().ref.name, "Original");

    // Loading the same values again still makes a step, so the name change can be undone.
    ASSERT_TRUE (s.applyPreset ({ -1, "/tmp/x.kapreset", "x" }, original));
    // No value differs, so the step holds just the change of preset reference, and the undo below
    // has that to restore.
    EXPECT_TRUE (s.slots[0].undo.back().changes.empty());
    s.undo();
    EXPECT_EQ (s.presetState().ref.name, "Original");
}

TEST (SessionHistory, StepNames)
{
    Harness h;
    // The preset flag decides first, whatever the IDs are. Otherwise a single known ID gives its
    // label, such as "Input" for "drive", while several IDs, an unknown ID or none give an empty
    // name.
    struct NameRow { std::vector<juce::String> ids; bool preset; const char* expected; };
    const NameRow rows[] = {
        { { "drive" }, true, "Preset" },
        { {}, true, "Preset" },
        { { "drive" }, false, "Input" },
        { { "amount" }, false, "Wavefold" },
        { { "drive", "amount" }, false, "" },
        { { "nothing" }, false, "" },
        { {}, false, "" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (ka::stepName (h.processor, r.ids, r.preset), r.expected) << r.expected;
}

TEST (SessionHistory, NonFiniteValuesNeverEnterTheSession)
{
    using namespace ParamIds;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    Harness h;
    auto& s = h.session;
    auto allFinite = [] (const ka::Session::Values& v) {
        for (const auto& [id, x] : v)
            if (! std::isfinite (x))
                return false;
        return true;
    };

    // Drive is moved off its default first, so that skipping a bad value (it stays 6.0) can be
    // told from resetting the parameter (it would be 0.0).
    h.set (drive, 6.0f);
    s.apply ({ { drive, nan }, { amount, inf }, { mix, -inf } });
    EXPECT_FLOAT_EQ (h.plain (drive), 6.0f);
    EXPECT_FLOAT_EQ (h.plain (amount), 0.0f);
    EXPECT_FLOAT_EQ (h.plain (mix), 100.0f);

    // Three cases in one call: the NaN entry is dropped, 2.0 is limited to 1.0, and 0.5 passes
    // through.
    s.setPresetState ({ -1, "/tmp/a.kapreset", "a" }, { { drive, nan }, { amount, 2.0f }, { mix, 0.5f } });
    EXPECT_EQ (s.presetState().baseline, (ka::Session::Values { { amount, 1.0f }, { mix, 0.5f } }));
    // When no entry survives, the state must report that it has no baseline instead of holding an
    // empty one that could be compared against.
    s.setPresetState ({}, { { drive, nan } });
    EXPECT_FALSE (s.presetState().hasBaseline);

    {
        // The test takes the session's lock itself around restoreSlot, and the braces release it
        // before the reads that follow.
        const juce::ScopedLock sl (s.lock);
        // The first map is the baseline and the second the slot's values. The two are filtered
        // separately: the baseline loses its one entry, while the values keep mix.
        s.restoreSlot (1, true, {}, { { drive, inf } }, { { drive, nan }, { mix, 0.25f } });
    }
    EXPECT_FALSE (s.slots[1].state.hasBaseline);
    EXPECT_EQ (s.slots[1].values, (ka::Session::Values { { mix, 0.25f } }));

    // A parameter that a host left holding a non-finite value reads as its default, so neither a
    // gesture's step nor a slot nor a baseline picks the value up, and writing repairs it.
    h.param (sub).setValue (nan);
    h.drag (amount, 10.0f);
    // An empty gesture on the damaged parameter. NaN is unequal even to itself, so comparing raw
    // start and end values would find a change and record a NaN step.
    h.begin (sub);
    h.end (sub);
    const auto live = s.liveValues (s.config.presetParams);
    EXPECT_TRUE (allFinite (live));
    EXPECT_FLOAT_EQ (live.at (sub), h.param (sub).getDefaultValue());
    // Fills slot B from the live values, the other route by which a NaN could be stored and
    // brought back later.
    s.copyToOther();
    EXPECT_TRUE (allFinite (s.slots[1].values));
    for (const auto& st : s.slots[0].undo)
        for (const auto& c : st.changes)
            EXPECT_TRUE (std::isfinite (c.before) && std::isfinite (c.after));
    // Undo and slot switches depend on writing, so a parameter that holds NaN must still accept a
    // finite value.
    s.apply ({ { sub, 0.25f } });
    EXPECT_FLOAT_EQ (h.param (sub).getValue(), 0.25f);
}

// A small processor whose editor the test opens and closes, as a host does.
struct EditorProcessor : juce::AudioProcessor
{
    EditorProcessor()
    {
        // addParameter hands ownership to the processor; gain and tone are plain pointers, valid
        // as long as it lives.
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.0f));
        addParameter (tone = new juce::AudioParameterFloat (juce::ParameterID { "tone", 1 }, "Tone", 0.0f, 1.0f, 0.0f));
        ka::Config config;
        config.presetParams = { "gain", "tone" };
        config.trackedParams = config.presetParams;
        // Built after the parameters have been added, so that the tracked IDs have something to
        // refer to.
        session = std::make_unique<ka::Session> (*this, std::move (config));
    }
    // The session holds a reference to this processor, so it is released here while the processor
    // is still whole.
    ~EditorProcessor() override { session.reset(); }

    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}
    };

    const juce::String getName() const override { return "EditorProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* tone = nullptr;
    std::unique_ptr<ka::Session> session;
};

TEST (SessionHistory, AGestureLeftOpenByAClosedEditorDoesNotLockTheSession)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EditorProcessor p;
    auto& s = *p.session;

    // The editor goes away in the middle of a drag: the gesture never ends.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (s.gestureOpen()) << "while the editor lives the drag is open";
    editor.reset();

    // The next editor's undo works: the abandoned drag became a step of its own.
    editor.reset (p.createEditorIfNeeded());
    // The drag belonged to an editor that no longer exists, so it must not count as open for the
    // new one.
    EXPECT_FALSE (s.gestureOpen());
    ASSERT_EQ (s.slots[0].undo.size(), 1u);
    s.undo();
    // Undo returns to 0.0 and redo to 0.5, so the abandoned drag was kept with its true start and
    // its last value.
    EXPECT_FLOAT_EQ (p.gain->get(), 0.0f);
    s.redo();
    EXPECT_FLOAT_EQ (p.gain->get(), 0.5f);

    // Gestures of the new editor group as usual, also when the old one is first noticed only by
    // the next gesture (no undo or switch in between).
    p.tone->beginChangeGesture();
    p.tone->setValueNotifyingHost (0.25f);
    editor.reset();
    editor.reset (p.createEditorIfNeeded());
    // This begin finds tone still open from the closed editor. That drag has to be finished as its
    // own step, 0.0 to 0.25, before gain opens a new group; otherwise the two editors' edits would
    // become one step.
    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.75f);
    p.tone->beginChangeGesture();
    p.tone->setValueNotifyingHost (0.5f);
    p.gain->endChangeGesture();
    // Gain has ended but tone has not, so the group stays open and no step has been made yet.
    EXPECT_TRUE (s.gestureOpen());
    p.tone->endChangeGesture();
    EXPECT_FALSE (s.gestureOpen());
    // The three steps are the abandoned gain drag, the abandoned tone drag, and the new editor's
    // group of two.
    ASSERT_EQ (s.slots[0].undo.size(), 3u);
    EXPECT_EQ (s.slots[0].undo[1].changes.size(), 1u) << "the abandoned tone drag";
    EXPECT_EQ (s.slots[0].undo[2].changes.size(), 2u) << "the new editor's overlapping drags";
    // A switch is refused while a gesture is open, so its success shows that nothing was left
    // behind.
    s.selectSlot (1);
    EXPECT_EQ (s.active, 1);
}

TEST (SessionHistory, AGestureBegunTwiceOnOneParameterIsClosedByItsEnd)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EditorProcessor p; // no editor: gestures reach the session from elsewhere on the message thread
    auto& s = *p.session;

    p.gain->beginChangeGesture(); // its end was lost
    p.gain->setValueNotifyingHost (0.5f);
    // A second begin does not nest. If begins were counted, the single end below would leave the
    // gesture open for good.
    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.7f);
    p.gain->endChangeGesture();
    EXPECT_FALSE (s.gestureOpen());
    ASSERT_EQ (s.slots[0].undo.size(), 1u);
    // The step starts where the first begin found the value, not at 0.5, so one undo takes back
    // both movements.
    EXPECT_FLOAT_EQ (s.slots[0].undo[0].changes[0].before, 0.0f);
    EXPECT_FLOAT_EQ (s.slots[0].undo[0].changes[0].after, 0.7f);
}
} // namespace

// A gesture begun on the message thread while no editor is open, whose end never comes (a control
// surface, another view of the host), must not leave the session refusing undo, A/B and presets.
TEST (SessionHistory, AGestureWithoutAnEditorThatNeverEndsIsClosedAndKeptAsAStep)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // An editor opening closes it, without any further call into the session.
    {
        EditorProcessor p;
        auto& s = *p.session;
        s.clock = [] { return 100.0; }; // time stands still: only the editor can close it
        p.gain->beginChangeGesture(); // never ended
        p.gain->setValueNotifyingHost (0.5f);
        p.tone->beginChangeGesture();
        p.tone->setValueNotifyingHost (0.25f);
        // Tone ends properly, but gain still holds the group open, so tone's change waits in it
        // and no step appears.
        p.tone->endChangeGesture();
        s.selectSlot (1);
        EXPECT_EQ (s.active, 0) << "refused while the gesture is open";
        EXPECT_TRUE (s.slots[0].undo.empty());

        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        // The loop only reads the history while messages run, so the closing has to come from the
        // session itself and not from a call made here.
        for (int i = 0; i < 600 && s.slots[0].undo.empty(); ++i)
            testsupport::pumpMessages (50);
        ASSERT_EQ (s.slots[0].undo.size(), 1u) << "closed once an editor exists";
        EXPECT_EQ (s.slots[0].undo[0].changes.size(), 2u) << "both parameters' changes are one step";
        // Both parameters return to 0.0 together, because the changes were kept as one step.
        s.undo();
        EXPECT_FLOAT_EQ (p.gain->get(), 0.0f);
        EXPECT_FLOAT_EQ (p.tone->get(), 0.0f);
        s.selectSlot (1);
        EXPECT_EQ (s.active, 1);
    }

    // With no editor, it is closed once no tracked parameter has changed for a while.
    {
        EditorProcessor p;
        auto& s = *p.session;
        double now = 100.0;
        s.clock = [&now] { return now; };
        const auto idle = ka::Session::idleGestureSeconds;

        p.gain->beginChangeGesture();
        p.gain->setValueNotifyingHost (0.5f);
        // Three quarters of the limit has passed, so the gesture must still be open.
        now += idle * 0.75;
        EXPECT_TRUE (s.gestureOpen());
        p.gain->setValueNotifyingHost (0.6f); // still moving: the wait starts again
        EXPECT_TRUE (s.gestureOpen());
        // One and a half limits since the begin but just three quarters since the last change, so
        // a wait measured from the begin would wrongly close it here.
        now += idle * 0.75;
        EXPECT_TRUE (s.gestureOpen());
        EXPECT_TRUE (s.slots[0].undo.empty());

        // Now 1.25 limits have passed since the last change.
        now += idle * 0.5; // the watch closes it without a call into the session
        for (int i = 0; i < 600 && s.slots[0].undo.empty(); ++i)
            testsupport::pumpMessages (50);
        ASSERT_EQ (s.slots[0].undo.size(), 1u);
        EXPECT_FLOAT_EQ (s.slots[0].undo[0].changes[0].after, 0.6f);
        // The session has already closed this gesture, so the end finds no open start and must not
        // add a second step.
        p.gain->endChangeGesture(); // its late end is an end without a start
        EXPECT_EQ (s.slots[0].undo.size(), 1u);
        s.undo();
        EXPECT_FLOAT_EQ (p.gain->get(), 0.0f);
    }
}

// A gesture without an editor closed for standing still may still be held: when its control moves
// again, the further change is a step of its own, which the gesture's late end closes.
TEST (SessionHistory, AStillHeldGestureClosedForStandingStillRecordsWhatFollows)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EditorProcessor p;
    auto& s = *p.session;
    double now = 100.0;
    s.clock = [&now] { return now; };
    const auto idle = ka::Session::idleGestureSeconds;

    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (s.gestureOpen()); // the session sees the change, and waits from now
    now += idle * 1.5;
    EXPECT_FALSE (s.gestureOpen()) << "closed for standing still";
    ASSERT_EQ (s.slots[0].undo.size(), 1u);

    p.gain->setValueNotifyingHost (0.7f); // the control is still held and moves on
    EXPECT_TRUE (s.gestureOpen()) << "a new step is open";
    s.undo();
    EXPECT_FLOAT_EQ (p.gain->get(), 0.7f) << "refused while it is held";
    p.gain->setValueNotifyingHost (0.8f);
    p.gain->endChangeGesture();
    EXPECT_FALSE (s.gestureOpen());
    ASSERT_EQ (s.slots[0].undo.size(), 2u);
    EXPECT_FLOAT_EQ (s.slots[0].undo[1].changes[0].before, 0.5f);
    EXPECT_FLOAT_EQ (s.slots[0].undo[1].changes[0].after, 0.8f);

    // After its end, a change without a gesture (host automation on this thread) opens nothing.
    p.gain->setValueNotifyingHost (0.9f);
    EXPECT_FALSE (s.gestureOpen());
    EXPECT_EQ (s.slots[0].undo.size(), 2u);

    // Closed again for standing still, then moved again after a while: a third step, and undo
    // and the session's own writes (undo, slot switches) never reopen it.
    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.2f);
    EXPECT_TRUE (s.gestureOpen());
    now += idle * 1.5;
    EXPECT_FALSE (s.gestureOpen());
    ASSERT_EQ (s.slots[0].undo.size(), 3u);
    s.undo();
    EXPECT_FLOAT_EQ (p.gain->get(), 0.9f);
    EXPECT_FALSE (s.gestureOpen()) << "undo's own write is no move of the held control";
    s.redo();
    p.gain->setValueNotifyingHost (0.3f);
    EXPECT_TRUE (s.gestureOpen());
    now += idle * 1.5;
    EXPECT_FALSE (s.gestureOpen()) << "closed for standing still once more";
    ASSERT_EQ (s.slots[0].undo.size(), 4u);
    EXPECT_FLOAT_EQ (s.slots[0].undo[3].changes[0].before, 0.2f);
    EXPECT_FLOAT_EQ (s.slots[0].undo[3].changes[0].after, 0.3f);
    p.gain->endChangeGesture();
    p.gain->setValueNotifyingHost (0.4f);
    EXPECT_FALSE (s.gestureOpen()) << "its end was taken";

    // A restored state starts without any gesture, also without one closed for standing still.
    p.gain->beginChangeGesture();
    p.gain->setValueNotifyingHost (0.6f);
    EXPECT_TRUE (s.gestureOpen());
    now += idle * 1.5;
    EXPECT_FALSE (s.gestureOpen());
    s.resetSlots (0); // as the host state's reader does
    p.gain->setValueNotifyingHost (0.7f);
    EXPECT_FALSE (s.gestureOpen());
    EXPECT_TRUE (s.slots[0].undo.empty());
}
