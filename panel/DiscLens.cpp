#include "DiscLens.h"

#include "panel/DiscLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The eight-lane vectors below live only in this file's functions, inlined into the ones compiled
// for AVX2, so the warning about their calling convention elsewhere does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fundisc
{
namespace
{
using namespace lanes;

constexpr float twoPi = 6.2831853f;

// Each value of a circular row of 256 becomes the mean of the 9 around it, summed from the first
// to the last. The copy holds the row with four values of the other end on each side, so that
// every value sums the same way and the compiler can sum several side by side.
void blurRound (float* row) noexcept
{
    float copy[bins + 8];
    std::copy (row + bins - 4, row + bins, copy);
    std::copy (row, row + bins, copy + 4);
    std::copy (row, row + 4, copy + bins + 4);
    for (int j = 0; j < bins; ++j)
    {
        float sum = 0.0f;
        for (int d = 0; d <= 8; ++d)
            sum += copy[j + d];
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

using D4 = double __attribute__ ((vector_size (32)));
using L4 = int64_t __attribute__ ((vector_size (32)));

// atan (k / 32) for k = 0 .. 32.
const std::array<double, 33>& atanSteps()
{
    static const auto table = []
    {
        std::array<double, 33> t {};
        for (size_t k = 0; k < t.size(); ++k)
            t[k] = std::atan ((double) k / 32.0);
        return t;
    }();
    return table;
}

// Four angles at a time: folded into the first eighth of the circle, atan there from the nearest
// of 33 steps and a short series for the rest, then unfolded, all in double precision.
[[gnu::always_inline]] inline void anglesOf (const float* y, const float* x, float* out, int n) noexcept
{
    constexpr double halfPi = 1.5707963267948966, pi = 3.141592653589793;
    const auto& steps = atanSteps();
    for (int i = 0; i < n; i += 4)
    {
        const auto Y = __builtin_convertvector (load<F4> (y + i), D4), X = __builtin_convertvector (load<F4> (x + i), D4);
        const auto ay = Y < 0.0 ? -Y : Y, ax = X < 0.0 ? -X : X;
        const auto steep = ay > ax;
        const auto num = steep ? ax : ay;
        auto den = steep ? ay : ax;
        den = den > 0.0 ? den : D4 {} + 1.0; // atan2 (0, 0) = 0, as atan2 (0, 1)
        auto t = num / den;
        t = t > 0.0 ? (t < 1.0 ? t : D4 {} + 1.0) : D4 {}; // 0..1, not a number as 0

        D4 c, atanC;
        for (int l = 0; l < 4; ++l)
        {
            const auto k = (int) (t[l] * 32.0 + 0.5);
            c[l] = (double) k / 32.0;
            atanC[l] = steps[(size_t) k];
        }
        const auto u = (t - c) / (1.0 + t * c); // |u| < 1/64
        const auto z = u * u;
        auto a = atanC + u * (1.0 - z * (1.0 / 3.0 - z * (1.0 / 5.0 - z * (1.0 / 7.0 - z * (1.0 / 9.0)))));
        a = steep ? halfPi - a : a;
        // By the sign bits, as atan2 (+-0, -0) = +-pi and atan2 (-0, x) = -atan2 (0, x).
        a = (L4) X < 0 ? pi - a : a;
        a = (L4) Y < 0 ? -a : a;
        const auto result = __builtin_convertvector (a, F4);
        std::memcpy (out + i, &result, sizeof (result));
    }
}

void anglesPlain (const float* y, const float* x, float* out, int n) noexcept { anglesOf (y, x, out, n); }

#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET void anglesWide (const float* y, const float* x, float* out, int n) noexcept { anglesOf (y, x, out, n); }
#endif

} // namespace

void angles (const float* y, const float* x, float* out, int n) noexcept
{
#if TX_HAS_AVX2_FORM
    static const bool wide = txdsp::hasAvx2();
    if (wide)
        return anglesWide (y, x, out, n);
#endif
    anglesPlain (y, x, out, n);
}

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

namespace
{
#if defined(__SSE2__)
inline F4 sqrtOf (F4 x) noexcept { return (F4) _mm_sqrt_ps ((__m128) x); }
#else
inline F4 sqrtOf (F4 x) noexcept
{
    for (int l = 0; l < 4; ++l)
        x[l] = std::sqrt (x[l]);
    return x;
}
#endif
#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET inline F8 sqrtOf (F8 x) noexcept { return (F8) _mm256_sqrt_ps ((__m256) x); }
#endif

// The lens field with each row's cells worked out in the lanes of F, W at a time: in each lane
// the float operations, in their order, of one cell worked out alone.
template <typename F>
[[gnu::always_inline]] inline void fieldOf (float* lens, const float* lensSource, const LensShape& s, Angles angleOf) noexcept
{
    constexpr int W = (int) (sizeof (F) / sizeof (float));
    static_assert (bins % W == 0, "a row is worked out W cells at a time");
    const auto A = s.amount, e = s.energy, m = s.mode, I = s.intensity;
    const auto twist = (0.2f * e + 0.03f) * A, push = 7.0f * A * e;
    const auto k1 = 0.34f * A, k2 = 0.12f * A, k3 = 0.55f * A, k4 = 0.55f * I, k5 = 1.0f + 0.6f * I;
    const auto unipolar = 1.0f - m;
    const auto& directions = cellDirections();

    for (int k = 0; k < fieldRows; ++k)
    {
        auto* cells = lens + (size_t) k * bins * 4;
        const auto r = 64.0f + ((float) k + 0.5f) * 118.0f / 64.0f;
        const auto env = smoothstep ((r - 70.1f) / 21.0f) * (1.0f - smoothstep ((r - 144.6f) / 28.0f));
        if (env <= 0.0f)
        {
            std::fill (cells, cells + bins * 4, 0.0f);
            continue;
        }

        const auto theta = twist * env * (r - 69.1f) / 105.5f;
        const auto ct = std::cos (theta), st = std::sin (theta);
        const auto g = push * env;
        const auto* source = lensSource + (size_t) k * bins * 2;

        // The angle of each displaced point is found for the whole row at once.
        float qxs[bins], qys[bins], angle[bins];
        for (int j = 0; j < bins; j += W)
        {
            F index, cs, sn;
            for (int l = 0; l < W; ++l)
            {
                index[l] = (float) (j + l);
                cs[l] = directions[(size_t) (j + l)].cos;
                sn[l] = directions[(size_t) (j + l)].sin;
            }
            const auto a = (index + 0.5f) / (float) bins;
            const auto px = r * cs, py = r * sn;
            const auto tx = sn, ty = -cs;

            // The sound field turns with the field phase while the disc turns on its own.
            const auto u = a - s.phase;
            const auto w = (u - floorOf (u)) * (float) bins - 0.5f;
            const auto whole = floorOf (w);
            const auto f = w - whole;
            F d0, d1, g0, g1;
            for (int l = 0; l < W; ++l)
            {
                const auto j0 = ((int) whole[l] + bins) & (bins - 1), j1 = (j0 + 1) & (bins - 1);
                d0[l] = source[2 * j0];
                d1[l] = source[2 * j1];
                g0[l] = source[2 * j0 + 1];
                g1[l] = source[2 * j1 + 1];
            }
            const auto D = env * (d0 + f * (d1 - d0));
            const auto G = env * (g0 + f * (g1 - g0));

            // Unipolar: pushed along the circle, then twisted about the centre.
            const auto ux = px + k1 * D * tx, uy = py + k1 * D * ty;
            const auto p1x = ux * ct - uy * st, p1y = ux * st + uy * ct;
            // Bipolar: pulled toward the centre.
            const auto pull = (r - (k2 * (D < 0.0f ? -D : D) + g)) / r;
            const auto p2x = px * pull + k3 * G * tx, p2y = py * pull + k3 * G * ty;
            const auto qx = p1x + (p2x - p1x) * m, qy = p1y + (p2y - p1y) * m;

            std::memcpy (qxs + j, &qx, sizeof (qx));
            std::memcpy (qys + j, &qy, sizeof (qy));
            const auto dx = qx - px, dy = qy - py;
            const auto dRadius = (sqrtOf (qx * qx + qy * qy) - r) * k5 + k4 * (k1 * D * unipolar + k3 * G * m);
            for (int l = 0; l < W; ++l)
            {
                auto* cell = cells + (j + l) * 4;
                cell[0] = dx[l];
                cell[1] = dy[l];
                cell[3] = dRadius[l];
            }
        }

        angleOf (qys, qxs, angle, bins);
        for (int j = 0; j < bins; j += W)
        {
            F index;
            for (int l = 0; l < W; ++l)
                index[l] = (float) (j + l);
            const auto a = (index + 0.5f) / (float) bins;
            auto dAngle = load<F> (angle + j) / twoPi - a;
            dAngle -= floorOf (dAngle + 0.5f);
            for (int l = 0; l < W; ++l)
                cells[(j + l) * 4 + 2] = dAngle[l];
        }
    }
}

void fieldPlain (float* lens, const float* lensSource, const LensShape& s, Angles angleOf) noexcept
{
    fieldOf<F4> (lens, lensSource, s, angleOf);
}

#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET void fieldWide (float* lens, const float* lensSource, const LensShape& s, Angles angleOf) noexcept
{
    fieldOf<F8> (lens, lensSource, s, angleOf);
}
#endif
} // namespace

void buildLensField (std::vector<float>& lens, const std::vector<float>& lensSource, const LensShape& s, Angles angleOf) noexcept
{
#if TX_HAS_AVX2_FORM
    static const bool wide = txdsp::hasAvx2();
    if (wide)
        return fieldWide (lens.data(), lensSource.data(), s, angleOf);
#endif
    fieldPlain (lens.data(), lensSource.data(), s, angleOf);
}
} // namespace fundisc
