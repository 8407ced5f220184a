/*
 * Turns control settings into gains, blend amounts and filter limits, using piecewise-linear
 * tables and no stored state. foldMakeupGain joins the parts: it sums the table makeup and Squash
 * drift in dB, subtracts a share set by foldBlendTarget, and converts to linear gain last. Clamps
 * ahead of the table lookups keep the indices in range.
 */
#include "Voicing.h"

#include <algorithm>
#include <cmath>

namespace txdsp::voicing
{
namespace
{
// Subtracting the same float 0.8 here as in foldCount makes 100 % amount give exactly 15 folds.
constexpr float blendRange = 1.0f - fullBlendAmount; // 0.19999999 in float

inline float fromDb (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

float foldBlendTarget (float amountPercent) noexcept
{
    const float a = amountPercent / 100.0f;
    const float u = a / fullBlendAmount;
    return u < 1.0f ? u : 1.0f; // NaN gives 1
}

float foldCount (float amountPercent) noexcept
{
    const float a = amountPercent / 100.0f;
    return a > fullBlendAmount ? 9.0f + 6.0f * (a - fullBlendAmount) / blendRange : 9.0f;
}

float driveGain (float driveDb) noexcept
{
    return fromDb (driveOffsetDb + driveDb);
}

float foldLimit (float currentDriveGain) noexcept
{
    const float relative = currentDriveGain / driveOffsetGain;
    return relative > 1.0f ? relative : 1.0f; // NaN gives 1
}

float distortionMakeupDb (float amountPercent, bool bipolar) noexcept
{
    const float* table = bipolar ? distortionMakeupBip : distortionMakeupUni;
    const float a = amountPercent / 100.0f;

    // Negative and NaN amounts take the first entry; the conversion to int stays defined.
    const float c = a > 0.0f ? std::min (1.0f, a) * 10.0f : 0.0f;
    // At 100 %, c is 10 and i stops at 9, so i + 1 stays inside the table and the fraction of 1
    // lands on entry 10. Unipolar at 5 %: 30.04 + 0.5 x (24.7 - 30.04) = 27.37 dB.
    const int whole = (int) c;
    const int i = std::min (whole, 9);
    const float base = whole == 0 ? (bipolar ? zeroAmountMakeupBip : zeroAmountMakeupUni) : table[i];
    return base + (c - (float) i) * (table[i + 1] - base);
}

float keptMakeupDb (float squashPercent) noexcept
{
    const float q = squashPercent > 0.0f ? std::min (squashPercent, 100.0f) / 25.0f : 0.0f;
    const int j = std::min ((int) q, 3);
    const auto* k = squashKeptMakeupDb;
    return k[j] + (q - (float) j) * (k[j + 1] - k[j]);
}

float squashDriftDb (float amountPercent, float squashPercent, bool bipolar) noexcept
{
    const float a = amountPercent / 100.0f;
    // The negated test also sends a NaN in either setting to 0.
    if (! (a < fullBlendAmount && squashPercent > 0.0f))
        return 0.0f;

    const auto& table = bipolar ? squashDriftBip : squashDriftUni;
    const float l = std::min (squashPercent, 100.0f);
    const float a10 = 10.0f * std::max (a, 0.0f);
    const int t = std::min ((int) a10, 7);
    const float f = a10 - (float) t;

    // Unipolar, 25 % amount, 75 % squash: d0 = -3.05, d1 = -2.95, result -3.0 dB.
    const float d0 = table[0][t] + f * (table[0][t + 1] - table[0][t]);
    if (l <= 50.0f)
        return l * d0 / 50.0f;
    const float d1 = table[1][t] + f * (table[1][t + 1] - table[1][t]);
    return d0 + (l - 50.0f) * (d1 - d0) / 50.0f;
}

float foldMakeupGain (float amountPercent, float squashPercent, float driveDb, bool bipolar) noexcept
{
    const float mk = distortionMakeupDb (amountPercent, bipolar);
    const float r = squashDriftDb (amountPercent, squashPercent, bipolar);
    const float kept = keptMakeupDb (squashPercent);
    const float w = foldBlendTarget (amountPercent);
    // From 80 % amount up, w is 1 and the subtracted term vanishes. Unipolar at 0 % amount, 50 %
    // squash, 10 dB drive: 30.04 - (25 + 10 - 11.3) = 6.34 dB.
    return fromDb (mk + r - (1.0f - w) * (squashPercent / 2.0f + driveDb - kept));
}

float toneFrequency (float toneHz, double sampleRate) noexcept
{
    const float highest = 0.45f * (float) sampleRate;
    return toneHz < highest ? toneHz : highest; // NaN gives the highest
}
} // namespace txdsp::voicing
