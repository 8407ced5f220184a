#pragma once

#include <algorithm>
#include <cmath>

namespace txdsp
{
// The crossover's frequency range: both splitters are designed for 50 .. 200 Hz, and the
// linear-phase bank holds its kernels at 1/6-octave steps across exactly that range.
inline constexpr double splitMinHz = 50.0;
inline constexpr double splitMaxHz = 200.0;
inline constexpr double splitDefaultHz = 100.0;

// Highest position of the linear-phase bank (13 kernel pairs, positions 0 .. 12).
inline constexpr float splitBankTop = 12.0f;

// A split frequency that is safe to design filters for: clamped to the crossover's range, a
// non-finite value taken as the default. Every frequency that reaches a coefficient design or a
// bank index passes through here, because a NaN or an infinity would otherwise turn into an
// undefined float-to-int conversion or a filter with non-finite coefficients.
inline double safeSplitHz (double hz) noexcept
{
    if (! std::isfinite (hz))
        return splitDefaultHz;
    return std::clamp (hz, splitMinHz, splitMaxHz);
}

// Bank position of a split frequency: 6 log2 (f / 100) + 6, so 50 Hz is 0, 100 Hz is 6 and
// 200 Hz is 12.
inline float splitBankPosition (double hz) noexcept
{
    const auto position = (float) (6.0 * std::log2 (safeSplitHz (hz) / 100.0) + 6.0);
    return std::clamp (position, 0.0f, splitBankTop);
}

// A bank position made safe for indexing: clamped to 0 .. 12, a non-finite value taken as the
// default frequency's position.
inline float safeBankPosition (float position) noexcept
{
    if (! std::isfinite (position))
        return 6.0f;
    return std::clamp (position, 0.0f, splitBankTop);
}

// Natural logarithm of a split frequency, the Butterworth splitter's glide coordinate.
inline double splitLogFrequency (double hz) noexcept { return std::log (safeSplitHz (hz)); }
} // namespace txdsp
