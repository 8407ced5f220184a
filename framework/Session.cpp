/*
 * Keeps two slots of parameter values, each with its preset state and its undo and redo histories,
 * and turns parameter gestures on the message thread into undo steps. The histories and slots are
 * read and changed under the session's lock, while parameters are written through apply with the
 * lock released, since a write calls out to the host. An operation that writes parameters
 * therefore notes the restore counter under the lock, writes, and takes the lock again to see
 * whether a restored state has replaced the slots meanwhile. Gestures that overlap form one group,
 * and the group becomes one step when its last gesture ends.
 */
#include "Session.h"

#include <cmath>

namespace ka
{
namespace
{
constexpr float sameValue = 1.0e-6f;     // normalised values closer than this are equal
constexpr double quickGesture = 0.05;    // seconds: a gesture shorter than this may merge
constexpr double mergeWindow = 0.6;      // seconds between two tweaks that merge into one step
constexpr int gestureWatchMs = 250;      // how often an open gesture without an editor is looked at

// Asks for an existing message manager instead of creating one, so without a message manager the
// answer is false on whatever thread this runs.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::String stepName (juce::AudioProcessor& processor, const std::vector<juce::String>& ids, bool isPreset)
{
    if (isPreset)
        return "Preset";
    // A step that changed several parameters, or one whose parameter isn't found, gets an empty
    // name.
    if (ids.size() == 1)
        if (auto* p = findParameter (processor, ids.front()))
            return p->getName (40);
    return {};
}

Session::Session (juce::AudioProcessor& p, Config c)
    : processor (p), config (std::move (c))
{
    for (const auto& id : config.trackedParams)
    {
        if (auto* tracked = param (id))
        {
            // The index is entered before the listener is added, so a callback that arrives at
            // once already finds its ID.
            watched[tracked->getParameterIndex()] = id;
            tracked->addListener (this);
        }
    }

    if (! config.factoryPresets.empty())
    {
        bool ok = false;
        // Only the reference and the baseline are recorded here; the parameters themselves are not
        // written.
        setPresetState ({ 0, {}, config.factoryPresets.front().name }, factoryValues (0, ok));
    }
}

Session::~Session()
{
    // The timer and the pending update both call back into the session, so they are stopped before
    // its members go away.
    gestureWatch.stopTimer();
    cancelPendingUpdate();
    for (const auto& [index, id] : watched)
        if (auto* tracked = param (id))
            tracked->removeListener (this);
}

//==== Parameter access ===========================================================================
juce::RangedAudioParameter* Session::param (const juce::String& id) const
{
    return findParameter (processor, id);
}

Session::Values Session::liveValues (const juce::StringArray& ids) const
{
    Values result;
    for (const auto& id : ids)
    {
        if (auto* p = param (id))
        {
            const auto v = p->getValue();
            // A non-finite live value is replaced by the default, so the result can be compared
            // and stored without further checks.
            result[id] = std::isfinite (v) ? v : p->getDefaultValue();
        }
    }
    return result;
}

// Writes the values that differ from the live ones and gives false when a restore cut the writing
// short. Values already written by then stay written. Callers must not hold the session's lock,
// because each write notifies listeners and the host.
bool Session::apply (const Values& values, std::optional<std::uint32_t> restoresBefore)
{
    // Restored on every way out, so a nested apply leaves the flag as it found it.
    struct Restore
    {
        bool& flag;
        const bool previous;
        ~Restore() { flag = previous; }
    } restore { applying, applying };
    // While this is set, the listener callbacks ignore the session's own writes, which would
    // otherwise be recorded as new steps.
    applying = true;

    for (const auto& [id, value] : values)
    {
        if (! std::isfinite (value))
            continue;
        auto* p = param (id);
        if (p == nullptr)
            continue;
        const auto target = juce::jlimit (0.0f, 1.0f, value);
        const auto current = p->getValue();
        // A parameter already at its target is left alone, so the host sees no empty gesture. A
        // non-finite current value is always overwritten.
        if (std::isfinite (current) && std::abs (current - target) <= sameValue)
            continue;
        if (restoresBefore.has_value())
        {
            // A host may restore its state from inside the notification of a previous write.
            const juce::ScopedLock sl (lock);
            if (restores != *restoresBefore)
                return false;
        }
        p->beginChangeGesture();
        p->setValueNotifyingHost (target);
        p->endChangeGesture();
    }
    return true;
}

//==== History ====================================================================================
void Session::push (Step step)
{
    // Callers hold the lock. The step goes to the active slot, and any new step clears that slot's
    // redo history.
    auto& slot = slots[(size_t) active];

    if (step.merge && step.changes.size() == 1 && ! slot.undo.empty())
    {
        auto& last = slot.undo.back();
        const auto& next = step.changes.front();
        // Two quick tweaks of one parameter merge when the second starts where the first ended.
        // For example, 0.50 to 0.51 at 10.0 s and 0.51 to 0.52 at 10.3 s become one step from 0.50
        // to 0.52. Its time moves on to 10.3 s, so a third tweak at 10.8 s still merges, being 0.5
        // s later.
        if (last.merge && step.time - last.time < mergeWindow && last.changes.size() == 1
            && last.changes.front().paramID == next.paramID
            && std::abs (last.changes.front().after - next.before) < sameValue)
        {
            auto& change = last.changes.front();
            change.after = next.after;
            last.time = step.time;
            if (std::abs (change.after - change.before) < sameValue)
                slot.undo.pop_back(); // the tweaks came back to where they started
            slot.redo.clear();
            ++revision;
            return;
        }
    }

    slot.undo.push_back (std::move (step));
    // Beyond maxSteps the oldest step is dropped, so the newest ones stay undoable.
    if (slot.undo.size() > (size_t) maxSteps)
        slot.undo.erase (slot.undo.begin());
    slot.redo.clear();
    ++revision;
}

void Session::undo()
{
    moveStep (false);
}

void Session::redo()
{
    moveStep (true);
}

// Moves one step between the histories of the active slot: undo writes its before values, redo its
// after values. The step belongs to neither history while the parameters are written, and it is
// put on the opposite one only if no restore came in between.
void Session::moveStep (bool forward)
{
    if (gestureOpen())
        return;

    // Under the lock: take the step off its history.
    Step step;
    std::uint32_t restoresBefore = 0;
    {
        const juce::ScopedLock sl (lock);
        auto& from = forward ? slots[(size_t) active].redo : slots[(size_t) active].undo;
        // This also turns away a call made from inside a notification of apply, which gestureOpen
        // doesn't look for.
        if (refused() || from.empty())
            return;
        step = std::move (from.back());
        from.pop_back();
        restoresBefore = restores;
    }

    // Without it: write the parameters (a later change of an ID overwrites an earlier one).
    Values values;
    for (const auto& change : step.changes)
        values[change.paramID] = forward ? change.after : change.before;
    // The result can be ignored, because the restore counter is compared again below under the
    // lock, which also catches a restore during the last write.
    apply (values, restoresBefore);

    // Under it again: record the move, unless a restored state replaced the histories meanwhile.
    const juce::ScopedLock sl (lock);
    if (restores != restoresBefore)
        return;
    auto& slot = slots[(size_t) active];
    if (step.kind == Step::presetKind)
        slot.state = forward ? step.after : step.before;
    // A step that has been undone or redone is closed to merging, so a tweak made soon afterwards
    // becomes a step of its own.
    step.merge = false;
    (forward ? slot.undo : slot.redo).push_back (std::move (step));
    ++revision;
}

bool Session::canUndo() const
{
    const juce::ScopedLock sl (lock);
    return ! slots[(size_t) active].undo.empty();
}

bool Session::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return ! slots[(size_t) active].redo.empty();
}

//==== Slots ======================================================================================
void Session::selectSlot (int index)
{
    if (gestureOpen())
        return;
    Values targetValues;
    std::uint32_t restoresBefore = 0;
    {
        const juce::ScopedLock sl (lock);
        if ((index != 0 && index != 1) || index == active || refused())
            return;

        auto& leaving = slots[(size_t) active];
        // The slot being left takes its values from the live parameters, as its stored ones may be
        // out of date since it became active.
        leaving.values = liveValues (config.presetParams);
        leaving.filled = true;

        auto& target = slots[(size_t) index];
        if (! target.filled)
        {
            // A slot never used starts from the current sound, with an empty history.
            target.values = leaving.values;
            target.state = leaving.state;
            target.undo.clear();
            target.redo.clear();
            target.filled = true;
        }

        active = index;
        targetValues = target.values;
        // Noted under the same lock as the target values, so that apply can tell whether those
        // values still belong to the current slots.
        restoresBefore = restores;
    }

    // The slot records are complete already; only the live parameters follow, unless a restored
    // state has replaced the slots meanwhile.
    if (apply (targetValues, restoresBefore))
        ++revision;
}

// Makes the other slot a full copy of the active one, histories included, so its own undo steps
// are lost. The active slot stays selected and no parameter is written.
void Session::copyToOther()
{
    if (gestureOpen())
        return;
    const juce::ScopedLock sl (lock);
    if (refused())
        return;

    const auto& source = slots[(size_t) active];
    auto& other = slots[(size_t) (1 - active)];
    other.values = liveValues (config.presetParams);
    other.state = source.state;
    other.undo = source.undo;
    other.redo = source.redo;
    other.filled = true;
    ++revision;
}

// Takes the lock itself although some callers already hold it, which works because a JUCE critical
// section can be entered again by the same thread. An empty baseline clears hasBaseline, and
// isEdited then answers false.
void Session::setPresetState (const PresetRef& ref, const Values& baseline)
{
    const juce::ScopedLock sl (lock);
    auto& state = slots[(size_t) active].state;
    state.ref = ref;
    state.baseline = cleanValues (baseline);
    state.hasBaseline = ! state.baseline.empty();
}

Session::PresetState Session::presetState() const
{
    const juce::ScopedLock sl (lock);
    return slots[(size_t) active].state;
}

//==== Gestures ===================================================================================
bool Session::refused() const
{
    // Reads openGestures, so the caller must hold the lock.
    return applying || ! openGestures.empty();
}

// More than a query: on the message thread it first closes abandoned gestures, which may push a
// step onto the undo history. Operations call it before they read a history, so that such a step
// is already in place.
bool Session::gestureOpen()
{
    // The processor's editor lock is taken before the session's, never inside it: the processor
    // holds it while it builds an editor, whose toolbar reads the session.
    auto* editor = isMessageThread() ? processor.getActiveEditor() : nullptr;
    const juce::ScopedLock sl (lock);
    closeAbandonedGestures (editor);
    return ! openGestures.empty();
}

void Session::parameterValueChanged (int parameterIndex, float)
{
    // Counted before the early returns, so changes from other threads also show that a gesture is
    // still in use. Only a difference in the count matters, so relaxed order is enough.
    valueChanges.fetch_add (1, std::memory_order_relaxed);

    if (! isMessageThread() || applying)
        return;
    const auto it = watched.find (parameterIndex);
    if (it == watched.end())
        return;
    const juce::ScopedLock sl (lock);
    // A change to a parameter whose gesture was closed for idleness means that the control is
    // still being moved.
    if (stillHeld.count (parameterIndex) != 0)
        reopenGesture (parameterIndex, it->second);
}

void Session::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Host automation and other threads' gestures never become steps; nor do the session's own.
    if (! isMessageThread() || applying)
        return;

    const auto it = watched.find (parameterIndex);
    if (it == watched.end())
        return;

    auto* editor = processor.getActiveEditor(); // before the session's lock, as in gestureOpen
    const juce::ScopedLock sl (lock);
    closeAbandonedGestures (editor);
    if (gestureIsStarting)
        beginGesture (parameterIndex, it->second, editor);
    else
        endGesture (parameterIndex);
}

void Session::beginGesture (int index, const juce::String& id, juce::AudioProcessorEditor* editor)
{
    // Only the first gesture of a group takes the snapshot. Later ones that overlap it share its
    // start values and start time.
    if (openGestures.empty())
    {
        gestureStart = liveValues (config.trackedParams);
        touched.clear();
        gestureStartTime = clock();
    }

    noteActivity();
    stillHeld.erase (index); // a gesture of its own from now on
    // A second start for a parameter that is already open leaves the existing entry as it is.
    const auto [pos, inserted] = openGestures.try_emplace (index);
    if (inserted)
    {
        pos->second.editor = editor;
        // Remembered separately, so that a gesture begun without an editor can be told from one
        // whose editor pointer has become null.
        pos->second.hadEditor = editor != nullptr;
        if (editor == nullptr && ! gestureWatch.isTimerRunning())
            gestureWatch.startTimer (gestureWatchMs);
    }

    if (std::find (touched.begin(), touched.end(), id) == touched.end())
        touched.push_back (id);
}

void Session::reopenGesture (int index, const juce::String& id)
{
    // The new group starts where the closed one ended, before the change that reopens it.
    const auto before = stillHeld[index];
    const bool newGroup = openGestures.empty();
    // This erases the stillHeld entry, which is why its value was copied first. The snapshot it
    // takes already contains the reopening change: if the control was closed at 0.4 and now moved
    // to 0.6, the live value is 0.6, and the start is put back to 0.4 below.
    beginGesture (index, id, nullptr);
    if (newGroup)
        gestureStart[id] = before;
}

void Session::endGesture (int index)
{
    const auto pos = openGestures.find (index);
    if (pos == openGestures.end())
    {
        stillHeld.erase (index); // the late end of a closed gesture, or an end without a start
        return;
    }
    noteActivity();
    openGestures.erase (pos);
    // While another gesture of the group is open, nothing is recorded yet.
    if (openGestures.empty())
        finishGroup();
}

// Turns the touched parameters into one step, comparing the snapshot with the live values. The
// caller holds the lock and has emptied openGestures.
void Session::finishGroup()
{
    Step step;
    step.kind = Step::gestureKind;
    step.time = clock();

    for (const auto& id : touched)
    {
        auto* p = param (id);
        if (p == nullptr)
            continue;
        const auto end = p->getValue();
        if (! std::isfinite (end))
            continue;
        const auto found = gestureStart.find (id);
        // Without a start value the end stands in for it, so the difference is zero and no change
        // is recorded.
        const auto start = found != gestureStart.end() ? found->second : end;
        if (std::abs (end - start) > sameValue)
            step.changes.push_back ({ id, start, end });
    }
    touched.clear();

    if (step.changes.empty())
        return;

    // Only a short change of a single float parameter may merge: a group that lasted 0.02 s
    // qualifies, while a drag of 0.3 s or a change of a choice parameter stays a separate step.
    step.merge = step.changes.size() == 1 && step.time - gestureStartTime < quickGesture
                 && dynamic_cast<juce::AudioParameterFloat*> (param (step.changes.front().paramID)) != nullptr;
    push (std::move (step));
}

// Ends gestures whose closing call may never come, since one left open would block undo, slot
// changes and preset loads. The caller holds the lock and fetched the editor before taking it.
void Session::closeAbandonedGestures (juce::AudioProcessorEditor* activeEditor)
{
    // Only the message thread may look at component pointers.
    if (! isMessageThread())
        return;
    if (openGestures.empty())
    {
        gestureWatch.stopTimer();
        return;
    }

    const auto changes = valueChanges.load (std::memory_order_relaxed);
    // Value changes since the last look restart the idle time, so a long drag that keeps moving is
    // not closed.
    if (changes != seenValueChanges)
        noteActivity();
    const bool idle = clock() - lastActivity >= idleGestureSeconds;
    const bool editorOpen = activeEditor != nullptr;

    bool closed = false, withoutEditor = false;
    for (auto it = openGestures.begin(); it != openGestures.end();)
    {
        const auto& gesture = it->second;
        // A gesture begun in an editor is abandoned once that editor is gone. One begun without an
        // editor is abandoned when an editor is open now, or after idleGestureSeconds without
        // activity.
        const bool abandoned = gesture.hadEditor ? gesture.editor == nullptr : (editorOpen || idle);
        if (abandoned)
        {
            // Only a gesture closed for idleness is remembered with its value, so that
            // parameterValueChanged can reopen it if the control moves again.
            if (! gesture.hadEditor && ! editorOpen)
                if (auto* p = param (watched.at (it->first)))
                    stillHeld[it->first] = p->getValue();
            it = openGestures.erase (it);
            closed = true;
        }
        else
        {
            withoutEditor = withoutEditor || ! gesture.hadEditor;
            ++it;
        }
    }
    // The timer serves only gestures without an editor, so it stops when none of them is left.
    if (! withoutEditor)
        gestureWatch.stopTimer();

    // What the abandoned gestures changed is kept as the group's step.
    if (closed && openGestures.empty())
        finishGroup();
}

void Session::noteActivity()
{
    // The count is stored along with the time, so changes already seen don't count as new activity
    // at the next look.
    seenValueChanges = valueChanges.load (std::memory_order_relaxed);
    lastActivity = clock();
}

void Session::GestureWatch::timerCallback()
{
    // Called for its closing of abandoned gestures; the answer isn't needed.
    session.gestureOpen();
}

//==== Host program changes =======================================================================
void Session::programChangedByHost (int index)
{
    // The index is handed over to the message thread. Several program changes before the update
    // runs collapse into one, and the last index wins.
    pendingFactory.exchange (index);
    triggerAsyncUpdate();
}

void Session::handleAsyncUpdate()
{
    // Taking the index leaves -1 behind, so the same change isn't handled twice.
    const auto index = pendingFactory.exchange (-1);
    if (index < 0 || index >= (int) config.factoryPresets.size())
        return;

    const juce::ScopedLock sl (lock);
    // The baseline is what the parameters hold now, so edits are measured from this moment. No
    // undo step is pushed.
    setPresetState ({ index, {}, config.factoryPresets[(size_t) index].name }, liveValues (config.presetParams));
    ++revision;
}

//==== Building blocks for presets and the session block ==========================================
Session::Values Session::defaultValues() const
{
    // IDs without a parameter are left out, so each key of the result names an existing parameter.
    // Both factoryValues and readPresetFile filter their input by these keys.
    Values result;
    for (const auto& id : config.presetParams)
        if (auto* p = param (id))
            result[id] = p->getDefaultValue();
    return result;
}

Session::Values Session::factoryValues (int index, bool& ok) const
{
    ok = false;
    auto result = defaultValues();
    if (index < 0 || index >= (int) config.factoryPresets.size())
        return result;

    for (const auto& [id, plain] : config.factoryPresets[(size_t) index].values)
    {
        const auto known = result.find (id);
        if (known == result.end())
            continue; // not a preset parameter
        // The parameter needs no null check, because the ID was found among the keys of
        // defaultValues.
        const auto v = param (id)->convertTo0to1 (plain);
        if (std::isfinite (v))
            known->second = v;
    }
    ok = true;
    return result;
}

bool Session::applyPreset (const PresetRef& ref, const Values& values)
{
    if (gestureOpen())
        return false;

    Step step;
    step.kind = Step::presetKind;
    step.merge = false;
    Values before;
    std::uint32_t restoresBefore = 0;
    {
        const juce::ScopedLock sl (lock);
        if (refused())
            return false;
        // The old preset state goes into the step, so that undo brings back the reference and
        // baseline along with the values.
        step.before = slots[(size_t) active].state;
        before = liveValues (config.presetParams);
        restoresBefore = restores;
    }

    apply (values, restoresBefore);

    const juce::ScopedLock sl (lock);
    if (restores != restoresBefore)
        return false; // the restored state stands; the load is not recorded into it
    // The values are read back instead of taken from the request, since a parameter may round what
    // it is given. The baseline then matches the live values, and a freshly loaded preset doesn't
    // count as edited.
    const auto after = liveValues (config.presetParams);
    for (const auto& [id, value] : before)
    {
        const auto found = after.find (id);
        if (found != after.end() && std::abs (found->second - value) > sameValue)
            step.changes.push_back ({ id, value, found->second });
    }

    setPresetState (ref, after);
    step.after = slots[(size_t) active].state;
    step.time = clock();
    // Pushed even when no value changed, so undo can still return to the previous preset
    // reference.
    push (std::move (step));
    return true;
}

void Session::resetSlots (int activeSlot)
{
    const juce::ScopedLock sl (lock);
    // Tells an operation that is writing parameters at this moment that its slots are gone, so it
    // stops and records nothing.
    ++restores;
    slots = {};
    // The end of a gesture dropped here finds no open entry later and records no step.
    openGestures.clear();
    stillHeld.clear();
    gestureStart.clear();
    touched.clear();
    active = activeSlot > 0 ? 1 : 0;
}

// Fills in one slot's record without touching its histories or the live parameters; resetSlots is
// what empties the histories.
void Session::restoreSlot (int index, bool filled, const PresetRef& ref, const Values& baseline, const Values& values)
{
    if (index != 0 && index != 1)
        return;
    const juce::ScopedLock sl (lock);
    auto& slot = slots[(size_t) index];
    slot.filled = filled;
    slot.state.ref = ref;
    slot.state.baseline = cleanValues (baseline);
    slot.state.hasBaseline = ! slot.state.baseline.empty();
    slot.values = cleanValues (values);
}

// Drops non-finite values, so they count as missing, and clamps the rest: 1.2 becomes 1.
Session::Values Session::cleanValues (const Values& values)
{
    Values result;
    for (const auto& [id, v] : values)
        if (std::isfinite (v))
            result[id] = juce::jlimit (0.0f, 1.0f, v);
    return result;
}
} // namespace ka
