/*
 * Chains the stages through per-stage buffers: processUp feeds each stage's output to the next and
 * hands out pointers into the last buffer, where the caller can alter the samples in place before
 * processDown walks the stages in reverse. The way down reuses the lower buffers as scratch, and
 * the pointers keep their samples only until the next processUp. Filter and delay state carries
 * over between chunks until clear. Both process calls do nothing until prepare has succeeded.
 */
#include "IirOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace txdsp
{
bool IirOversampler::prepare (int maxBlock)
{
    // Zero marks the object unprepared, so both process calls return early if a stage rejects its
    // design; the real size is set last.
    maxBlockSize = 0;
    const int block = std::max (1, maxBlock);
    size_t stageInput = (size_t) block;
    for (int s = 0; s < numStages; ++s)
    {
        const auto& d = designs[s];
        if (! stages[(size_t) s].prepare (d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation))
            return false;
        // A stage writes two samples for each one it reads: a block of 512 needs 1024, 2048, 4096
        // and 8192 per channel.
        for (auto& b : buffers[(size_t) s])
            b.assign (2 * stageInput, 0.0f);
        stageInput *= 2;
    }
    for (auto& channel : finiteInput)
        channel.assign ((size_t) block, 0.0f);
    spareOutput.assign ((size_t) block, 0.0f);

    // The stages' latency as JUCE works it out from the same designs.
    using OS = juce::dsp::Oversampling<float>;
    OS reference (maxChannels);
    reference.clearOversamplingStages(); // the one-channel constructor starts with a pass-through stage
    for (const auto& d : designs)
        reference.addOversamplingStage (OS::filterHalfBandPolyphaseIIR, d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation);
    reference.setUsingIntegerLatency (false);
    stageLatency = (double) reference.getLatencyInSamples();

    fraction.prepare (stageLatency);
    latency = (int) std::lround (stageLatency + (double) fraction.getDelay());
    maxBlockSize = block;
    return true;
}

void IirOversampler::clear() noexcept
{
    for (auto& s : stages)
        s.clear();
    fraction.clear();
}

void IirOversampler::processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    // Nulled before the checks, so a refused chunk leaves null pointers the caller can test for.
    for (int c = 0; c < n; ++c)
        output[c] = nullptr;
    if (! isPrepared() || n == 0 || numSamples == 0 || numSamples > (size_t) maxBlockSize)
        return;
    // Both channels are filled even for mono, or the second would replay samples of an earlier
    // stereo chunk.
    for (int c = 0; c < maxChannels; ++c)
    {
        float* copy = finiteInput[(size_t) c].data();
        if (c < n)
            for (size_t i = 0; i < numSamples; ++i)
                copy[i] = std::isfinite (input[c][i]) ? input[c][i] : 0.0f;
        else
            std::fill (copy, copy + numSamples, 0.0f);
    }
    const float* inL = finiteInput[0].data();
    const float* inR = finiteInput[1].data();
    auto len = (int64_t) numSamples;
    for (int s = 0; s < numStages; ++s)
    {
        auto& out = buffers[(size_t) s];
        stages[(size_t) s].processUp (inL, inR, out[0].data(), out[1].data(), len);
        inL = out[0].data();
        inR = out[1].data();
        len *= 2;
    }
    for (int c = 0; c < n; ++c)
        output[c] = buffers[numStages - 1][(size_t) c].data();
}

void IirOversampler::processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    if (! isPrepared() || n == 0 || numSamples == 0 || numSamples > (size_t) maxBlockSize || inOut16x[0] == nullptr)
        return;
    const float* inL = inOut16x[0];
    // Without a second channel the right lanes read the last stage's own buffer, which processUp
    // filled from silence for a mono chunk.
    const float* inR = n > 1 && inOut16x[1] != nullptr ? inOut16x[1] : buffers[numStages - 1][1].data();
    // len counts the samples a stage writes, half of what it reads: a chunk of 512 gives 4096,
    // 2048, 1024, then 512.
    auto len = (int64_t) numSamples * (factor / 2);
    for (int s = numStages - 1; s >= 0; --s)
    {
        // Stage s halves the rate into the buffer of the stage below (the way up is finished
        // with it), the last one into the output.
        float* outL = s > 0 ? buffers[(size_t) (s - 1)][0].data() : output[0];
        float* outR = s > 0 ? buffers[(size_t) (s - 1)][1].data() : (n > 1 ? output[1] : spareOutput.data());
        stages[(size_t) s].processDown (inL, inR, outL, outR, len);
        inL = outL;
        inR = outR;
        len /= 2;
    }
    // Runs in place at the original rate, after the last stage has written output.
    fraction.process (output, n, numSamples);
}
} // namespace txdsp
