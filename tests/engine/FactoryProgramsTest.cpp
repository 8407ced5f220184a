// The two factory programs as a host selects them, and the guard against a host re-selecting the
// restored program right after a state load.

#include "engine/FactoryPrograms.h"
#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorProbe.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>

namespace
{
// Selects the two factory programs, reads the parameters back as values and texts, and checks what
// the session and the host learn of it. Tests that need a processor build a fresh Harness per
// case, so no parameter, undo or guard state carries over. A host's choice reaches the parameters
// during the call itself, but the session's preset record follows only once messages are pumped.
// The guard tests first restore a state whose amount differs from its program's, so that applying
// the program again would show.
struct Harness : testsupport::ProcessorHarness
{
    using ProcessorHarness::ProcessorHarness;

    // Every parameter away from both programs' values.
    void scramble()
    {
        set (ParamIds::amount, 33.0f);
        set (ParamIds::drive, 5.0f);
        set (ParamIds::squash, 20.0f);
        set (ParamIds::split, 150.0f);
        set (ParamIds::mode, 1.0f);
        set (ParamIds::sub, -6.0f);
        set (ParamIds::toneOn, 0.0f);
        set (ParamIds::tone, 3000.0f);
        set (ParamIds::mix, 40.0f);
        set (ParamIds::output, -3.0f);
        set (ParamIds::safety, 0.0f);
        // Neither program lists phase or bypass, so these two settings must survive a program
        // change; tests read them back as "Low Latency" and "On".
        set (ParamIds::phase, 1.0f);
        set (ParamIds::bypass, 1.0f);
    }

    // Compares only the parameters the program lists, so phase and bypass never affect the result.
    // The tolerance leaves room for float rounding: near 8800 neighbouring floats lie about
    // 0.00098 apart, so a value one step off still passes.
    bool hasProgramValues (int program)
    {
        for (const auto& entry : presetValues (program))
            if (std::abs (plain (entry.id) - entry.value) > 1e-3f)
                return false;
        return true;
    }

    // Restores a state that names the given program but no longer holds its values.
    void loadStateWithProgram (int program)
    {
        TornelixAudioProcessor source;
        source.setCurrentProgram (program);
        // Must follow the program choice, which would otherwise overwrite it. The normalised 0.25
        // reads as 25 %, against 80 in program 1 and 0 in program 0.
        source.parameters.getParameter (ParamIds::amount)->setValueNotifyingHost (0.25f);
        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }
};

TEST (FactoryPrograms, TheTwoValueLists)
{
    struct Row { const char* id; float fullReset; float original; };
    const Row rows[] = {
        { ParamIds::amount, 0, 80 }, { ParamIds::drive, 0, 0 },      { ParamIds::squash, 0, 50 },
        { ParamIds::split, 100, 100 }, { ParamIds::mode, 0, 0 },     { ParamIds::sub, 0, 0 },
        { ParamIds::toneOn, 1, 1 },  { ParamIds::tone, 16000, 8800 }, { ParamIds::mix, 100, 100 },
        { ParamIds::output, 0, 0 },  { ParamIds::safety, 0, 1 },
    };
    // Fatal on purpose: the loop below indexes both lists by row, so a shorter list must end the
    // test first.
    ASSERT_EQ (presetValues (0).size(), std::size (rows));
    ASSERT_EQ (presetValues (1).size(), std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        // Compares the characters, not the pointers, and pins the order of the entries as well.
        EXPECT_STREQ (presetValues (0)[i].id, rows[i].id);
        EXPECT_EQ (presetValues (0)[i].value, rows[i].fullReset) << rows[i].id;
        EXPECT_STREQ (presetValues (1)[i].id, rows[i].id);
        EXPECT_EQ (presetValues (1)[i].value, rows[i].original) << rows[i].id;
    }
    // Compares addresses: an unknown index yields the very list of program 0. This differs from
    // selecting a program, where 7 clamps to 1.
    for (int other : { -1, 2, 7 })
        EXPECT_EQ (&presetValues (other), &presetValues (0));
}

TEST (FactoryPrograms, OriginalReadsAsItsTexts)
{
    Harness h;
    h.scramble();
    h.processor.setCurrentProgram (1);
    const std::pair<const char*, const char*> texts[] = {
        { ParamIds::amount, "80.0 %" }, { ParamIds::drive, "0.0 dB" },  { ParamIds::squash, "50.0 %" },
        { ParamIds::split, "100 Hz" },  { ParamIds::mode, "Unipolar" }, { ParamIds::sub, "0.0 dB" },
        { ParamIds::toneOn, "On" },     { ParamIds::tone, "8.8 kHz" },  { ParamIds::mix, "100.0 %" },
        { ParamIds::output, "0.0 dB" }, { ParamIds::safety, "On" },
    };
    for (const auto& [id, text] : texts)
        EXPECT_EQ (h.text (id), text) << id;

    // A program never changes the split mode or the bypass.
    EXPECT_EQ (h.text (ParamIds::phase), "Low Latency");
    EXPECT_EQ (h.text (ParamIds::bypass), "On");
}

TEST (FactoryPrograms, IndexIsClamped)
{
    struct Row { int index; int program; };
    // Indices clamp to the nearest program: 7 and 2 end at 1, -3 ends at 0.
    for (const auto& row : { Row { 7, 1 }, Row { -3, 0 }, Row { 2, 1 }, Row { 0, 0 }, Row { 1, 1 } })
    {
        SCOPED_TRACE (row.index);
        Harness h;
        h.scramble();
        h.processor.setCurrentProgram (row.index);
        EXPECT_EQ (h.processor.getCurrentProgram(), row.program);
        EXPECT_TRUE (h.hasProgramValues (row.program));
        EXPECT_EQ (h.text (ParamIds::phase), "Low Latency");
        EXPECT_EQ (h.text (ParamIds::bypass), "On");
    }
}

TEST (FactoryPrograms, NamesNeverChange)
{
    Harness h;
    h.processor.changeProgramName (0, "Mine");
    h.processor.changeProgramName (1, "Mine too");
    // Names do not clamp the way selection does: 2 and 99 give the name of program 0, not of
    // program 1.
    for (int i : { -1, 0, 2, 99 })
        EXPECT_EQ (h.processor.getProgramName (i), "Full Reset") << i;
    EXPECT_EQ (h.processor.getProgramName (1), "Original");
}

TEST (FactoryPrograms, HostChoiceReachesTheSessionWithoutAnUndoStep)
{
    Harness h;
    h.scramble();
    const auto revision = h.session.revision.load();
    h.processor.setCurrentProgram (1);

    // The session records it on the message thread.
    EXPECT_EQ (h.session.presetState().ref.factory, 0);
    testsupport::pumpMessages (50);

    const auto state = h.session.presetState();
    EXPECT_EQ (state.ref.factory, 1);
    EXPECT_EQ (state.ref.name, "Original");
    // The baseline is what edits are measured against, so it has to match the live values for the
    // session to count as unedited.
    EXPECT_EQ (state.baseline, h.session.liveValues (h.session.config.presetParams));
    EXPECT_FALSE (h.session.isEdited());
    EXPECT_FALSE (h.session.canUndo());
    EXPECT_GT (h.session.revision.load(), revision);
}

TEST (FactoryPrograms, HostChoiceFromAnotherThread)
{
    Harness h;
    h.scramble();
    std::thread host ([&] { h.processor.setCurrentProgram (1); });
    // Joining before any check keeps the two threads from using the harness at once. The values
    // are then expected without a pump; only the session record needs one.
    host.join();
    EXPECT_TRUE (h.hasProgramValues (1));
    testsupport::pumpMessages (50);
    EXPECT_EQ (h.session.presetState().ref.factory, 1);
    EXPECT_FALSE (h.session.canUndo());
}

TEST (FactoryPrograms, SessionLoadTellsTheHost)
{
    Harness h;
    struct Listener : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Counts only notifications that flag a program change, so other processor changes do not
        // disturb the total.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programChanges += d.programChanged ? 1 : 0; }
    } listener;
    h.processor.addListener (&listener);

    // Unlike a host's choice, a load through the session is undoable, and the host is told without
    // a message pump.
    h.session.loadPreset ({ 1, {}, "Original" });
    EXPECT_EQ (h.processor.getCurrentProgram(), 1);
    EXPECT_EQ (listener.programChanges, 1);
    EXPECT_TRUE (h.session.canUndo());
    EXPECT_NEAR (h.plain (ParamIds::amount), 80.0f, 1e-3f);
    // The listener is destroyed before the harness, so it must be unregistered first or the
    // processor would keep a dangling pointer.
    h.processor.removeListener (&listener);
}

TEST (FactoryPrograms, RepeatGuardLastsThreeSeconds)
{
    struct Row
    {
        const char* name;
        std::uint32_t sinceLoadMs; // how long ago the state was loaded
        bool applied;
    };
    // The window is half open: at exactly 3000 ms the program is applied. The 2700 row leaves 300
    // ms for the test itself to run before the guard would expire.
    const Row rows[] {
        { "2.7 s after the load: ignored", 2700, false },
        { "3 s after: applied", 3000, true },
        { "3.2 s after: applied", 3200, true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        Harness h;
        h.loadStateWithProgram (1);
        // Confirms the starting point: with amount at 25 instead of 80, program values can appear
        // only if the selection is applied.
        ASSERT_NEAR (h.plain (ParamIds::amount), 25.0f, 1e-3f);
        // Backdates the load instead of sleeping. The subtraction is unsigned, so it wraps rather
        // than going negative when the counter is still small.
        ProcessorProbe::setStateLoadedAt (h.processor, juce::Time::getMillisecondCounter() - r.sinceLoadMs);
        h.processor.setCurrentProgram (1);
        EXPECT_EQ (h.hasProgramValues (1), r.applied);
    }
}

TEST (FactoryPrograms, RepeatGuardAfterAStateLoad)
{
    {
        SCOPED_TRACE ("the restored program again keeps the restored values");
        Harness h;
        h.loadStateWithProgram (1);
        ASSERT_EQ (h.processor.getCurrentProgram(), 1);
        const auto amount = h.plain (ParamIds::amount);
        EXPECT_NEAR (amount, 25.0f, 1e-3f);
        h.processor.setCurrentProgram (1);
        h.processor.setCurrentProgram (7); // clamps to the same program
        EXPECT_NEAR (h.plain (ParamIds::amount), amount, 1e-6f);
        // No hand-over either: the slot keeps the preset the state's session block named (the
        // source never ran its message loop, so its slot still stood for "Full Reset").
        testsupport::pumpMessages (20);
        EXPECT_EQ (h.session.presetState().ref.factory, 0);
    }
    {
        SCOPED_TRACE ("another program is applied at once");
        Harness h;
        h.loadStateWithProgram (1);
        // The guard covers only the restored program, so a different one gets through with no
        // waiting.
        h.processor.setCurrentProgram (0);
        EXPECT_TRUE (h.hasProgramValues (0));
        EXPECT_EQ (h.processor.getCurrentProgram(), 0);
    }
    {
        SCOPED_TRACE ("a fresh instance applies its current program");
        Harness h;
        // From 3000 on, even a load time of 0 would lie outside the window, so a recently started
        // machine cannot sway this case.
        ASSERT_GE (juce::Time::getMillisecondCounter(), 3000u);
        h.scramble();
        h.processor.setCurrentProgram (0);
        EXPECT_TRUE (h.hasProgramValues (0));
    }
    {
        SCOPED_TRACE ("the same program later is applied again");
        Harness h;
        h.loadStateWithProgram (1);
        // Really waits, so the load time recorded by the restore itself is tested, not one set
        // through the probe; 100 ms is margin.
        juce::Thread::sleep (3100);
        h.processor.setCurrentProgram (1);
        EXPECT_TRUE (h.hasProgramValues (1));
    }
}
} // namespace
