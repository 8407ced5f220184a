#pragma once

#include "FractionalDelay.h"
#include "OversamplerDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace txdsp
{
// 16x low-latency oversampler: juce::dsp::Oversampling with four polyphase-IIR half-band stages
// (minimum phase, small delay), then a Thiran fractional delay so that the round trip's
// low-frequency delay is `latency()` samples, a whole number (6 with these designs, at every
// sample rate). The fractional delay is applied here per channel rather than by JUCE's own
// integer-latency option, whose delay line insists on always getting both channels, so a mono
// chunk is handled like a stereo one. A non-finite input sample is taken as silence, since it
// would stay in the recursive filters' state for good. Same interface as Oversampler. Up to two
// channels; everything is sized in prepare, and processing allocates nothing.
class IirOversampler
{
public:
    static constexpr int numStages = oversamplingStages;
    static constexpr int factor = 16;
    static constexpr int maxChannels = 2;

    // Builds a new JUCE oversampler with the four stages for chunks of up to maxBlock samples
    // (at least 1).
    bool prepare (int maxBlock);
    bool isPrepared() const noexcept { return oversampling != nullptr; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    void clear() noexcept;

    // As Oversampler::processUp / processDown. inOut16x is the 16x signal that processUp
    // pointed at; JUCE downsamples it from its own buffers.
    void processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept;
    void processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept;

    template <typename Fn>
    void process (float* const* channels, int numChannels, size_t numSamples, Fn&& fn) noexcept
    {
        if (isPrepared())
            processOversampled (*this, channels, numChannels, numSamples, fn);
    }

    // Latency of the JUCE stages in input samples (L), the fractional delay added (d) and the
    // whole-number latency, the nearest integer to L + d.
    double getStageLatency() const noexcept { return stageLatency; }
    float getFractionalDelay() const noexcept { return fraction.getDelay(); }
    int getLatency() const noexcept { return latency; }

    static constexpr const StageDesign (&designs)[numStages] = oversamplingDesigns;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    std::array<std::vector<float>, maxChannels> finiteInput; // the chunk's input, made finite
    FractionalDelay fraction;
    double stageLatency = 0.0;
    int latency = 0;
    int maxBlockSize = 0;
};
} // namespace txdsp
