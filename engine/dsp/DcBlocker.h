#pragma once

#include <cmath>

namespace txdsp
{
// First-order DC blocker: a zero at DC and a pole at R, about -3 dB at 10 Hz, unity gain at
// high frequencies. A non-finite input sample is taken as silence so it cannot stay in the state.
struct DcBlocker
{
    static constexpr double cornerHz = 10.0;

    // Sets R for the sample rate and zeroes the state.
    void prepare (double sampleRate) noexcept
    {
        R = (float) (1.0 - 2.0 * 3.141592653589793 * cornerHz / sampleRate);
        reset();
    }

    void reset() noexcept { x1 = y1 = 0.0f; }

    inline float process (float x) noexcept
    {
        if (! std::isfinite (x))
            x = 0.0f;
        const float y = R * y1 + (x - x1);
        x1 = x;
        y1 = y;
        return y;
    }

    float R = 1.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};
} // namespace txdsp
