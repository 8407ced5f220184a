#pragma once

namespace txdsp::voicing
{
// Makeup of the folded band (dB) by "amount" in steps of 10 %, per fold mode. Entry 0 is not
// interpolated from: between 0 % and 10 % the makeup starts from the zeroAmount values.
inline constexpr float distortionMakeupUni[11] = { 0.0f, 24.7f, 19.0f, 12.8f, 7.5f, 4.9f, 2.2f, 0.7f, 0.0f, 0.4f, 0.5f };
inline constexpr float distortionMakeupBip[11] = { 0.0f, 23.6f, 15.5f, 9.0f, 6.1f, 3.4f, 2.0f, 0.7f, 0.0f, -0.1f, -0.4f };
inline constexpr float zeroAmountMakeupUni = 30.041443f;
inline constexpr float zeroAmountMakeupBip = 32.141441f;

// Part of the Squash level (dB) that the folded band keeps, by "squash" in steps of 25 %.
inline constexpr float squashKeptMakeupDb[5] = { 0.0f, 2.8f, 11.3f, 21.6f, 32.5f };

// Level drift (dB) that Squash causes below 80 % "amount": row 0 at 50 % "squash" (scaled down
// toward 0 %), row 1 at 100 %; column j for "amount" = 10 j %.
inline constexpr float squashDriftUni[2][9] = { { 0.0f, -1.9f, -3.6f, -2.5f, -0.1f, 0.0f, 1.1f, 1.3f, 0.0f },
                                                { 0.0f, -2.5f, -4.0f, -1.9f, 0.6f, 1.2f, 2.3f, 2.1f, 0.0f } };
inline constexpr float squashDriftBip[2][9] = { { 0.0f, -1.4f, -0.9f, 2.5f, 3.0f, 3.7f, 2.5f, 1.4f, 0.0f },
                                                { 0.0f, -1.5f, 0.3f, 4.1f, 4.7f, 4.7f, 3.1f, 1.7f, 0.0f } };

// Output factor of the folded band per fold mode; Bipolar's is negative because its map inverts.
inline constexpr float unipolarOutputFactor = 0.13902406f;
inline constexpr float bipolarOutputFactor = -0.10916666f;
inline float outputFactor (bool bipolar) noexcept { return bipolar ? bipolarOutputFactor : unipolarOutputFactor; }

// Up to this "amount" the fold count stays at 9 and the folder is fed partly with the dry signal.
inline constexpr float fullBlendAmount = 0.8f;

// Fixed drive ahead of the folder: +6.02 dB, i.e. 10^(6.02/20) in float.
inline constexpr float driveOffsetDb = 6.02f;
inline constexpr float driveOffsetGain = 1.9998618f;

// Fold-input blend target for "amount" (percent): amount / 80 %, at most 1; 1 when not a number.
float foldBlendTarget (float amountPercent) noexcept;

// Fold count for "amount" (percent): 9 up to 80 %, then rising linearly to 15 at 100 %.
float foldCount (float amountPercent) noexcept;

// Linear drive gain for "drive" (dB), including the fixed +6.02 dB.
float driveGain (float driveDb) noexcept;

// Input limit of the fold maps for the current drive gain: the gain relative to +6.02 dB, at
// least 1.
float foldLimit (float currentDriveGain) noexcept;

// Distortion makeup (dB) for "amount" (percent), interpolated in the mode's table.
float distortionMakeupDb (float amountPercent, bool bipolar) noexcept;

// Kept Squash makeup (dB) for "squash" (percent), interpolated in squashKeptMakeupDb.
float keptMakeupDb (float squashPercent) noexcept;

// Squash drift correction (dB) for "amount" and "squash" (percent); 0 from 80 % "amount" up
// and without Squash.
float squashDriftDb (float amountPercent, float squashPercent, bool bipolar) noexcept;

// Linear makeup gain of the folded band. Below 80 % "amount", where the folder is partly fed with
// the dry-minus-low signal, the level that Squash and "drive" add is taken back in proportion
// to 1 - blend.
float foldMakeupGain (float amountPercent, float squashPercent, float driveDb, bool bipolar) noexcept;

// Tone low-pass frequency: "tone" (Hz), at most 0.45 times the sample rate.
float toneFrequency (float toneHz, double sampleRate) noexcept;
} // namespace txdsp::voicing
