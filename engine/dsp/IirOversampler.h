#pragma once

#include "FractionalDelay.h"
#include "IirHalfbandStage.h"
#include "OversamplerDesign.h"

#include <algorithm>
#include <array>
#include <vector>

namespace txdsp
{
// 16x low-latency oversampler: the four polyphase-IIR half-band stages of
// juce::dsp::Oversampling (minimum phase, small delay), computed as JUCE computes them but with
// both channels and both branches of a stage in one SIMD register (IirHalfbandStage), then a
// Thiran fractional delay so that the round trip's low-frequency delay is `latency()` samples, a
// whole number (6 with these designs, at every sample rate). The output is JUCE's with integer
// latency off, followed by that delay. A non-finite input sample is taken as silence, since it
// would stay in the recursive filters' state for good. Same interface as Oversampler. Up to two
// channels (a mono chunk runs with a silent second one); everything is sized in prepare, and
// processing allocates nothing.
class IirOversampler
{
public:
    static constexpr int numStages = oversamplingStages;
    static constexpr int factor = 16;
    static constexpr int maxChannels = 2;

    // Designs the four stages and sizes every buffer for chunks of up to maxBlock samples (at
    // least 1).
    bool prepare (int maxBlock);
    bool isPrepared() const noexcept { return maxBlockSize > 0; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    void clear() noexcept;

    // As Oversampler::processUp / processDown.
    void processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept;
    void processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept;

    template <typename Fn>
    void process (float* const* channels, int numChannels, size_t numSamples, Fn&& fn) noexcept
    {
        if (isPrepared())
            processOversampled (*this, channels, numChannels, numSamples, fn);
    }

    // Latency of the stages in input samples (L, JUCE's own figure for them), the fractional
    // delay added (d) and the whole-number latency, the nearest integer to L + d.
    double getStageLatency() const noexcept { return stageLatency; }
    float getFractionalDelay() const noexcept { return fraction.getDelay(); }
    int getLatency() const noexcept { return latency; }

    static constexpr const StageDesign (&designs)[numStages] = oversamplingDesigns;

private:
    std::array<IirHalfbandStage, numStages> stages;
    std::array<std::array<std::vector<float>, maxChannels>, numStages> buffers; // each stage's 2x output
    std::array<std::vector<float>, maxChannels> finiteInput; // the chunk's input, made finite
    std::vector<float> spareOutput; // the silent second channel's output of a mono chunk
    FractionalDelay fraction;
    double stageLatency = 0.0;
    int latency = 0;
    int maxBlockSize = 0;
};
} // namespace txdsp
