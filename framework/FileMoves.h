#pragma once

#include <juce_core/juce_core.h>

// Moving and creating preset files without ever replacing another file. JUCE's moveFileTo deletes
// an existing target first, and its moveToTrash on Linux fails whenever the Trash's "files" folder
// is missing and writes no info file, so neither is used for a user's presets.
namespace ka
{
/** Creates `file` empty, failing when anything already exists at its path (O_EXCL): the name is
    then reserved for the caller, who writes it or deletes it again. */
bool createNewFile (const juce::File& file);

/** Moves a file to `target` on the same volume; fails, touching neither, when anything exists at
    `target` at the moment of the move (also when it appeared after the caller's check). A change of
    letter case only ("bass" to "Bass") is a real move where the file system tells them apart. */
bool moveWithoutReplacing (const juce::File& file, const juce::File& target);

/** The user's freedesktop Trash: $XDG_DATA_HOME/Trash when that is an absolute path, else
    ~/.local/share/Trash. */
juce::File trashFolder();

/** Moves a file into the freedesktop Trash as the desktop's own file managers do: "files" and
    "info" created when missing, an info file holding the original path and the deletion date, and
    a unique name when the Trash already holds one of the same name. On failure the file stays
    where it was and nothing is left behind in the Trash. */
bool moveToTrash (const juce::File& file);
} // namespace ka
