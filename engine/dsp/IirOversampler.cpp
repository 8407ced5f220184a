#include "IirOversampler.h"

#include <cmath>

namespace txdsp
{
bool IirOversampler::prepare (int maxBlock)
{
    maxBlockSize = std::max (1, maxBlock);
    using OS = juce::dsp::Oversampling<float>;
    auto made = std::make_unique<OS> ((size_t) maxChannels);
    made->clearOversamplingStages(); // the one-channel constructor starts with a pass-through stage
    for (const auto& d : designs)
        made->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, d.upWidth, d.upAttenuation,
                                    d.downWidth, d.downAttenuation);
    made->setUsingIntegerLatency (false);
    made->initProcessing ((size_t) maxBlockSize);
    made->reset();
    oversampling = std::move (made);
    for (auto& channel : finiteInput)
        channel.assign ((size_t) maxBlockSize, 0.0f);

    stageLatency = (double) oversampling->getLatencyInSamples();
    fraction.prepare (stageLatency);
    latency = (int) std::lround (stageLatency + (double) fraction.getDelay());
    return true;
}

void IirOversampler::clear() noexcept
{
    if (oversampling != nullptr)
        oversampling->reset();
    fraction.clear();
}

void IirOversampler::processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    for (int c = 0; c < n; ++c)
        output[c] = nullptr;
    if (! isPrepared() || n == 0 || numSamples == 0 || numSamples > (size_t) maxBlockSize)
        return;
    const float* finite[maxChannels] = {};
    for (int c = 0; c < n; ++c)
    {
        float* copy = finiteInput[(size_t) c].data();
        for (size_t i = 0; i < numSamples; ++i)
            copy[i] = std::isfinite (input[c][i]) ? input[c][i] : 0.0f;
        finite[c] = copy;
    }
    const juce::dsp::AudioBlock<const float> block (finite, (size_t) n, numSamples);
    auto up = oversampling->processSamplesUp (block);
    for (int c = 0; c < n; ++c)
        output[c] = up.getChannelPointer ((size_t) c);
}

void IirOversampler::processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    if (! isPrepared() || n == 0 || numSamples == 0 || numSamples > (size_t) maxBlockSize || inOut16x[0] == nullptr)
        return;
    juce::dsp::AudioBlock<float> block (output, (size_t) n, numSamples);
    oversampling->processSamplesDown (block);
    fraction.process (output, n, numSamples);
}
} // namespace txdsp
