#pragma once

#include <cmath>

namespace txdsp::testing
{
// Steady-state gain (dB) of a per-sample process at one frequency: a sine of amplitude 0.5 runs
// through it until the transient has died away, then the output's component at that frequency
// is measured by correlation over a whole number of cycles.
template <typename Process>
double sineGainDb (Process&& process, double frequency, double sampleRate, double settleSeconds = 1.0)
{
    const double w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    const double amplitude = 0.5;
    const long settle = (long) (settleSeconds * sampleRate);
    const double cycles = std::ceil (std::fmax (20.0, 0.5 * frequency));
    const long window = (long) std::llround (cycles * sampleRate / frequency);

    long n = 0;
    for (; n < settle; ++n)
        process ((float) (amplitude * std::sin (w * (double) n)));

    double re = 0.0, im = 0.0;
    for (long k = 0; k < window; ++k, ++n)
    {
        const double out = process ((float) (amplitude * std::sin (w * (double) n)));
        re += out * std::sin (w * (double) n);
        im += out * std::cos (w * (double) n);
    }
    const double measured = 2.0 * std::sqrt (re * re + im * im) / (double) window;
    return 20.0 * std::log10 (measured / amplitude);
}
} // namespace txdsp::testing
