#pragma once

#include <cstdint>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TORNELIX_IIR_SSE 1
#else
 #define TORNELIX_IIR_SSE 0
#endif

namespace txdsp
{
// One 2x stage of the low-latency oversampler: JUCE's polyphase-IIR half-band filter (two
// branches of first-order allpass sections in z^-2, the second branch one sample later) for the
// way up and one for the way down, computed as juce::dsp::Oversampling computes it, with its
// coefficients, operation for operation, including its flushing of tiny filter states after
// every call. Both channels and both branches run in the four lanes of one SSE register (lane
// order: left direct, left delayed, right direct, right delayed); other CPUs run the same lanes
// as four plain floats. Always two channels; a missing one is fed silence by the caller.
class IirHalfbandStage
{
public:
    static constexpr int maxSections = 8; // per branch

    // Designs both filters with JUCE's allpass method; false when a design has more sections
    // than fit.
    bool prepare (float upWidth, float upAttenuationDb, float downWidth, float downAttenuationDb);
    void clear() noexcept;

    // n input samples of each channel -> 2n output samples.
    void processUp (const float* inL, const float* inR, float* outL, float* outR, int64_t n) noexcept;
    // 2n input samples of each channel -> n output samples.
    void processDown (const float* inL, const float* inR, float* outL, float* outR, int64_t n) noexcept;

#if TORNELIX_IIR_SSE
    using Lanes = __m128;
#else
    struct Lanes
    {
        float v[4];
    };
#endif

private:
    // A cascade of allpass sections for both branches and channels; sections past the end of
    // the shorter branch pass their lanes through.
    struct Branches
    {
        int sections = 0;
        Lanes alpha[maxSections] {};
        Lanes keep[maxSections] {}; // all bits set in lanes that have the section
        Lanes state[maxSections] {};

        bool prepare (const std::vector<float>& direct, const std::vector<float>& delayed);
        void clear() noexcept;
        void flushTinyStates() noexcept;
    };

    Branches up, down;
    Lanes downDelayed {}; // the delayed branch's previous output on the way down
};
} // namespace txdsp
