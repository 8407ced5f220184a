#pragma once

#include "FractionalDelay.h"
#include "OversamplerDesign.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace txdsp
{
// One 2x stage of the linear-phase oversampler: a half-band FIR for the way up and one for the
// way down, each in polyphase form. A half-band filter's odd phase has a single non-zero tap
// (the centre), so only the even phase is a convolution, and its symmetric taps are paired
// before multiplying.
struct HalfbandStage
{
    struct Filter
    {
        std::vector<float> coefficients; // all N taps, N odd, centre at N / 2
        std::vector<float> branch;       // branch[i] = coefficients[2i], i < branchLength
        int64_t evenLength = 0;          // (N + 1) / 2
        int64_t branchLength = 0;        // ((N / 2) + 1) / 2
        int64_t centreOffset = 0;        // ((N / 2) + 1) / 2
        float centre = 0.0f;             // coefficients[N / 2]

        void prepare (std::vector<float> newCoefficients);
        int64_t size() const noexcept { return (int64_t) coefficients.size(); }
    };

    Filter up, down;
    int64_t oddDelay = 0; // (N_down / 4) + 1
    int64_t maxInput = 0; // largest input of the up filter, in samples
    bool wide = false;    // the processor runs the filters' AVX2 form
    std::array<std::vector<float>, 2> upHistory, downEvenHistory, downOddHistory;

    // Designs both filters with JUCE's half-band equiripple method and sizes the histories for
    // up to maxInputSamples input samples per call.
    void prepare (float upWidth, float upAttenuationDb, float downWidth, float downAttenuationDb,
                  int64_t maxInputSamples);
    void clear() noexcept;

    // n input samples -> 2n output samples.
    void processUp (int channel, const float* in, float* out, int64_t n) noexcept;
    // 2n input samples -> n output samples.
    void processDown (int channel, const float* in, float* out, int64_t n) noexcept;

    // Delay of up and down together, in samples of the stage's higher rate.
    double latency() const noexcept { return (double) (up.size() + down.size() - 2) / 2.0; }
};

// 16x linear-phase oversampler: four FIR half-band stages up, the caller's processing at 16x,
// four stages down, then a Thiran fractional delay so that the whole round trip is a delay by
// `latency()` samples, a whole number (67 with these designs, at every sample rate). Up to two
// channels; everything is sized in prepare, and processing allocates nothing.
class Oversampler
{
public:
    static constexpr int numStages = oversamplingStages;
    static constexpr int factor = 16;
    static constexpr int maxChannels = 2;

    // Designs the stages and sizes every buffer for chunks of up to maxBlock samples (at least 1).
    bool prepare (int maxBlock);
    bool isPrepared() const noexcept { return maxBlockSize > 0; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    // Zeroes the filter histories and the fractional delay.
    void clear() noexcept;

    // Upsamples numSamples (at most the prepared block) of min (numChannels, 2) channels;
    // output[c] is pointed at the channel's 16 x numSamples samples, which the caller may change
    // in place before processDown.
    void processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept;

    // Downsamples the 16x signal that processUp pointed at (inOut16x) back to numSamples into
    // output, including the fractional delay.
    void processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept;

    // Up, fn on every oversampled sample, down, in place on channels; any length, in chunks of
    // the prepared block size.
    template <typename Fn>
    void process (float* const* channels, int numChannels, size_t numSamples, Fn&& fn) noexcept
    {
        if (isPrepared())
            processOversampled (*this, channels, numChannels, numSamples, fn);
    }

    // Latency of the four stages in input samples (L), the fractional delay added (d) and the
    // whole-number latency of the round trip, the nearest integer to L + d.
    double getStageLatency() const noexcept { return stageLatency; }
    float getFractionalDelay() const noexcept { return fraction.getDelay(); }
    int getLatency() const noexcept { return latency; }

    static constexpr const StageDesign (&designs)[numStages] = oversamplingDesigns;

    const HalfbandStage& getStage (int s) const noexcept { return stages[(size_t) s]; }

private:
    std::vector<HalfbandStage> stages;
    std::vector<std::array<std::vector<float>, 2>> buffers; // each stage's 2x output
    FractionalDelay fraction;
    double stageLatency = 0.0;
    int latency = 0;
    int maxBlockSize = 0;
};
} // namespace txdsp
