#pragma once

#include <cmath>

namespace txdsp
{
// One second-order IIR section in transposed direct form II, coefficients and state in double
// (a0 normalised to 1). The designs below are the RBJ low and high pass with the section's
// quality given as 2Q, the divisor of sin w0. Changing the coefficients keeps the state, so a
// filter can glide while it runs. A non-finite input sample is taken as silence, so one bad
// sample cannot leave the state at NaN or infinity for good.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    inline double process (double x) noexcept
    {
        if (! std::isfinite (x))
            x = 0.0;
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    inline float process (float x) noexcept { return (float) process ((double) x); }

    void clear() noexcept { z1 = z2 = 0.0; }

    // Low pass with its corner at frequency (Hz); twoQ is 2Q, e.g. sqrt 2 for Q = 1/sqrt 2.
    void setLowPass (double frequency, double sampleRate, double twoQ) noexcept
    {
        const double w0 = 2.0 * pi * frequency / sampleRate;
        const double cosW0 = std::cos (w0);
        const double alpha = std::sin (w0) / twoQ;
        const double norm = 1.0 + alpha;
        b0 = b2 = (1.0 - cosW0) / 2.0 / norm;
        b1 = (1.0 - cosW0) / norm;
        a1 = -2.0 * cosW0 / norm;
        a2 = (1.0 - alpha) / norm;
    }

    // High pass with its corner at frequency (Hz); twoQ as for setLowPass.
    void setHighPass (double frequency, double sampleRate, double twoQ) noexcept
    {
        const double w0 = 2.0 * pi * frequency / sampleRate;
        const double cosW0 = std::cos (w0);
        const double alpha = std::sin (w0) / twoQ;
        const double norm = 1.0 + alpha;
        b0 = b2 = (1.0 + cosW0) / 2.0 / norm;
        b1 = -(1.0 + cosW0) / norm;
        a1 = -2.0 * cosW0 / norm;
        a2 = (1.0 - alpha) / norm;
    }

    static constexpr double pi = 3.141592653589793;
};

// 2Q of a second-order Butterworth section (Q = 1/sqrt 2): the tone low-pass.
inline constexpr double butterworthTwoQ = 1.414213562373095;
} // namespace txdsp
