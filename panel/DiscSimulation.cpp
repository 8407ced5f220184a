#include "DiscSimulation.h"

#include <algorithm>
#include <cmath>

namespace fundisc
{
namespace
{
constexpr int ringMask = CaptureBuffer::ringMask;

float sample (const std::array<std::atomic<float>, CaptureBuffer::ringSize>& ring, int position) noexcept
{
    return ring[(size_t) (position & ringMask)].load (std::memory_order_relaxed);
}

int roundToInt (double x) noexcept
{
    return (int) std::round (x); // halves away from zero
}

// A sample rate below 8 kHz, or not a number, counts as 8 kHz; an absurdly high one is capped so
// that every window arithmetic stays in range.
double usableRate (double sr) noexcept
{
    return sr >= 8000.0 ? std::min (sr, 4.0e6) : 8000.0;
}
} // namespace

Rings::Rings()
    : radial ((size_t) (fieldRows * bins), 0.0f),
      profiles ((size_t) (ringCount * bins), 0.0f)
{
    for (int i = 0; i < ringCount; ++i)
    {
        auto& r = rings[(size_t) i];
        r = {};
        r.outer = i >= innerRings;
        r.index = r.outer ? i - innerRings : i;
        r.radius = r.outer ? 113.0f + 4.3f * (float) r.index : 71.0f + 4.9f * (float) r.index;
        r.gain = r.outer ? 24.0f : 28.0f;
        r.window = r.outer ? 0.03f : 0.06f;
    }

    // How much each ring contributes at each radius of the field: a Gaussian of the distance,
    // normalised per row.
    for (int k = 0; k < fieldRows; ++k)
    {
        const auto x = 64.0f + (float) k * 118.0f / 63.0f;
        float sum = 0.0f;
        for (int r = 0; r < ringCount; ++r)
        {
            const auto d = (x - rings[(size_t) r].radius) * 0.125f;
            weights[k][r] = std::exp (-d * d);
            sum += weights[k][r];
        }
        const auto norm = std::max (sum, 1.0e-6f);
        for (auto& w : weights[k])
            w /= norm;
    }
}

Window Rings::windowOf (const Ring& r, double sampleRate) const noexcept
{
    const auto sr = usableRate (sampleRate);
    const auto length = std::clamp (roundToInt (r.window * sr), 16, 16384);
    const auto search = std::min (roundToInt (0.0427 * sr), ringSize - 1 - length);
    const auto room = ringSize - 1 - length - search;

    // The last ring of each group lies furthest back; where it would reach round the ring, the
    // group's delays share the room there is, evenly.
    const auto last = r.outer ? ringCount - innerRings - 1 : innerRings - 1;
    auto delay = roundToInt (r.index * 0.028 * sr);
    if (roundToInt (last * 0.028 * sr) > room)
        delay = roundToInt ((double) r.index * room / last);
    return { length, delay, search };
}

void Rings::analyse (const CaptureBuffer& capture, bool live, double dt) noexcept
{
    const auto w = capture.writeIndex.load (std::memory_order_acquire) & ringMask;
    const auto sr = usableRate (capture.sampleRate.load (std::memory_order_relaxed));
    const auto k9 = (float) (1.0 - std::exp (-9.0 * dt));

    // Without a capture arriving the rings fade to silence; once all of them hold exactly nothing,
    // a frame would leave them as they are.
    if (! live && faded)
    {
        energy = 0.0f;
        return;
    }

    for (auto& r : rings)
        analyseRing (r, capture, w, sr, live, k9);

    energy = live ? outputEnergy (capture, w, sr) : 0.0f;

    faded = std::all_of (rings.begin(), rings.end(), [] (const Ring& r) {
        return r.level == 0.0f && std::all_of (std::begin (r.display), std::end (r.display), [] (float v) { return v == 0.0f; });
    });
}

void Rings::analyseRing (Ring& r, const CaptureBuffer& capture, int w, double sr, bool live, float k9) noexcept
{
    const auto win = windowOf (r, sr);
    const auto s0 = w - win.delay - win.length;

    if (live)
    {
        // Lock the window to the newest upward zero crossing of the raw low band at or before
        // its start, so that a steady tone stands still around the circle.
        const auto& raw = capture.rings[CaptureBuffer::lowRaw];
        auto start = s0;
        auto at = sample (raw, s0);
        for (int t = s0; t > s0 - win.search; --t)
        {
            const auto before = sample (raw, t - 1);
            if (before < 0.0f && at >= 0.0f)
            {
                start = t;
                break;
            }
            at = before;
        }

        // Each bin keeps the sample of largest magnitude of its stretch (the earlier on a tie);
        // samples that are not numbers never win, and an infinite winner counts as silence.
        const auto& ring = capture.rings[r.outer ? CaptureBuffer::highOut : CaptureBuffer::lowOut];
        const auto step = (double) win.length / bins;
        for (int b = 0; b < bins; ++b)
        {
            const auto a = (int) std::floor (b * step);
            const auto e = std::max (a + 1, (int) std::floor ((b + 1) * step));
            float best = 0.0f, bestSize = -1.0f;
            for (int p = a; p < e; ++p)
            {
                const auto v = sample (ring, start + p);
                if (std::abs (v) > bestSize)
                {
                    best = v;
                    bestSize = std::abs (v);
                }
            }
            r.wave[b] = std::isfinite (best) ? best : 0.0f;
        }
    }
    else
    {
        std::fill (std::begin (r.wave), std::end (r.wave), 0.0f);
    }

    float sum = 0.0f;
    for (auto v : r.wave)
        sum += v * v;

    // The end of the waveform bends into its start, so the circle has no seam.
    for (int j = 0; j < 18; ++j)
    {
        const auto f = (float) j / 18.0f;
        r.wave[238 + j] += (r.wave[0] - r.wave[238 + j]) * f * f;
    }

    // A value that has faded below 1e-30 is silence: held there it would stall as a denormal,
    // slow to compute with and never reaching 0.
    const auto fadeOut = [] (float& v) { v = std::abs (v) < 1.0e-30f ? 0.0f : v; };
    for (int b = 0; b < bins; ++b)
    {
        r.display[b] += (r.wave[b] - r.display[b]) * k9;
        fadeOut (r.display[b]);
    }
    r.level += (std::sqrt (sum / (float) bins) - r.level) * k9;
    fadeOut (r.level);
}

float Rings::outputEnergy (const CaptureBuffer& capture, int w, double sr) const noexcept
{
    const auto m = std::max (1, roundToInt (0.0078 * sr));
    const auto& high = capture.rings[CaptureBuffer::highOut];
    const auto& low = capture.rings[CaptureBuffer::lowOut];
    double sum = 0.0;
    for (int j = 1; j <= m; ++j)
    {
        const auto v = (double) sample (high, w - j) + (double) sample (low, w - j);
        if (std::isfinite (v * v))
            sum += v * v;
    }
    return (float) (std::sqrt (sum / m) * 2.4);
}

float Rings::loudestLevel() const noexcept
{
    float m = 0.0f;
    for (const auto& r : rings)
        m = std::max (m, r.level);
    return m;
}
} // namespace fundisc
