#pragma once

#include <cmath>

namespace txdsp
{
// tanh (t) for t >= 0 (or not a number), within about a float rounding of std::tanh at a fraction
// of its cost: below 0.625 an odd minimax polynomial, where 1 - 2 / (e^2t + 1) would lose its
// digits to cancellation; from there on that formula, which reaches 1 once e^2t is beyond the
// float range.
inline float tanhNonNegative (float t) noexcept
{
    if (t < 0.625f)
    {
        const float z = t * t;
        const float p = (((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z
                      - 3.33332819422e-1f;
        return t + t * z * p;
    }
    return 1.0f - 2.0f / (std::exp (2.0f * t) + 1.0f);
}

// Odd-symmetric tanh knees: linear up to the knee, then a tanh whose slope at the knee is 1, so
// the curve is smooth there, rises monotonically and approaches 1 without reaching it.
inline float tanhKnee (float x, float knee, float headroom) noexcept
{
    const float a = std::abs (x);
    if (a <= knee)
        return x;
    return std::copysign (knee + headroom * tanhNonNegative ((a - knee) / headroom), x);
}

// Gentle saturation of the folded band: linear up to 0.6.
inline float saturate (float x) noexcept
{
    constexpr float knee = 0.6f;
    constexpr float headroom = 1.0f - knee; // 0.39999998
    return tanhKnee (x, knee, headroom);
}

// Output soft clipper: linear up to 0.891 (about -1 dBFS).
inline float softClip (float x) noexcept
{
    constexpr float knee = 0.891f;
    constexpr float headroom = 1.0f - knee; // 0.10900003
    return tanhKnee (x, knee, headroom);
}
} // namespace txdsp
