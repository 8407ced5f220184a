#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Small signal helpers for the splitter and oversampler tests.
namespace signaltools
{
inline constexpr double pi = 3.141592653589793;

inline std::vector<float> sine (double frequency, double sampleRate, size_t length, double amplitude = 0.5)
{
    std::vector<float> x (length);
    for (size_t t = 0; t < length; ++t)
        x[t] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) t / sampleRate));
    return x;
}

// Deterministic white noise in [-amplitude, amplitude].
inline std::vector<float> noise (size_t length, uint32_t seed = 12345u, float amplitude = 0.5f)
{
    std::vector<float> x (length);
    uint32_t s = seed;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = amplitude * ((float) (s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

struct SineFit
{
    double amplitude;
    double delaySamples; // phase delay, 0 .. one period
};

// Amplitude and phase delay of the sine at frequency in y[start .. start + length), relative
// to a sine of phase 0 at t = 0; length should be whole periods.
inline SineFit fitSine (const std::vector<float>& y, double frequency, double sampleRate, size_t start, size_t length)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    double s = 0.0, c = 0.0;
    for (size_t t = start; t < start + length; ++t)
    {
        s += y[t] * std::sin (w * (double) t);
        c += y[t] * std::cos (w * (double) t);
    }
    // y = A sin (w (t - D)) = A (sin wt cos wD - cos wt sin wD)
    const double amplitude = 2.0 * std::sqrt (s * s + c * c) / (double) length;
    double phase = std::atan2 (-c, s);
    if (phase < 0.0)
        phase += 2.0 * pi;
    return { amplitude, phase / w };
}

// Gain in dB of a sine through a per-sample processor, measured after a settling time.
template <typename Process>
double gainDb (Process&& process, double frequency, double sampleRate, size_t settle, size_t length)
{
    const auto x = sine (frequency, sampleRate, settle + length, 1.0);
    std::vector<float> y (x.size());
    for (size_t t = 0; t < x.size(); ++t)
        y[t] = process (x[t]);
    double sx = 0.0, sy = 0.0;
    for (size_t t = settle; t < x.size(); ++t)
    {
        sx += (double) x[t] * x[t];
        sy += (double) y[t] * y[t];
    }
    return 10.0 * std::log10 (sy / sx);
}
} // namespace signaltools
