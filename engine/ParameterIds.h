#pragma once

// The one vocabulary of parameter IDs, shared by the processor, the session, the presets, the
// editor and the panel.
namespace ParamIds
{
inline constexpr const char* amount = "amount";
inline constexpr const char* drive  = "drive";
inline constexpr const char* squash = "squash";
inline constexpr const char* split  = "split";
inline constexpr const char* mode   = "mode";
inline constexpr const char* sub    = "sub";
inline constexpr const char* toneOn = "toneon";
inline constexpr const char* tone   = "tone";
inline constexpr const char* mix    = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* safety = "safety";
inline constexpr const char* phase  = "phase";
inline constexpr const char* bypass = "bypass";

// Host parameter order.
inline constexpr const char* all[] = { amount, drive, squash, split, mode, sub, toneOn,
                                       tone, mix, output, safety, phase, bypass };
inline constexpr int count = 13;
} // namespace ParamIds
