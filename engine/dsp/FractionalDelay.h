#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace txdsp
{
// Lengthens an oversampler's fractional latency L to a whole number of samples with a
// first-order Thiran allpass (flat magnitude): the added delay is d = floor (L) - L + 1, none
// when L is already whole, and a whole sample more when d would be below 0.618, the shortest
// delay the Thiran interpolator handles well. Its group delay at low frequencies is d, so the
// total L + d is an integer.
class FractionalDelay
{
public:
    static constexpr int maxChannels = 2;

    // Sets the delay for latency L and zeroes the state.
    void prepare (double latency)
    {
        delay = delayFor (latency);
        line.prepare ({ 48000.0, 1u, (juce::uint32) maxChannels });
        line.setDelay (delay);
        line.reset();
    }

    void clear() noexcept { line.reset(); }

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
            for (size_t i = 0; i < numSamples; ++i)
            {
                line.pushSample (c, x[i]);
                x[i] = line.popSample (c);
            }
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
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> line { 4 };
    float delay = 0.0f;
};
} // namespace txdsp
