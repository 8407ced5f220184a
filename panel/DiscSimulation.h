#pragma once

#include "engine/CaptureBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

// The disc's reading of the sound: 22 concentric rings, each a short window of the output laid
// once around the circle, and the output's loudness. Message thread only; the capture rings are
// read behind the write index the audio thread publishes.
namespace fundisc
{
constexpr int bins = 256;       // angle cells around the disc
constexpr int ringCount = 22;   // 7 inner rings, then 15 outer rings
constexpr int innerRings = 7;
constexpr int fieldRows = 64;   // radial rows of the sound field, radii 64 .. 182
constexpr int ringSize = CaptureBuffer::ringSize;

/** x^2 (3 - 2x) of x clamped to 0..1. */
inline float smoothstep (float x) noexcept
{
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return x * x * (3.0f - 2.0f * x);
}

/** Where one ring's window lies behind the write index, in samples: the window of `length`
    samples ends `delay` samples before the write index, and the trigger search looks up to
    `search` samples further back. delay + length + search never exceeds ringSize - 1, so a
    window never reaches round the ring into the audio being written: at sample rates where the
    outer rings would (above about 141 kHz), their delays are spread over the history there is. */
struct Window
{
    int length, delay, search;
};

class Rings
{
public:
    struct Ring
    {
        bool outer;
        int32_t index;      // position inside its group
        float radius;       // logical pixels from the disc centre
        float gain;
        float window;       // seconds
        float display[bins]; // smoothed waveform around the circle
        float wave[bins];    // this frame's waveform
        float level;         // smoothed RMS
    };

    /** The 22 rings at rest and the fixed weights of the rings at each field radius. */
    Rings();

    /** Where ring r's window lies at that sample rate (already limited to 8 kHz and up). */
    Window windowOf (const Ring& r, double sampleRate) const noexcept;

    /** One frame of analysis: each ring's newest window, locked to the raw low band's upward
        zero crossing, folded into 256 bins of largest magnitude and smoothed into `display`
        and `level`; then the output's loudness `energy`. With `live` false the waveforms are
        silence and the energy 0. No allocation. */
    void analyse (const CaptureBuffer&, bool live, double dt) noexcept;

    /** The largest ring level. */
    float loudestLevel() const noexcept;

    std::array<Ring, ringCount> rings;
    std::vector<float> radial;   // fieldRows x bins, the radial displacement field
    float energy = 0.0f;
    float weights[fieldRows][ringCount];
    std::vector<float> profiles; // ringCount x bins, soft-limited ring displays
    bool faded = false;          // every ring faded to exactly nothing

private:
    void analyseRing (Ring&, const CaptureBuffer&, int writeIndex, double sr, bool live, float k9) noexcept;
    float outputEnergy (const CaptureBuffer&, int writeIndex, double sr) const noexcept;
};
} // namespace fundisc
