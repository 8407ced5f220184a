#include "FoldCurve.h"

#include <algorithm>

namespace txdsp
{
namespace
{
// Point positions of the hand-voiced nine-segment curve.
constexpr float voicedGrid[10] = { 0.0f, 0.15f, 0.25f, 0.38f, 0.45f, 0.55f, 0.63f, 0.74f, 0.86f, 1.0f };

constexpr float maxCount = 21.0f;
constexpr float maxBipolarCount = 9.0f; // Bipolar drives its input harder instead of adding segments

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
    if (mode == Mode::Bipolar && c > maxBipolarCount)
    {
        scale = c / maxBipolarCount;
        c = maxBipolarCount;
    }
    else
    {
        scale = 1.0f;
    }

    if (c == count)
        return;
    count = c;

    // An odd number of segments n, plus a fraction of the way toward n + 2.
    const int o = (int) std::floor ((c - 1.0f) / 2.0f);
    const int n = std::min (2 * o + 1, (int) maxCount);
    const float frac = o < 10 ? (c - (float) n) / 2.0f : 0.0f;

    float gridA[maxPoints] {};
    fillGrid (gridA, n);

    if (frac > 0.0f)
    {
        // The two extra segments grow out of x = 1.
        gridA[n + 1] = 1.0f;
        gridA[n + 2] = 1.0f;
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

    for (int i = 0; i < points; ++i)
        y[i] = (i % 2 == 0) ? 1.0f : 0.0f;

    for (int i = 0; i < maxPoints; ++i)
    {
        const float width = i + 1 < points ? x[i + 1] - x[i] : 0.0f;
        slope[i] = width > 1.0e-9f ? (y[i + 1] - y[i]) / width : 0.0f;
    }

    const int lastSegment = std::max (points, 2) - 2;
    for (int k = 0; k < indexSize; ++k)
    {
        const float v = (float) k / (float) indexSize;
        int j = 0;
        while (j < lastSegment && ! (v < x[j + 1]))
            ++j;
        index[k] = j;
    }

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
    restScale = 1.0f - shape[1] >= 1.0e-6f ? 1.0f / (1.0f - shape[1]) : 1.0f;
}
} // namespace txdsp
