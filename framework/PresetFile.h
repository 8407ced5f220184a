#pragma once

#include "Session.h"

namespace ka
{
// Root tag and extension of a user preset file.
extern const juce::Identifier presetTag;   // "KelvaneAudioPreset"
extern const juce::String presetExtension; // ".kapreset"

// A preset file is well under a kilobyte; a larger file is not one and is not parsed.
constexpr juce::int64 maxPresetFileBytes = 64 * 1024;

// Longest preset name in UTF-8 bytes. JUCE writes a preset through a temporary file beside it,
// named <name>_temp<8 hex digits>.kapreset, and both names must fit the common 255-byte limit of
// a file name.
constexpr int maxPresetNameBytes = 255 - 5 - 8 - 9 - 3;

// A plain value read from a file or a session block, as a normalised value: a value that is not a
// finite number gives false (the caller treats it as missing); a finite one is clamped into the
// parameter's range before conversion, since the logarithmic ranges take the logarithm of it, and
// the result is clamped to 0..1 again.
bool normalisedFromPlain (const juce::RangedAudioParameter& param, double plain, float& normalised);

// The plain value of a parameter as files and blocks store it; the default when the parameter
// holds a non-finite value.
double plainValueOf (const juce::RangedAudioParameter& param, float normalised);

// True for a file name that the preset list shows: ends with the preset extension (matched as the
// file system matches names) and has a non-empty name before it.
bool isPresetFileName (const juce::String& fileName);

// The file branch of Session::presetValuesFor: the values of `file` over `values`, which holds
// the defaults of the preset parameters. False (values untouched) for a missing, unreadable,
// oversized, unsafe or foreign file.
bool readPresetFile (const Session& session, const juce::File& file, Session::Values& values);
} // namespace ka
