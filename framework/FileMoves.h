#pragma once

#include <juce_core/juce_core.h>

// Moving, creating and writing the user's files (presets, settings) without ever replacing another
// file. JUCE's moveFileTo deletes an existing target first, its moveToTrash on Linux fails whenever
// the Trash's "files" folder is missing and writes no info file, and its XmlElement::writeTo renames
// its temporary file over a symbolic link, so none of them is used on these files directly.
namespace ka
{
/** Creates `file` empty, failing when anything already exists at its path (O_EXCL): the name is
    then reserved for the caller, who writes it or deletes it again. */
bool createNewFile (const juce::File& file);

/** Moves a file to `target` on the same volume; fails, touching neither, when anything exists at
    `target` at the moment of the move (also when it appeared after the caller's check). A change of
    letter case only ("bass" to "Bass") is a real move where the file system tells them apart. */
bool moveWithoutReplacing (const juce::File& file, const juce::File& target);

/** Writes `xml` to `file` as one step: into a temporary file beside it, then renamed over it, so a
    failed write leaves the old file whole. When `file` is a symbolic link, the file at the end of
    its chain of links is written instead, beside that file, and the links stay links (a preset or
    settings file kept in another folder is updated there). Only a regular file, or nothing, is
    replaced: a folder, pipe or device at the end fails with `cantWrite`, as does a failed write. A
    link to a missing file or a loop of links fails with a message of its own and writes nothing. */
juce::Result writeXmlFile (const juce::XmlElement& xml, const juce::File& file, const juce::Result& cantWrite);

/** The user's freedesktop Trash: $XDG_DATA_HOME/Trash when that is an absolute path, else
    ~/.local/share/Trash. */
juce::File trashFolder();

/** Moves a file into the freedesktop Trash as the desktop's own file managers do: "files" and
    "info" created when missing, an info file holding the original path and the deletion date, and
    a unique name when the Trash already holds one of the same name. A file on another volume than
    the user's Trash goes to the Trash of its own volume, in the volume's top folder (".Trash/$uid"
    or ".Trash-$uid"), its info file holding the path from that folder. On failure the file stays
    where it was and nothing is left behind in the Trash. */
bool moveToTrash (const juce::File& file);
} // namespace ka
