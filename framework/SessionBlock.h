#pragma once

#include "Session.h"

// The session block: the part of a session that travels inside the host state as one child of the
// state tree. It holds what the parameter tree does not: which slot is active, the other slot's
// values, and each slot's preset reference and baseline (plain values). Undo histories are not
// saved.
namespace ka
{
extern const juce::Identifier sessionBlockType; // "KelvaneSession"

// Builds the block under the session's lock.
juce::ValueTree writeSessionBlock (Session& session);

// Restores both slots from a block under the session's lock; an invalid block (none in the state)
// resets the slots and takes factory preset `program` as the active slot's preset. Either way
// the histories are emptied and the revision goes up by one. The parameters are not touched.
void readSessionBlock (Session& session, const juce::ValueTree& block, int program);

// The legal file name within the presets folder that a block's "file" text stands for, or an
// empty text when it stands for none: a name the preset list would show, never "." or "..",
// never a folder, never anything outside the presets folder.
juce::String presetFileNameFromBlock (const Session& session, const juce::String& text);
} // namespace ka
