#pragma once

#include "Config.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ka
{
// Parameter lookup by ID: the first juce::RangedAudioParameter of the processor's parameter
// list whose ID matches exactly (case-sensitive); null when none does.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// Names an undo step for a tooltip: "Preset" for a preset step, the parameter's name (at most
// 40 characters) when exactly one known ID changed, otherwise an empty text.
juce::String stepName (juce::AudioProcessor& processor, const std::vector<juce::String>& ids, bool isPreset);

// The framework's model of one plug-in instance: two settings slots A and B, each with its own
// preset record and undo/redo history, built from the user's parameter change gestures.
//
// Values: everything held here is NORMALISED (0..1, as getValue() / setValueNotifyingHost use
// them). Plain values exist only at the edges (factory presets, preset files, the session block).
// No non-finite value is ever stored in a slot, a baseline or a step, or written to a parameter.
//
// Threads: gestures are observed on the message thread only; host threads reach the session
// through programChangedByHost() and, for the state blob, through `lock`. `lock` is recursive and
// guards the slots, their histories and the gesture state: the functions below that touch those
// take it themselves, except the ones marked "caller holds lock". Code that reads or writes
// `slots`, `active` or the gesture state directly holds it too.
//
// No parameter is written while `lock` is held. setValueNotifyingHost calls into the plug-in
// wrapper and the host, which may hold a lock of their own while another host thread saves or
// restores the state (and so waits for `lock`). Undo, redo, slot switches and preset loads
// therefore work out their change under the lock, write the parameters with it released, and
// take it again to record the result, unless a restored state replaced the slots in between
// (then they also stop writing, so that the restored parameters stand).
class Session : public juce::AudioProcessorParameter::Listener,
                public juce::AsyncUpdater
{
public:
    using Values = std::map<juce::String, float>;

    struct Change
    {
        juce::String paramID;
        float before = 0.0f;
        float after = 0.0f;
    };

    // Which preset a slot stands for, and the live values right after it was loaded or saved
    // (the "edited" test compares the live values with them).
    struct PresetState
    {
        PresetRef ref;
        Values baseline;
        bool hasBaseline = false; // baseline is not empty
    };

    struct Step
    {
        static constexpr std::uint8_t gestureKind = 0;
        static constexpr std::uint8_t presetKind = 1;

        std::vector<Change> changes;
        std::uint8_t kind = gestureKind;
        PresetState before, after; // the slot's preset state around a preset step; unused otherwise
        double time = 0.0;         // seconds (see clock)
        bool merge = false;        // may absorb the next quick tweak of the same parameter
    };

    struct Slot
    {
        bool filled = false;  // the slot has been used
        Values values;        // stored preset-parameter values; meaningful only while inactive
        PresetState state;
        std::vector<Step> undo; // oldest first
        std::vector<Step> redo; // most recently undone last
    };

    static constexpr int maxSteps = 200;    // undo steps kept per slot
    static constexpr int maxNameChars = 64; // longest preset name a user can type

    // Looks up and listens to every tracked parameter, and starts slot A as an unedited factory
    // preset 0 (when the config has one). The processor's parameters must all exist already.
    Session (juce::AudioProcessor& processor, Config config);
    ~Session() override;

    //==== Parameter access (no lock) =============================================================
    juce::RangedAudioParameter* param (const juce::String& id) const;

    // The current normalised value of each ID that names a parameter; unknown IDs are absent.
    // A parameter holding a non-finite value reads as its default value.
    Values liveValues (const juce::StringArray& ids) const;

    // Writes values to the parameters, each as its own host gesture, in ascending ID order;
    // values within 1e-6 of the current one and non-finite values are left alone. The session's
    // own gesture tracking ignores these writes. Message thread; caller does not hold lock.
    // With `restoresBefore` (the `restores` count when the caller worked out the values), no
    // parameter is written once a restored state has replaced the slots since, so that the
    // restored parameters stand; false when it stopped for that.
    bool apply (const Values& values, std::optional<std::uint32_t> restoresBefore = std::nullopt);

    //==== History ================================================================================
    void push (Step step); // onto the active slot; caller holds lock
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    //==== Slots ==================================================================================
    void selectSlot (int index); // 0 = A, 1 = B
    void copyToOther();          // the active slot with its histories into the other one

    // The active slot's preset record. setPresetState leaves the revision alone; non-finite
    // baseline entries are dropped and the rest clamped to 0..1.
    void setPresetState (const PresetRef& ref, const Values& baseline);
    PresetState presetState() const;

    //==== Gestures ===============================================================================
    // True while a change-gesture group is open; undo, redo, slot switches, slot copies and preset
    // loads are refused then. Gestures that will never end are closed first, which finishes the
    // group as if they had ended and keeps their changes as a step:
    // - one whose editor has been deleted since it began (an editor closed mid-drag);
    // - one begun while no editor was open (a control surface, another view of the host) once an
    //   editor exists, or once no tracked parameter has changed for idleGestureSeconds.
    // A timer looks at the second kind while one is open, so they close without a user action.
    // The control of a gesture closed for standing still may still be held: a further change of
    // its parameter on the message thread opens a new group for it, which its end then closes.
    // Message thread.
    bool gestureOpen();
    static constexpr double idleGestureSeconds = 3.0;

    // Any thread, the audio thread included: counts the change (see gestureOpen); on the message
    // thread it also reopens a gesture closed for standing still.
    void parameterValueChanged (int parameterIndex, float) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    //==== Host program changes ===================================================================
    // From any thread (the processor's setCurrentProgram, after it set the values): records
    // factory preset `index` as the active slot's preset, with the live values as baseline, on
    // the message thread. Makes no undo step. Same as storing into pendingFactory and triggering
    // the asynchronous update.
    void programChangedByHost (int index);
    void handleAsyncUpdate() override;

    //==== Building blocks for presets and the session block ======================================
    // Default normalised value of every preset parameter that exists.
    Values defaultValues() const;

    // Normalised values of factory preset `index`: defaults, overwritten by the preset's entries
    // for preset parameters (convertTo0to1, no second clamp). `ok` false (and the defaults) for an
    // index out of range.
    Values factoryValues (int index, bool& ok) const;

    // Loads `values` as one preset undo step of the active slot: applies them, records the
    // changes they made, makes `ref` the slot's preset with the live values after applying as
    // baseline, and pushes the step (also when nothing changed, so the name change can be
    // undone). False when refused (a gesture is open) or when a restored state replaced the slots
    // meanwhile. Message thread; caller does not hold lock. onFactoryPreset is the caller's.
    bool applyPreset (const PresetRef& ref, const Values& values);

    // For restoring the host state, caller holds lock. resetSlots: both slots fresh (unfilled,
    // empty reference, no baseline, no history), no gesture open, `activeSlot` active.
    // restoreSlot: one slot's record; values and baseline are cleaned like setPresetState's
    // (hasBaseline follows the cleaned baseline). Neither changes the parameters or the revision.
    // resetSlots counts in `restores`, so that an undo, switch or load writing the parameters at
    // that moment neither writes more of them nor records its result into the restored slots.
    void resetSlots (int activeSlot);
    void restoreSlot (int index, bool filled, const PresetRef& ref, const Values& baseline, const Values& values);

    // Keeps finite entries only, clamped to 0..1.
    static Values cleanValues (const Values& values);

    //==== Presets and the session block (defined with the preset and session-block sources) =====
    juce::File presetFolder() const;
    std::vector<PresetEntry> presetList() const;
    Values presetValuesFor (const PresetRef& ref, bool& ok) const;
    void loadPreset (const PresetRef& ref);

    // Loads the preset `delta` places away in the list, wrapping around, passing over presets that
    // can't be read. Returns a message naming the presets passed over that were not named before
    // (empty when there is nothing new to say). Message thread.
    juce::String step (int delta);
    bool isEdited() const;
    // Writes the live values, or for the IDs that `values` holds, those (normalised) values.
    juce::Result writePreset (const juce::File& file, const Values& values = {}) const;
    static juce::String cleanName (const juce::String& name);
    bool userPresetExists (const juce::String& name) const;
    void fixRefs (const juce::File& oldFile, const PresetRef& replacement);
    void showPresetFolder() const;
    juce::ValueTree valuesToTree (const juce::String& tag, const Values& values) const;
    Values treeToValues (const juce::ValueTree& tree) const;
    juce::ValueTree refToTree (const PresetRef& ref) const;

    //==== State (read by the toolbar and the state code; write through the functions above) =====
    // A host thread may restore the slots at any time: read the histories (their top steps for a
    // tooltip, say) under `lock`.
    juce::AudioProcessor& processor;
    const Config config;
    std::map<int, juce::String> watched; // parameter index -> ID of every tracked parameter found
    std::array<Slot, 2> slots;
    int active = 0;
    bool applying = false; // the session itself is writing parameters (message thread)
    std::uint32_t restores = 0; // number of resetSlots calls; guarded by lock

    // Open change gestures by parameter index, each with the editor that was active when it
    // began. A parameter has at most one open gesture, so a begin it repeats counts once and its
    // end closes it; openGestures.size() is the number of open gestures.
    struct OpenGesture
    {
        juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
        bool hadEditor = false;
    };
    std::map<int, OpenGesture> openGestures;
    std::map<int, float> stillHeld;    // gestures closed for standing still: index -> value then
    Values gestureStart;               // tracked values when the current group began
    std::vector<juce::String> touched; // IDs touched in the current group, first-touch order
    double gestureStartTime = 0.0;
    std::atomic<std::uint32_t> valueChanges { 0 }; // changes of tracked parameters, any thread
    std::uint32_t seenValueChanges = 0;            // valueChanges when last looked at
    double lastActivity = 0.0;                     // when a change or gesture was last seen

    std::atomic<int> pendingFactory { -1 }; // factory index chosen by the host, -1 when none
    juce::CriticalSection lock;
    std::atomic<int> revision { 0 };        // counts every visible change; polled by the toolbar

    // Seconds since an arbitrary start; replaceable so that tests can drive the merge rules.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

private:
    // The user presets as last listed, and the folder's path and change time when it was listed:
    // the folder is listed and sorted again only when it has changed.
    struct UserPresetList
    {
        juce::String folder;
        bool folderExisted = false;
        std::int64_t folderChanged = 0;
        bool valid = false;
        std::vector<PresetEntry> entries;
    };
    mutable juce::CriticalSection listLock;
    mutable UserPresetList userList;
    std::set<juce::String> reportedUnreadable; // files step() has already named

    void forgetPresetList() const; // the next presetList() lists the folder again
    void loadValues (const PresetRef& ref, const Values& values); // as loadPreset, values read

    void moveStep (bool forward); // undo (false) or redo (true)
    // A change is refused while the session writes parameters or a gesture is open. Callers
    // call gestureOpen() first (it closes abandoned gestures), then this with lock held.
    bool refused() const;
    void beginGesture (int index, const juce::String& id, juce::AudioProcessorEditor* editor);
    void reopenGesture (int index, const juce::String& id); // a still-held gesture moved again
    void endGesture (int index);
    void finishGroup();
    void closeAbandonedGestures (juce::AudioProcessorEditor* activeEditor); // message thread's active editor
    void noteActivity();

    // Runs while a gesture begun without an editor is open, so that it closes on its own.
    struct GestureWatch : juce::Timer
    {
        explicit GestureWatch (Session& s) : session (s) {}
        void timerCallback() override;
        Session& session;
    } gestureWatch { *this };

    JUCE_DECLARE_NON_COPYABLE (Session)
};
} // namespace ka
