#pragma once

#include <cmath>

namespace txdsp
{
// Odd-symmetric tanh knees: linear up to the knee, then a tanh whose slope at the knee is 1, so
// the curve is smooth there, rises monotonically and approaches 1 without reaching it.
inline float tanhKnee (float x, float knee, float headroom) noexcept
{
    const float a = std::abs (x);
    if (a <= knee)
        return x;
    return std::copysign (knee + headroom * std::tanh ((a - knee) / headroom), x);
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
