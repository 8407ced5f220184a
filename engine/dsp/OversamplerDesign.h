#pragma once

#include <algorithm>
#include <cstddef>

namespace txdsp
{
// The four 2x stages of both 16x oversamplers: normalised transition width and stop-band
// attenuation (dB) of each stage's up and down filter, stage 1 being 1x -> 2x.
struct StageDesign
{
    float upWidth, upAttenuation, downWidth, downAttenuation;
};

inline constexpr int oversamplingStages = 4;
inline constexpr StageDesign oversamplingDesigns[oversamplingStages] = { { 0.05f, -90.0f, 0.06f, -75.0f },
                                                                         { 0.1f, -80.0f, 0.12f, -65.0f },
                                                                         { 0.1f, -70.0f, 0.12f, -55.0f },
                                                                         { 0.1f, -60.0f, 0.12f, -45.0f } };

// Up, fn on every oversampled sample, down, in place on the channels of an oversampler `os`
// (processUp / processDown / getMaxBlockSize); any length, in chunks of the prepared block size.
template <typename OS, typename Fn>
void processOversampled (OS& os, float* const* channels, int numChannels, size_t numSamples, Fn&& fn) noexcept
{
    const auto block = (size_t) os.getMaxBlockSize();
    const int n = std::clamp (numChannels, 0, OS::maxChannels);
    for (size_t pos = 0; pos < numSamples; pos += block)
    {
        const size_t len = std::min (numSamples - pos, block);
        float* chunk[OS::maxChannels] = {};
        float* up[OS::maxChannels] = {};
        for (int c = 0; c < n; ++c)
            chunk[c] = channels[c] + pos;
        os.processUp (chunk, n, len, up);
        for (int c = 0; c < n; ++c)
            for (size_t i = 0; i < len * OS::factor; ++i)
                up[c][i] = fn (up[c][i]);
        os.processDown (up, chunk, n, len);
    }
}
} // namespace txdsp
