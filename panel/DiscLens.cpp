/*
 * Converts the rings' waveforms into a polar field of displacements that bends the disc's
 * reflections. The first stage limits and smooths each ring's row, sums the rings into radial rows
 * by weight and stores each cell's blurred value with its radial difference. The second stage
 * reads those pairs and works out where each cell's reflection moves, so it must run after the
 * first. Rows are circular, and their index masks need bins to be a power of two.
 */
#include "DiscLens.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fundisc
{
namespace
{
constexpr float twoPi = 6.2831853f;

// Each value of a circular row of 256 becomes the mean of the 9 around it.
void blurRound (float* row) noexcept
{
    // The row is overwritten in place, so the sums read a copy; otherwise later cells would
    // average values already averaged.
    float copy[bins];
    std::copy (row, row + bins, copy);
    for (int j = 0; j < bins; ++j)
    {
        float sum = 0.0f;
        for (int d = -4; d <= 4; ++d)
            sum += copy[(j + d + bins) & (bins - 1)];
        row[j] = sum / 9.0f;
    }
}

struct Direction
{
    float cos, sin;
};

// The direction of each angle cell's centre.
const std::array<Direction, bins>& cellDirections()
{
    // Filled on the first call and only read afterwards.
    static const auto table = []
    {
        std::array<Direction, bins> t {};
        for (int j = 0; j < bins; ++j)
        {
            const auto a = twoPi * ((float) j + 0.5f) / (float) bins;
            t[(size_t) j] = { std::cos (a), std::sin (a) };
        }
        return t;
    }();
    return table;
}
} // namespace

void buildLensSource (Rings& rings, std::vector<float>& radialBlur, std::vector<float>& lensSource) noexcept
{
    for (int i = 0; i < ringCount; ++i)
    {
        const auto& r = rings.rings[(size_t) i];
        // The smaller divisor makes outer rings saturate sooner: a display value of 0.15 gives
        // tanh(1) = 0.76 there, but about 0.44 on the others.
        const auto s = r.outer ? 0.15f : 0.32f;
        float v[bins];
        for (int j = 0; j < bins; ++j)
            v[j] = std::tanh (r.display[j] / s) * r.gain;

        auto* profile = &rings.profiles[(size_t) i * bins];
        auto at = [&v] (int j) { return v[(j + bins) & (bins - 1)]; };
        // The weights 1, 2, 3, 2, 1 add up to 9, so smoothing cannot push a value beyond the
        // ring's gain.
        for (int j = 0; j < bins; ++j)
            profile[j] = (at (j - 2) + 2.0f * at (j - 1) + 3.0f * at (j) + 2.0f * at (j + 1) + at (j + 2)) / 9.0f;
    }

    for (int k = 0; k < fieldRows; ++k)
    {
        auto* field = &rings.radial[(size_t) k * bins];
        std::fill (field, field + bins, 0.0f);
        for (int i = 0; i < ringCount; ++i)
        {
            const auto w = rings.weights[k][i];
            if (w <= 0.002f)
                continue;
            const auto* profile = &rings.profiles[(size_t) i * bins];
            for (int j = 0; j < bins; ++j)
                field[j] += w * profile[j];
        }
        // Limited before the blur, whose averages then stay within the same bounds; this caps the
        // displacements made from them.
        for (int j = 0; j < bins; ++j)
            field[j] = std::clamp (field[j], -42.0f, 42.0f);

        auto* blurred = &radialBlur[(size_t) k * bins];
        std::copy (field, field + bins, blurred);
        blurRound (blurred);
        // Two passes of 9 cells act as one triangular average over 17. The unblurred field stays
        // in rings.radial.
        blurRound (blurred);
    }

    // A loop of its own, because each row needs the blurred row after it.
    for (int k = 0; k < fieldRows; ++k)
    {
        // The first and last rows stand in for their missing neighbour, so row 0 gets row 1 minus
        // itself.
        const auto* above = &radialBlur[(size_t) std::max (k - 1, 0) * bins];
        const auto* here = &radialBlur[(size_t) k * bins];
        const auto* below = &radialBlur[(size_t) std::min (k + 1, fieldRows - 1) * bins];
        auto* out = &lensSource[(size_t) k * bins * 2];
        for (int j = 0; j < bins; ++j)
        {
            out[2 * j] = here[j];
            out[2 * j + 1] = below[j] - above[j];
        }
    }
}

void buildLensField (std::vector<float>& lens, const std::vector<float>& lensSource, const LensShape& s) noexcept
{
    const auto A = s.amount, e = s.energy, m = s.mode, I = s.intensity;
    // Every displacement scales with the amount, so an amount of 0 leaves the reflections in
    // place. Some twist remains at zero energy: 0.03 radians before the envelope and radius
    // factors.
    const auto twist = (0.2f * e + 0.03f) * A, push = 7.0f * A * e;
    const auto k1 = 0.34f * A, k2 = 0.12f * A, k3 = 0.55f * A, k4 = 0.55f * I, k5 = 1.0f + 0.6f * I;
    const auto& directions = cellDirections();

    for (int k = 0; k < fieldRows; ++k)
    {
        auto* cells = &lens[(size_t) k * bins * 4];
        const auto r = 64.0f + ((float) k + 0.5f) * 118.0f / 64.0f;
        // Rises from radius 70.1 to 91.1 and falls from 144.6 to 172.6, so the bending fades out
        // before the annulus ends.
        const auto env = smoothstep ((r - 70.1f) / 21.0f) * (1.0f - smoothstep ((r - 144.6f) / 28.0f));
        if (env <= 0.0f)
        {
            std::fill (cells, cells + bins * 4, 0.0f);
            continue;
        }

        const auto theta = twist * env * (r - 69.1f) / 105.5f;
        const auto ct = std::cos (theta), st = std::sin (theta);
        const auto g = push * env;
        const auto* source = &lensSource[(size_t) k * bins * 2];

        for (int j = 0; j < bins; ++j)
        {
            const auto a = ((float) j + 0.5f) / (float) bins;
            const auto [cs, sn] = directions[(size_t) j];
            const auto px = r * cs, py = r * sn;
            // Unit tangent toward falling angles: at angle 0 it points along -y.
            const auto tx = sn, ty = -cs;

            // The sound field turns with the field phase while the disc turns on its own.
            const auto u = a - s.phase;
            const auto w = (u - std::floor (u)) * (float) bins - 0.5f;
            const auto j0 = ((int) std::floor (w) + bins) & (bins - 1), j1 = (j0 + 1) & (bins - 1);
            const auto f = w - std::floor (w);
            const auto D = env * (source[2 * j0] + f * (source[2 * j1] - source[2 * j0]));
            const auto G = env * (source[2 * j0 + 1] + f * (source[2 * j1 + 1] - source[2 * j0 + 1]));

            // Unipolar: pushed along the circle, then twisted about the centre.
            const auto ux = px + k1 * D * tx, uy = py + k1 * D * ty;
            const auto p1x = ux * ct - uy * st, p1y = ux * st + uy * ct;
            // Bipolar: pulled toward the centre.
            const auto pull = (r - (k2 * std::abs (D) + g)) / r;
            const auto p2x = px * pull + k3 * G * tx, p2y = py * pull + k3 * G * ty;
            const auto qx = p1x + (p2x - p1x) * m, qy = p1y + (p2y - p1y) * m;

            auto dAngle = std::atan2 (qy, qx) / twoPi - a;
            // Takes the short way round: from a = 0.99 to an angle of 0.01 the raw -0.98 becomes
            // 0.02.
            dAngle -= std::floor (dAngle + 0.5f);
            auto* cell = cells + j * 4;
            cell[0] = qx - px;
            cell[1] = qy - py;
            cell[2] = dAngle;
            // The blur's intensity exaggerates the radial move and adds part of the sideways one;
            // at intensity 0 this is the plain change of radius.
            cell[3] = (std::sqrt (qx * qx + qy * qy) - r) * k5 + k4 * (k1 * D * (1.0f - m) + k3 * G * m);
        }
    }
}
} // namespace fundisc
