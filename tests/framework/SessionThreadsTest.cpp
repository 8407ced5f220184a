// The session against a host that holds a lock of its own: its parameter callbacks take that
// lock (as a wrapper forwarding edits to its host does), and the session's share of the state is
// saved and restored under it on another thread. A session that wrote parameters while holding
// its own lock would deadlock.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/SessionBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Ends the test program when the work it guards has not finished in time: a deadlock would
// otherwise hang the whole suite.
class Watchdog
{
public:
    Watchdog (std::chrono::seconds limit, const char* what)
        : thread ([this, limit, what]
                  {
                      std::unique_lock<std::mutex> lock (mutex);
                      if (! woken.wait_for (lock, limit, [this] { return finished; }))
                      {
                          std::fprintf (stderr, "%s did not finish within %d s: deadlock\n", what, (int) limit.count());
                          std::fflush (stderr);
                          std::_Exit (EXIT_FAILURE);
                      }
                  })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        woken.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    std::thread thread;
};

struct LockingHost : juce::AudioProcessorListener
{
    std::recursive_mutex lock;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { const std::lock_guard<std::recursive_mutex> l (lock); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { const std::lock_guard<std::recursive_mutex> l (lock); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { const std::lock_guard<std::recursive_mutex> l (lock); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { const std::lock_guard<std::recursive_mutex> l (lock); }
};

TEST (SessionThreads, UndoSlotsAndPresetsWhileTheHostSavesAndRestoresStateFinish)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    auto& s = *processor.session;
    LockingHost host;
    processor.addListener (&host);

    const Watchdog watchdog (std::chrono::seconds (60), "undo, slot switches and preset loads against state saves");

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    std::thread hostThread ([&]
    {
        while (! stop.load())
        {
            // The session block (where the state code takes the session's lock) under the host's
            // lock; the whole state beside it. The parameter tree's own lock stays out of the
            // host's: the tree notifies the host while it holds it.
            {
                const std::lock_guard<std::recursive_mutex> l (host.lock);
                ka::readSessionBlock (s, ka::writeSessionBlock (s), processor.getCurrentProgram());
            }
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
            ++saves;
        }
    });

    auto& drive = *s.param (ParamIds::drive);
    auto& amount = *s.param (ParamIds::amount);
    const auto drag = [] (juce::RangedAudioParameter& p, float value)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (value);
        p.endChangeGesture();
    };

    int rounds = 0;
    for (; rounds < 200 || saves.load() < 50; ++rounds)
    {
        const auto v = (float) (rounds % 10) * 0.1f;
        drag (drive, v);
        s.selectSlot (1);
        drag (amount, 1.0f - v);
        s.selectSlot (0);
        s.undo();
        s.redo();
        s.loadPreset ({ rounds % 2, {}, rounds % 2 == 1 ? "Original" : "Full Reset" });
        s.undo();
    }
    stop = true;
    hostThread.join();
    processor.removeListener (&host);

    EXPECT_GE (rounds, 200);
    EXPECT_TRUE (s.openGestures.empty());

    // Afterwards the session still works as usual.
    const auto before = s.slots[(size_t) s.active].undo.size();
    drag (drive, 0.55f);
    EXPECT_EQ (s.slots[(size_t) s.active].undo.size(), juce::jmin (before + 1, (size_t) ka::Session::maxSteps));
}

// A host that restores a saved state just while the session writes parameters (the session's
// lock is released then): the restored slots stand, and the interrupted operation records nothing
// into them.
TEST (SessionThreads, AStateRestoredWhileTheSessionWritesParametersWins)
{
    struct RestoringHost : juce::AudioProcessorListener
    {
        TornelixAudioProcessor& processor;
        juce::MemoryBlock saved;
        bool armed = false;

        explicit RestoringHost (TornelixAudioProcessor& p) : processor (p) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (std::exchange (armed, false))
                processor.setStateInformation (saved.getData(), (int) saved.getSize());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    struct Row
    {
        const char* name;
        std::function<void (ka::Session&)> prepare, action;
    };
    const auto dragParam = [] (ka::Session& s, const char* id, float value) {
        auto& p = *s.param (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (value);
        p.endChangeGesture();
    };
    const auto drag = [&] (ka::Session& s, float value) { dragParam (s, ParamIds::drive, value); };
    const Row rows[] = {
        { "undo", [&] (ka::Session& s) { drag (s, 0.75f); }, [] (ka::Session& s) { s.undo(); } },
        { "redo", [&] (ka::Session& s) { drag (s, 0.75f); s.undo(); }, [] (ka::Session& s) { s.redo(); } },
        { "preset load", [&] (ka::Session& s) { drag (s, 0.75f); },
          [] (ka::Session& s) { s.loadPreset ({ 1, {}, "Original" }); } },
        // Slot B differs from A in two parameters: the host restores at the first one's write.
        { "slot switch",
          [&] (ka::Session& s) {
              s.selectSlot (1);
              dragParam (s, ParamIds::amount, 0.6f);
              dragParam (s, ParamIds::drive, 0.2f);
              s.selectSlot (0);
              drag (s, 0.75f);
          },
          [] (ka::Session& s) { s.selectSlot (1); } },
    };

    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TornelixAudioProcessor processor;
        auto& s = *processor.session;
        RestoringHost host (processor);
        processor.addListener (&host);

        row.prepare (s);
        ASSERT_FALSE (s.slots[0].undo.empty() && s.slots[0].redo.empty());
        processor.getStateInformation (host.saved);
        std::vector<float> savedValues;
        for (auto* p : processor.getParameters())
            savedValues.push_back (p->getValue());
        host.armed = true;
        row.action (s);
        processor.removeListener (&host);

        EXPECT_FALSE (host.armed) << "the host restored during the operation";
        for (size_t i = 0; i < savedValues.size(); ++i)
            EXPECT_FLOAT_EQ (processor.getParameters()[(int) i]->getValue(), savedValues[i])
                << processor.getParameters()[(int) i]->getName (20) << ": the restored value stands";
        EXPECT_EQ (s.active, 0);
        EXPECT_TRUE (s.slots[0].undo.empty());
        EXPECT_TRUE (s.slots[0].redo.empty());
        EXPECT_EQ (s.presetState().ref.name, "Full Reset");
    }
}
} // namespace
