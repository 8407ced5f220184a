#pragma once

#include <vector>

// The two factory programs the host lists: index 0 "Full Reset", index 1 "Original". Their value
// lists also fill the session's two factory presets, so both roads apply the same values.
struct PresetValue
{
    const char* id;   // parameter ID (ParamIds)
    float value;      // plain value in the parameter's unit; a choice index for choices
};

// The list of program 1 when program is 1, otherwise the list of program 0.
const std::vector<PresetValue>& presetValues (int program);
