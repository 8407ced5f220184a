// What the processor tells its session, and how the session starts out.

#include "engine/FactoryPrograms.h"
#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
TEST (SessionConfig, ProcessorFillsTheConfig)
{
    TornelixAudioProcessor p;
    ASSERT_NE (p.session, nullptr);
    const auto& c = p.session->config;

    EXPECT_EQ (c.company, "Kelvane Audio");
    EXPECT_EQ (c.product, "Tornelix");
    EXPECT_EQ (c.version, "1.1.0");
    const juce::StringArray presetIds { "amount", "drive", "squash", "split", "mode", "sub", "tone", "mix", "output", "safety" };
    EXPECT_EQ (c.presetParams, presetIds);
    // The order counts as well, because StringArray equality compares position by position: the
    // ten preset IDs come first and "phase" last.
    auto tracked = presetIds;
    tracked.add ("phase");
    EXPECT_EQ (c.trackedParams, tracked);
    EXPECT_TRUE (c.onFactoryPreset != nullptr);

    // Every tracked ID names a parameter; "toneon" and "bypass" are not watched.
    EXPECT_EQ (p.session->watched.size(), (size_t) tracked.size());
    // Equal sizes and membership alone would let two indices share one ID. The pointer comparison
    // rules that out, since an index has to hold the very parameter that the session finds for its
    // ID.
    for (const auto& [index, id] : p.session->watched)
    {
        EXPECT_TRUE (tracked.contains (id)) << id;
        EXPECT_EQ (p.getParameters()[index], p.session->param (id)) << id;
    }

    // The factory presets carry the factory programs' plain values, entry for entry.
    ASSERT_EQ (c.factoryPresets.size(), 2u);
    const char* names[] = { "Full Reset", "Original" };
    for (int i = 0; i < 2; ++i)
    {
        const auto& preset = c.factoryPresets[(size_t) i];
        EXPECT_EQ (preset.name, names[i]);
        EXPECT_EQ (preset.name, p.getProgramName (i));
        EXPECT_EQ (preset.values.size(), presetValues (i).size());
        // The size check above and this loop work together: at() throws if an ID is missing from
        // the preset, and the equal counts rule out extra entries.
        for (const auto& entry : presetValues (i))
            EXPECT_FLOAT_EQ (preset.values.at (entry.id), entry.value) << names[i] << " " << entry.id;
    }
    // The loop compares the config with presetValues, so a wrong number in that table would pass
    // it. These two literals pin the plain values themselves, 8800 and not a normalised fraction.
    EXPECT_FLOAT_EQ (c.factoryPresets[1].values.at ("tone"), 8800.0f);
    EXPECT_FLOAT_EQ (c.factoryPresets[1].values.at ("toneon"), 1.0f);
}

TEST (SessionConfig, SessionStartsAsAnUneditedFullReset)
{
    TornelixAudioProcessor p;
    auto& s = *p.session;

    EXPECT_EQ (s.active, 0);
    EXPECT_EQ (s.revision.load(), 0);
    // -1 stands for no program change waiting; 0 could not, as it is the index of Full Reset.
    EXPECT_EQ (s.pendingFactory.load(), -1);
    EXPECT_TRUE (s.openGestures.empty());
    const auto a = s.presetState();
    EXPECT_EQ (a.ref.factory, 0);
    EXPECT_EQ (a.ref.name, "Full Reset");
    EXPECT_TRUE (a.ref.file.isEmpty());
    ASSERT_TRUE (a.hasBaseline);

    // Baseline: the preset's normalised values for the ten preset parameters, nothing else.
    ASSERT_EQ (a.baseline.size(), 10u);
    // The table may hold more IDs than presets cover. An entry in presetParams must appear in the
    // baseline, converted from plain units to 0..1; an entry outside it must be absent.
    for (const auto& entry : presetValues (0))
    {
        auto* param = s.param (entry.id);
        ASSERT_NE (param, nullptr) << entry.id;
        if (s.config.presetParams.contains (entry.id))
            EXPECT_FLOAT_EQ (a.baseline.at (entry.id), param->convertTo0to1 (entry.value)) << entry.id;
        else
            EXPECT_EQ (a.baseline.count (entry.id), 0u) << entry.id;
    }
    // This is exact map equality, with no float tolerance, so the baseline and the live values
    // must come out of the conversion bit for bit the same.
    EXPECT_EQ (a.baseline, s.liveValues (s.config.presetParams)) << "a fresh instance is Full Reset";

    // Slot B holds nothing until it is first visited or copied into. Its factory index is -1, so
    // an empty slot cannot be mistaken for one on program 0.
    const auto& b = s.slots[1];
    EXPECT_FALSE (b.filled);
    EXPECT_EQ (b.state.ref.factory, -1);
    EXPECT_TRUE (b.state.ref.name.isEmpty());
    EXPECT_FALSE (b.state.hasBaseline);
    for (const auto& slot : s.slots)
    {
        EXPECT_TRUE (slot.undo.empty());
        EXPECT_TRUE (slot.redo.empty());
    }
    EXPECT_FALSE (s.canUndo());
    EXPECT_FALSE (s.canRedo());
}

TEST (SessionConfig, FactoryValuesCoverPresetParametersOnly)
{
    TornelixAudioProcessor p;
    ka::Config config;
    config.presetParams = { "drive", "mix", "nothing" };
    // The four entries take different paths: "mix" 50.0 becomes 0.5 in the result, "phase" and
    // "toneon" are real parameters but not in presetParams, and "nothing" is in presetParams but
    // names no parameter. "drive" is missing here and so falls back to its default.
    config.factoryPresets.push_back ({ "Partial", { { "mix", 50.0f }, { "phase", 1.0f }, { "toneon", 0.0f }, { "nothing", 3.0f } } });
    // The config is moved into the session, so from here on it has to be read through s.config.
    // The session is declared after the processor it refers to and is therefore destroyed before
    // it.
    ka::Session s (p, std::move (config));

    bool ok = false;
    const auto v = s.factoryValues (0, ok);
    EXPECT_TRUE (ok);
    const ka::Session::Values expected { { "drive", s.param ("drive")->getDefaultValue() }, { "mix", 0.5f } };
    EXPECT_EQ (v, expected) << "a missing ID takes its default; non-preset and unknown IDs are left out";

    // With one preset, 0 is the sole valid index and 1 is just past the end. ok is still true from
    // the call above, so the first pass shows that a failure writes false rather than leaving the
    // flag alone.
    for (int index : { -1, 1, 7 })
    {
        const auto out = s.factoryValues (index, ok);
        EXPECT_FALSE (ok) << index;
        EXPECT_EQ (out, s.defaultValues()) << index;
    }
    EXPECT_TRUE (s.watched.empty()) << "nothing tracked";
}

struct ProgramListener : juce::AudioProcessorListener
{
    int programChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The same callback also reports latency and parameter info changes, so the flag is tested
        // to count program changes alone.
        if (details.programChanged)
            ++programChanges;
    }
};

TEST (SessionConfig, FactoryPresetCallbackSetsTheHostProgram)
{
    TornelixAudioProcessor p;
    ProgramListener host;
    p.addListener (&host);

    const auto before = p.session->liveValues (p.session->config.presetParams);
    p.session->config.onFactoryPreset (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (host.programChanges, 1);
    // Setting the values is left to the session. If the callback set them too, they would change
    // outside the step that the session records.
    EXPECT_EQ (p.session->liveValues (p.session->config.presetParams), before) << "the callback sets no values";

    p.session->config.onFactoryPreset (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (host.programChanges, 2);
    p.removeListener (&host);
}

// A host's program change reaches the session through the message queue. While the processor lives
// the update arrives; once it is gone the queued update must reach nothing: the sanitizer build
// (TORNELIX_ASAN) reports the freed session if it did.
TEST (SessionConfig, PendingProgramUpdateDiesWithTheProcessor)
{
    // Declared outside both scopes, so the message queue outlives the two processors and still
    // exists for the final dispatch.
    juce::ScopedJuceInitialiser_GUI gui;
    {
        TornelixAudioProcessor p;
        const auto second = p.session->config.factoryPresets[1].name;
        p.session->programChangedByHost (1);
        EXPECT_NE (p.session->presetState().ref.name, second) << "the change waits for the message thread";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return p.session->presetState().ref.name == second; }))
            << "the change arrives";
    }
    {
        TornelixAudioProcessor p;
        // Nothing is pumped before the scope ends, so the update is still queued when the
        // processor is destroyed.
        p.session->programChangedByHost (1);
    }
    // The queue is drained with the processor gone. No expectation follows, as there is no session
    // left to look at.
    testsupport::dispatchPendingMessages();
}
} // namespace
