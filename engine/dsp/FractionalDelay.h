#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace txdsp
{
// Lengthens an oversampler's fractional latency L to a whole number of samples with a
// first-order Thiran allpass (flat magnitude): the added delay is d = floor (L) - L + 1, none
// when L is already whole, and a whole sample more when d would be below 0.618, the shortest
// delay the Thiran interpolator handles well. Its group delay at low frequencies is d, so the
// total L + d is an integer. Computes what juce::dsp::DelayLine with Thiran interpolation computes
// for such a delay (below 2 samples, so no whole-sample part remains), inline:
// y[n] = x[n - 1] + a (x[n] - y[n - 1]) with a = (1 - d) / (1 + d).
class FractionalDelay
{
public:
    static constexpr int maxChannels = 2;

    // Sets the delay for latency L and zeroes the state.
    void prepare (double latency) noexcept
    {
        delay = delayFor (latency);
        // As JUCE splits a delay into a whole and a fractional part for its Thiran allpass.
        const float whole = std::floor (delay);
        float fraction = delay - whole;
        if (fraction < 0.618f && whole >= 1.0f)
            fraction += 1.0f;
        alpha = (1.0f - fraction) / (1.0f + fraction);
        clear();
    }

    void clear() noexcept
    {
        lastInput.fill (0.0f);
        lastOutput.fill (0.0f);
    }

    float getDelay() const noexcept { return delay; }

    // Delays the first min (numChannels, 2) channels in place; nothing to do when d is 0.
    void process (float* const* channels, int numChannels, size_t numSamples) noexcept
    {
        if (delay <= 0.0f)
            return;
        const int n = std::min (numChannels, maxChannels);
        for (int c = 0; c < n; ++c)
        {
            float* x = channels[c];
            float x1 = lastInput[(size_t) c], y1 = lastOutput[(size_t) c];
            for (size_t i = 0; i < numSamples; ++i)
            {
                const float in = x[i];
                y1 = x1 + alpha * (in - y1);
                x1 = in;
                x[i] = y1;
            }
            lastInput[(size_t) c] = x1;
            lastOutput[(size_t) c] = y1;
        }
    }

    // The fractional delay that makes latency whole, by the rule above (computed in float).
    static float delayFor (double latency) noexcept
    {
        const auto l = (float) latency;
        float d = 1.0f - (l - std::floor (l));
        if (std::abs (d - 1.0f) <= 1.0e-6f)
            d = 0.0f;
        else if (d < 0.618f)
            d += 1.0f;
        return d;
    }

private:
    float delay = 0.0f;
    float alpha = 1.0f;
    std::array<float, maxChannels> lastInput {}, lastOutput {};
};
} // namespace txdsp
