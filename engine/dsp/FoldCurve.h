#pragma once

#include <cmath>

namespace txdsp
{
// The wavefolder's transfer curve: a piecewise-linear zig-zag between 1 and 0 over [0, 1] with
// `count` segments (1 to 21, fractional counts slide the points toward the next odd count), and
// the two fold maps that send every oversampled sample through it. The curve starts at 1 and ends
// at 0; a 64-entry index finds the segment of a value in a step or two. Unipolar is odd-symmetric
// and returns 0 at and beyond its input limit; Bipolar folds the whole input range with period 4
// and is inverting. Both maps return 0 for a non-finite input and never return a non-finite
// value. A plain value type: building and evaluating never allocate.
class FoldCurve
{
public:
    enum class Mode { Unipolar = 0, Bipolar = 1 };

    static constexpr int maxPoints = 24;
    static constexpr int indexSize = 64;

    // Rebuilds the curve for newCount segments; newLimit (at least 1) bounds the maps' input. The
    // points are only rebuilt when the effective count changes.
    void setShape (float newCount, float newLimit, Mode newMode) noexcept;

    // Writes the four shaping values for the fold-input blend u (clamped to [0, 1]); below 1 the
    // maps scale their input down and Unipolar gains a linear start region.
    void setBlend (float u) noexcept;

    // Curve value at v; v at or above 1 gives the last point's value.
    inline float evaluate (float v) const noexcept
    {
        if (v >= 1.0f)
            return lastValue();

        // The cell's first segment, a step down when v*64 rounded up into the next cell (or v is
        // negative), then one step up without a branch: most cells hold at most one point.
        const int cell = (int) ((v > 0.0f ? v : 0.0f) * (float) indexSize); // v < 1, so 0 ... 63
        int k = index[cell < indexSize - 1 ? cell : indexSize - 1];
        while (k > 0 && x[k] > v)
            --k;
        k += (int) ((k < points - 2) & (v >= x[k + 1]));
        while (k < points - 2 && v >= x[k + 1])
            ++k;
        return y[k] + (v - x[k]) * slope[k];
    }

    // The fold map of the current mode for one oversampled sample.
    inline float fold (float in) const noexcept
    {
        return mode == Mode::Bipolar ? foldBipolar (in) : foldUnipolar (in);
    }

    inline float foldUnipolar (float in) const noexcept
    {
        const float a = std::abs (in);
        if (! (a > 1.0e-4f)) // also catches NaN
            return 0.0f;

        float v = a * inputGain;
        if (shape[0] < 1.0f)
            v *= shape[2];

        float c;
        if (v >= limit)
        {
            c = lastValue();
        }
        else
        {
            // Back into [0, 1] with period 2; below 1 this leaves v exactly as it is, so it
            // needs no branch.
            const float r = v - 2.0f * std::trunc (v * 0.5f);
            v = r <= 1.0f ? r : 2.0f - r;

            if (shape[0] >= 1.0f)
            {
                c = v >= 1.0f ? lastValue() : evaluate (v);
            }
            else
            {
                const float p = shape[1];
                if (v < p || 1.0f - p < 1.0e-6f)
                {
                    const float rise = v * startScale;
                    c = rise < 1.0f ? rise : 1.0f;
                }
                else
                {
                    const float w = (v - p) * restScale;
                    c = w >= 1.0f ? lastValue() : evaluate (w);
                }
            }
        }
        return in < 0.0f ? -c : c;
    }

    inline float foldBipolar (float in) const noexcept
    {
        if (! (std::abs (in) < 1.0e30f)) // also catches NaN and infinity
            return 0.0f;

        const float g = shape[0] < 1.0f ? shape[3] : 1.0f;
        float z = scale * (in * inputGain * g);

        const float bound = limit * scale;
        z = z < -bound ? -bound : (z > bound ? bound : z);

        if (std::abs (z) > 1.0f)
        {
            const float t = z + 1.0f;
            float r = t - 4.0f * std::trunc (t * 0.25f);
            if (r < 0.0f)
                r += 4.0f;
            z = (r <= 2.0f ? r : 4.0f - r) - 1.0f;
        }

        const float v = (z + 1.0f) * 0.5f;
        const float c = v >= 1.0f ? lastValue() : evaluate (v);
        return 2.0f * c - 1.0f - centre;
    }

    // The fold map of the current mode on n oversampled samples in place, the Bipolar result
    // sign-turned when invertBipolar is set; the same values as the per-sample maps, eight at a
    // time where the processor has AVX2.
    void foldInPlace (float* u, int n, bool invertBipolar) const noexcept;

    // Value of the last point (0 once built); safe to call before the first build.
    inline float lastValue() const noexcept { return y[points > 0 ? points - 1 : 0]; }

    // Input gain of both maps ahead of the curve.
    static constexpr float inputGain = 1.156f;

    Mode mode = Mode::Unipolar;
    float count = -1.0f;  // count the points were built for; -1 forces the first build
    float limit = 1.0f;   // input bound of the maps, at least 1
    float centre = 0.0f;  // 2 * evaluate (0.5) - 1: output offset of the Bipolar map
    float shape[4] = { 1.0f, 0.0f, 1.0f, 1.0f }; // blend u, (1-u)^2, 2^(-4(1-u)), 0.00625^((1-u)^1.5)
    float scale = 1.0f;   // input scale of the Bipolar map
    float startScale = 1.0f; // 1 / shape[1]: Unipolar's linear start region stretched to [0, 1]
    float restScale = 1.0f;  // 1 / (1 - shape[1]): the rest of Unipolar's input range to [0, 1]
    int points = 0;       // 2 ... 24 once built
    float x[maxPoints] {};
    float y[maxPoints] {};
    float slope[maxPoints] {};
    int index[indexSize] {};
};
} // namespace txdsp
