/*
 * Builds the zig-zag fold curve and runs blocks of samples through it. setShape turns a segment
 * count into points, slopes and a lookup index, and setBlend derives the input scaling; both write
 * plain members that the fold maps read, so neither may run while another thread is folding.
 * foldInPlace sends groups of eight through the AVX2 maps where it can and the remaining samples
 * through the per-sample maps in the header, which must stay in step with the wide ones.
 */
#include "FoldCurve.h"

#include "Simd.h"

#include <algorithm>

namespace txdsp
{
namespace
{
// Point positions of the hand-voiced nine-segment curve.
constexpr float voicedGrid[10] = { 0.0f, 0.15f, 0.25f, 0.38f, 0.45f, 0.55f, 0.63f, 0.74f, 0.86f, 1.0f };

constexpr float maxCount = 21.0f;
constexpr float maxBipolarCount = 9.0f; // Bipolar drives its input harder instead of adding segments

// Asked once at start-up, so a block only tests a bool.
const bool wideFold = hasAvx2();

// Positions of the segments + 1 points of an evenly spread or, for nine segments, voiced grid.
void fillGrid (float* grid, int segments) noexcept
{
    for (int i = 0; i <= segments; ++i)
        grid[i] = segments == 9 ? voicedGrid[i] : (float) i / (float) segments;
}
} // namespace

void FoldCurve::setShape (float newCount, float newLimit, Mode newMode) noexcept
{
    mode = newMode;
    limit = newLimit > 1.0f ? newLimit : 1.0f; // a NaN limit becomes 1

    float c = newCount >= 1.0f ? std::min (newCount, maxCount) : 1.0f; // a NaN count becomes 1
    // Bipolar with a count of 18 keeps 9 segments and gets scale 2.
    if (mode == Mode::Bipolar && c > maxBipolarCount)
    {
        scale = c / maxBipolarCount;
        c = maxBipolarCount;
    }
    else
    {
        scale = 1.0f;
    }

    // Mode, limit and scale are already stored by now. Nothing below depends on them, so the
    // points can stay when only those change.
    if (c == count)
        return;
    count = c;

    // An odd number of segments n, plus a fraction of the way toward n + 2.
    const int o = (int) std::floor ((c - 1.0f) / 2.0f);
    // A count of 4 gives o = 1, n = 3 and frac = 0.5: halfway from three segments to five. At 21 o
    // is 10, so frac is 0 and no grid beyond 21 segments is needed.
    const int n = std::min (2 * o + 1, (int) maxCount);
    const float frac = o < 10 ? (c - (float) n) / 2.0f : 0.0f;

    float gridA[maxPoints] {};
    fillGrid (gridA, n);

    if (frac > 0.0f)
    {
        // The two extra segments grow out of x = 1.
        gridA[n + 1] = 1.0f;
        gridA[n + 2] = 1.0f;
        // For the count of 4, the grids 0, 1/3, 2/3, 1, 1, 1 and 0, 0.2, 0.4, 0.6, 0.8, 1 mix to
        // 0, 0.267, 0.533, 0.8, 0.9, 1.
        float gridB[maxPoints] {};
        fillGrid (gridB, n + 2);
        points = n + 3;
        for (int i = 0; i < points; ++i)
            x[i] = gridA[i] * (1.0f - frac) + gridB[i] * frac;
    }
    else
    {
        points = n + 1;
        for (int i = 0; i < points; ++i)
            x[i] = gridA[i];
    }

    // The number of points is even in both cases, so the last one lands on 0.
    for (int i = 0; i < points; ++i)
        y[i] = (i % 2 == 0) ? 1.0f : 0.0f;

    for (int i = 0; i < maxPoints; ++i)
    {
        const float width = i + 1 < points ? x[i + 1] - x[i] : 0.0f;
        // Points that round to the same position get slope 0 instead of a division by zero.
        slope[i] = width > 1.0e-9f ? (y[i + 1] - y[i]) / width : 0.0f;
    }

    const int lastSegment = std::max (points, 2) - 2;
    for (int k = 0; k < indexSize; ++k)
    {
        // Each cell stores the segment holding its left edge; a point exactly on the edge counts
        // as passed. With nine segments cell 16 starts at 0.25, which is x[2], so it stores 2.
        const float v = (float) k / (float) indexSize;
        int j = 0;
        while (j < lastSegment && ! (v < x[j + 1]))
            ++j;
        index[k] = j;
    }

    // Needs the finished points, slopes and index. Subtracting it makes silence map to 0 in
    // Bipolar: at a count of 4 the curve is 0.875 at 0.5, so centre is 0.75.
    centre = 2.0f * evaluate (0.5f) - 1.0f;
}

void FoldCurve::setBlend (float u) noexcept
{
    u = u < 1.0f ? (u > 0.0f ? u : 0.0f) : 1.0f; // a NaN blend counts as full
    if (u == shape[0])
        return;

    const float rest = 1.0f - u;
    shape[0] = u;
    shape[1] = rest * rest;
    shape[2] = std::exp2 (-4.0f * rest);
    shape[3] = std::pow (0.00625f, std::pow (rest, 1.5f));
    // Reciprocals once here, so that the Unipolar map multiplies instead of dividing.
    startScale = shape[1] > 0.0f ? 1.0f / shape[1] : 1.0f;
    // At blend 0 shape[1] is 1 and there is no rest to stretch; the fallback avoids dividing by
    // zero, and Unipolar then uses its linear region alone.
    restScale = 1.0f - shape[1] >= 1.0e-6f ? 1.0f / (1.0f - shape[1]) : 1.0f;
}

#if TX_HAS_AVX2_FORM
namespace
{
// The maps' steps on eight samples at once, each the same float operation as in the per-sample
// form, so the results agree to the bit. The segment of a value is the number of inner points at
// or below it (the points rise), its three values gathered from the tables.
struct WideFold
{
    const FoldCurve& c;

    TX_AVX2_UNFUSED_TARGET __m256 evaluate (__m256 v) const noexcept
    {
        __m256i k = _mm256_setzero_si256();
        // A true comparison is -1 as an integer, so subtracting it counts up. Stopping before the
        // last point keeps k at points - 2 or less, a real segment.
        for (int i = 1; i < c.points - 1; ++i)
            k = _mm256_sub_epi32 (k, _mm256_castps_si256 (_mm256_cmp_ps (v, _mm256_set1_ps (c.x[i]), _CMP_GE_OQ)));
        const __m256 x = _mm256_i32gather_ps (c.x, k, 4);
        const __m256 y = _mm256_i32gather_ps (c.y, k, 4);
        const __m256 slope = _mm256_i32gather_ps (c.slope, k, 4);
        const __m256 value = _mm256_add_ps (y, _mm256_mul_ps (_mm256_sub_ps (v, x), slope));
        return _mm256_blendv_ps (value, _mm256_set1_ps (c.lastValue()), _mm256_cmp_ps (v, _mm256_set1_ps (1.0f), _CMP_GE_OQ));
    }

    TX_AVX2_UNFUSED_TARGET __m256 unipolar (__m256 in) const noexcept
    {
        const __m256 sign = _mm256_set1_ps (-0.0f);
        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256 a = _mm256_andnot_ps (sign, in);
        // Ordered comparison is false for NaN, so such lanes end as 0 along with the very small
        // ones.
        const __m256 valid = _mm256_cmp_ps (a, _mm256_set1_ps (1.0e-4f), _CMP_GT_OQ);
        const bool blended = c.shape[0] < 1.0f;
        __m256 v = _mm256_mul_ps (a, _mm256_set1_ps (FoldCurve::inputGain));
        if (blended)
            v = _mm256_mul_ps (v, _mm256_set1_ps (c.shape[2]));
        const __m256 over = _mm256_cmp_ps (v, _mm256_set1_ps (c.limit), _CMP_GE_OQ);
        // Folds with period 2: 2.6 leaves r = 0.6 and u = 0.6, while 1.3 leaves r = 1.3, reflected
        // to u = 0.7.
        const __m256 halves = _mm256_round_ps (_mm256_mul_ps (v, _mm256_set1_ps (0.5f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 r = _mm256_sub_ps (v, _mm256_mul_ps (_mm256_set1_ps (2.0f), halves));
        const __m256 u = _mm256_blendv_ps (_mm256_sub_ps (_mm256_set1_ps (2.0f), r), r, _mm256_cmp_ps (r, one, _CMP_LE_OQ));
        __m256 folded;
        if (! blended)
        {
            folded = evaluate (u);
        }
        else
        {
            const float p = c.shape[1];
            const __m256 rise = _mm256_mul_ps (u, _mm256_set1_ps (c.startScale));
            const __m256 linear = _mm256_blendv_ps (one, rise, _mm256_cmp_ps (rise, one, _CMP_LT_OQ));
            // Lanes below p go in negative and give a meaningless value, which the next blend
            // replaces. The linear part reaches 1 at p, where the curve also starts at 1, so the
            // two join without a step.
            const __m256 rest = evaluate (_mm256_mul_ps (_mm256_sub_ps (u, _mm256_set1_ps (p)), _mm256_set1_ps (c.restScale)));
            folded = 1.0f - p < 1.0e-6f ? linear : _mm256_blendv_ps (rest, linear, _mm256_cmp_ps (u, _mm256_set1_ps (p), _CMP_LT_OQ));
        }
        // Comes after the folding because an infinite input has turned into NaN there; it counts
        // as over the limit and is overwritten here.
        folded = _mm256_blendv_ps (folded, _mm256_set1_ps (c.lastValue()), over);
        const __m256 negative = _mm256_and_ps (sign, _mm256_cmp_ps (in, _mm256_setzero_ps(), _CMP_LT_OQ));
        return _mm256_and_ps (_mm256_xor_ps (folded, negative), valid);
    }

    TX_AVX2_UNFUSED_TARGET __m256 bipolar (__m256 in) const noexcept
    {
        const __m256 sign = _mm256_set1_ps (-0.0f);
        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256 valid = _mm256_cmp_ps (_mm256_andnot_ps (sign, in), _mm256_set1_ps (1.0e30f), _CMP_LT_OQ);
        const float g = c.shape[0] < 1.0f ? c.shape[3] : 1.0f;
        __m256 z = _mm256_mul_ps (_mm256_set1_ps (c.scale),
                                  _mm256_mul_ps (_mm256_mul_ps (in, _mm256_set1_ps (FoldCurve::inputGain)), _mm256_set1_ps (g)));
        // The limit is scaled too because z already carries the scale.
        const float bound = c.limit * c.scale;
        z = _mm256_blendv_ps (z, _mm256_set1_ps (bound), _mm256_cmp_ps (z, _mm256_set1_ps (bound), _CMP_GT_OQ));
        z = _mm256_blendv_ps (z, _mm256_set1_ps (-bound), _mm256_cmp_ps (z, _mm256_set1_ps (-bound), _CMP_LT_OQ));

        // Reflects z at -1 and 1: z = 2.5 gives t = 3.5, back = 0.5 and z = -0.5. For z = -1.5 the
        // remainder is -0.5, so 4 is added first and the result is again -0.5.
        const __m256 t = _mm256_add_ps (z, one);
        const __m256 quarters = _mm256_round_ps (_mm256_mul_ps (t, _mm256_set1_ps (0.25f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256 r = _mm256_sub_ps (t, _mm256_mul_ps (_mm256_set1_ps (4.0f), quarters));
        r = _mm256_blendv_ps (r, _mm256_add_ps (r, _mm256_set1_ps (4.0f)), _mm256_cmp_ps (r, _mm256_setzero_ps(), _CMP_LT_OQ));
        const __m256 back = _mm256_blendv_ps (_mm256_sub_ps (_mm256_set1_ps (4.0f), r), r, _mm256_cmp_ps (r, _mm256_set1_ps (2.0f), _CMP_LE_OQ));
        // Values already within -1 to 1 bypass the fold, since adding and subtracting 1 would
        // round away their low bits.
        const __m256 big = _mm256_cmp_ps (_mm256_andnot_ps (sign, z), one, _CMP_GT_OQ);
        z = _mm256_blendv_ps (z, _mm256_sub_ps (back, one), big);

        const __m256 v = _mm256_mul_ps (_mm256_add_ps (z, one), _mm256_set1_ps (0.5f));
        const __m256 out = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (2.0f), evaluate (v)), one),
                                          _mm256_set1_ps (c.centre));
        return _mm256_and_ps (out, valid);
    }
};

// Returns how many samples were done, a multiple of 8; the caller must finish the rest.
TX_AVX2_UNFUSED_TARGET int foldWide (const FoldCurve& curve, float* u, int n, bool invertBipolar) noexcept
{
    const WideFold wide { curve };
    // XOR with -0.0 turns the sign bit and with 0.0 changes nothing, so the loop needs no branch.
    const __m256 flip = _mm256_set1_ps (invertBipolar ? -0.0f : 0.0f);
    int i = 0;
    if (curve.mode == FoldCurve::Mode::Bipolar)
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (u + i, _mm256_xor_ps (wide.bipolar (_mm256_loadu_ps (u + i)), flip));
    else
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (u + i, wide.unipolar (_mm256_loadu_ps (u + i)));
    return i;
}
} // namespace
#endif

void FoldCurve::foldInPlace (float* u, int n, bool invertBipolar) const noexcept
{
    int i = 0;
#if TX_HAS_AVX2_FORM
    if (wideFold && points >= 2)
        i = foldWide (*this, u, n, invertBipolar);
#endif
    // Continues at i: of 20 samples the wide form does 16 and this does 4, or all 20 without AVX2.
    if (mode == Mode::Bipolar)
        for (; i < n; ++i)
            u[i] = invertBipolar ? -foldBipolar (u[i]) : foldBipolar (u[i]);
    else
        for (; i < n; ++i)
            u[i] = foldUnipolar (u[i]);
}
} // namespace txdsp
