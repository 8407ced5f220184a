#pragma once

#include <array>
#include <atomic>

// Recent signal for the panel's disc: the audio thread writes samples and then publishes the write
// index; the panel reads behind that index without a lock and treats what it sees as a picture of
// recent signal, not exact data.
struct CaptureBuffer
{
    static constexpr int ringSize = 65536;
    static constexpr int ringMask = ringSize - 1;

    enum Ring
    {
        highOut = 0,  // high-band part of the output
        lowOut  = 1,  // low-band part of the output
        lowRaw  = 2   // the raw low band
    };

    std::array<std::array<std::atomic<float>, ringSize>, 3> rings {};
    std::atomic<int> writeIndex { 0 };
    std::atomic<float> sampleRate { 44100.0f };

    CaptureBuffer() noexcept
    {
        for (auto& ring : rings)
            for (auto& s : ring)
                s.store (0.0f, std::memory_order_relaxed);
    }
};
