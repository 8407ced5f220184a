#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace txdsp
{
// Linear parameter ramp: a new target is reached in rampLength samples along a straight line
// from the current value, and held exactly from then on. Setting the target it already has
// (equal up to float rounding) does not restart the ramp.
struct Ramp
{
    static constexpr double rampSeconds = 0.02;

    // Sets the ramp length for the sample rate and settles on the current target.
    void prepare (double sampleRate) noexcept
    {
        // A rate that is not a positive number gives no ramp rather than an undefined length.
        const double samples = std::floor (rampSeconds * sampleRate);
        rampLength = samples > 0.0 && samples < 1.0e9 ? (int) samples : 0;
        current = target;
        countdown = 0;
    }

    inline float next() noexcept
    {
        if (countdown <= 0)
            return target;
        if (--countdown == 0)
            current = target;
        else
            current += step;
        return current;
    }

    void setTarget (float v) noexcept
    {
        if (sameValue (v, target))
            return;
        if (rampLength <= 0)
        {
            current = target = v;
            countdown = 0;
            return;
        }
        target = v;
        countdown = rampLength;
        step = (v - current) / (float) rampLength;
    }

    void jump (float v) noexcept
    {
        current = target = v;
        countdown = 0;
    }

    // Equal up to float rounding; exactly equal when either is not finite.
    static bool sameValue (float a, float b) noexcept
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;
        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int rampLength = 0;
};
} // namespace txdsp
