#include "PresetActions.h"
#include "FileMoves.h"
#include "PresetFile.h"

namespace ka::presetActions
{
namespace
{
constexpr int lastSuggestedNumber = 999;

juce::String alreadyExists (const juce::String& name)
{
    return "A preset called \"" + name + "\" already exists.";
}

juce::File presetFile (const Session& session, const juce::String& name)
{
    return session.presetFolder().getChildFile (name + presetExtension);
}

// Reserves a new file's name when its folder exists, so that a file appearing there after the
// caller's check is never replaced by the write. A missing folder is left to the writer, which
// makes it or reports why it can't.
enum class Reservation
{
    reserved,
    taken,
    leftToWriter
};

Reservation reserve (const juce::File& file)
{
    if (createNewFile (file))
        return Reservation::reserved;
    return file.exists() ? Reservation::taken : Reservation::leftToWriter;
}
} // namespace

juce::String suggestedName (const Session& session)
{
    const auto ref = session.presetState().ref;
    auto base = ref.name.trim();
    if (base.isEmpty())
        base = "My Preset";

    // A trailing number after a space is dropped: "Bass 3" suggests "Bass 2" when that is free.
    const auto lastSpace = base.lastIndexOfChar (' ');
    if (lastSpace >= 0 && base.substring (lastSpace + 1).containsOnly ("0123456789"))
        base = base.substring (0, lastSpace).trim();

    if (ref.factory < 0 && ref.file.isEmpty() && ! session.userPresetExists (base))
        return base;

    for (int n = 2; n <= lastSuggestedNumber; ++n)
        if (const auto candidate = base + " " + juce::String (n); ! session.userPresetExists (candidate))
            return candidate;
    return base;
}

void validateNewName (const Session& session, const juce::String& text, juce::String& note, juce::String& label,
                      bool& allowed, juce::String& warned)
{
    const auto name = Session::cleanName (text);
    allowed = name.isNotEmpty();
    if (allowed && session.userPresetExists (name))
    {
        note = "A preset with this name exists. Saving replaces it.";
        label = "Replace";
        warned = name;
    }
    else
    {
        note = {};
        label = "Save";
        warned = {};
    }
}

void validateRename (const Session& session, const juce::String& current, const juce::String& text,
                     juce::String& note, juce::String& label, bool& allowed)
{
    const auto name = Session::cleanName (text);
    label = "Rename";
    note = {};

    if (name.isEmpty())
    {
        allowed = false;
        return;
    }

    // The same file, as the file system names it: "Bass" for "bass" only where case is not told apart.
    if (name == current || presetFile (session, name) == presetFile (session, current))
    {
        allowed = true;
        return;
    }

    allowed = ! session.userPresetExists (name);
    if (! allowed)
        note = "A preset with this name already exists.";
}

SaveOutcome save (Session& session, juce::String& error)
{
    const juce::ScopedLock sl (session.lock);
    const auto ref = session.presetState().ref;
    if (! ref.isUser())
        return SaveOutcome::needsName;

    const auto result = session.writePreset (juce::File (ref.file));
    if (result.failed())
    {
        error = result.getErrorMessage();
        return SaveOutcome::failed;
    }

    session.setPresetState (ref, session.liveValues (session.config.presetParams));
    ++session.revision;
    return SaveOutcome::saved;
}

juce::String saveAsNew (Session& session, const juce::String& text, const juce::String& warned)
{
    const juce::ScopedLock sl (session.lock);
    const auto name = Session::cleanName (text);
    if (name.isEmpty())
        return "Type a name for the preset.";

    const auto file = presetFile (session, name);
    bool reserved = false;
    if (file.exists())
    {
        // Replacing is what the card warned about; a file that appeared since is someone else's.
        if (name != warned || ! file.existsAsFile())
            return alreadyExists (name);
    }
    else
    {
        file.getParentDirectory().createDirectory(); // a failure is the writer's to report
        const auto reservation = reserve (file);
        if (reservation == Reservation::taken)
            return alreadyExists (name);
        reserved = reservation == Reservation::reserved;
    }

    const auto result = session.writePreset (file);
    if (result.failed())
    {
        if (reserved)
            file.deleteFile();
        return result.getErrorMessage();
    }

    session.setPresetState ({ -1, file.getFullPathName(), name }, session.liveValues (session.config.presetParams));
    ++session.revision;
    return {};
}

juce::String rename (Session& session, const juce::String& text)
{
    const juce::ScopedLock sl (session.lock);
    const auto state = session.presetState();
    const auto& ref = state.ref;
    if (! ref.isUser())
        return "Only your own presets can be renamed.";

    const auto name = Session::cleanName (text);
    if (name.isEmpty())
        return "Type a name for the preset.";

    // Files compare as the file system compares names, so on Linux "bass" to "Bass" is a real rename.
    const juce::File old (ref.file);
    const auto target = old.getSiblingFile (name + presetExtension);
    if (target == old || name == ref.name)
        return {};

    if (target.exists())
        return alreadyExists (name);

    if (old.existsAsFile())
    {
        if (! moveWithoutReplacing (old, target))
            return target.exists() ? alreadyExists (name) : "The preset can't be renamed.";
    }
    else
    {
        // The file has gone: the preset is written afresh under the new name, with the values it
        // was loaded or saved with rather than the live, possibly edited, ones.
        const auto reservation = target.getParentDirectory().isDirectory() ? reserve (target) : Reservation::leftToWriter;
        if (reservation == Reservation::taken)
            return alreadyExists (name);

        const auto result = session.writePreset (target, state.baseline);
        if (result.failed())
        {
            if (reservation == Reservation::reserved)
                target.deleteFile();
            return result.getErrorMessage();
        }
    }

    session.fixRefs (old, { -1, target.getFullPathName(), name });
    ++session.revision;
    return {};
}

juce::String remove (Session& session)
{
    const juce::ScopedLock sl (session.lock);
    const auto ref = session.presetState().ref;
    if (! ref.isUser())
        return "Only your own presets can be deleted.";

    // Never deleted for good: a preset that can't go to the Trash stays where it is.
    const juce::File file (ref.file);
    if (file.existsAsFile() && ! moveToTrash (file))
        return "The preset can't be moved to the Trash, so it was left where it is.";

    session.fixRefs (file, {});
    ++session.revision;
    return {};
}
} // namespace ka::presetActions
