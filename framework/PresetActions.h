#pragma once

#include "Session.h"

// The file and session work behind the toolbar's save menu: saving, saving as a new preset,
// renaming and deleting the current preset, with the name suggestion and the dialog cards'
// validation. Each action reads the current preset afresh and holds the session's lock for the
// whole of its work; it gives the failure's message (empty on success), which the toolbar shows
// only after the lock has been released. Message thread.
namespace ka::presetActions
{
// The name offered by "Save as new": base = the current name without a trailing " <number>" ("My
// Preset" for none); base itself when no preset is current and no user preset has that name, else
// the first free "<base> 2" ... "<base> 999" (base when all are taken).
juce::String suggestedName (const Session& session);

// Validation of the "Save as new" card: an empty cleaned name can't be confirmed; the name of an
// existing user preset is warned about and the button reads "Replace". `warned` is the cleaned
// name warned about (empty when none): the confirmation may replace only that file.
void validateNewName (const Session& session, const juce::String& text, juce::String& note, juce::String& label,
                      bool& allowed, juce::String& warned);

// Validation of the "Rename" card: `current` is the name the card opened with; the current name
// in another letter case is allowed without a note where the file system treats the two as one
// name, the name of another existing preset is refused.
void validateRename (const Session& session, const juce::String& current, const juce::String& text,
                     juce::String& note, juce::String& label, bool& allowed);

enum class SaveOutcome
{
    saved,    // the user preset's file was overwritten and its edited mark cleared
    needsName, // the current preset is not a user preset: continue as "Save as new"
    failed    // the file could not be written; `error` tells why
};

// "Save": overwrites the current user preset's file with the live values.
SaveOutcome save (Session& session, juce::String& error);

// "Save as new": writes the live values as preset `text` (cleaned) and makes it the current
// preset. An existing file of that name is replaced only when it is `warned` (the card said so);
// one that appeared while the card was open is left alone and refused.
juce::String saveAsNew (Session& session, const juce::String& text, const juce::String& warned);

// "Rename": moves the current user preset's file to the cleaned name and points every reference at
// it. Refuses a name another file holds, also one that appears at the moment of the move. When the
// file has gone missing, the preset's stored values (its baseline) are written under the new name.
juce::String rename (Session& session, const juce::String& text);

// "Delete": moves the current user preset's file into the Trash and makes every reference to it
// name no preset; the parameters stay as they are. A file that can't be trashed is kept.
juce::String remove (Session& session);
} // namespace ka::presetActions
