/*
 * Turns a picture's alpha into a grid of coverage values and draws that grid as a folded, torn and
 * colour-fringed image. Data runs from the mask through the frame's coverage buffer to its float
 * pixels, whose colours are weighted by alpha, and finally into a JUCE image. The noise is seeded
 * from the time alone, so equal arguments give an equal picture and frames can be drawn in any
 * order. A frame passed in again only lends its buffers and image for reuse.
 */
#include "editor/ui/FoldMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace txui
{
namespace
{
// 64-bit linear congruential generator; each value is bits 16..47 of the state scaled to [0, 1).
struct Lcg
{
    std::uint64_t x;

    float next() noexcept
    {
        x = x * 25214903917ull + 11ull; // 0x5DEECE66D, modulo 2^64
        const auto bits = static_cast<std::uint32_t> (x >> 16);
        const float u = static_cast<float> (bits) * 2.3283064365386963e-10f; // 2^-32
        // Large values round up on conversion: 4294967295 becomes 2^32 as a float and would give
        // exactly 1.
        return std::min (u, 0.99999988f); // one float step below the largest float under 1
    }
};

// Triangle wave of period 4 between -1 and 1 that equals z + 1 on -2..0.
inline float triangle (float z) noexcept
{
    return std::abs (z - 4.0f * std::floor (z / 4.0f) - 2.0f) - 1.0f;
}

// Blends one float pixel towards an opaque colour by k.
inline void blendTowards (float* p, float r, float g, float b, float k) noexcept
{
    const float keep = 1.0f - k;
    p[0] = p[0] * keep + k * r;
    p[1] = p[1] * keep + k * g;
    p[2] = p[2] * keep + k * b;
    p[3] = p[3] * keep + k;
}

inline int roundHalfEven (float v) noexcept
{
    return static_cast<int> (std::nearbyint (v)); // default rounding mode: halves to even
}
} // namespace

// Only the picture's alpha counts, and it is stretched to the given size without keeping its
// proportions. An invalid picture gives a mask of zeros, which draws nothing.
FoldMask makeFoldMask (const juce::Image& picture, int w, int h)
{
    FoldMask mask;
    mask.width = std::max (w, 1);
    mask.height = std::max (h, 1);
    mask.coverage.assign (static_cast<size_t> (mask.width) * static_cast<size_t> (mask.height), 0.0f);

    juce::Image scratch (juce::Image::ARGB, mask.width, mask.height, true);
    {
        // The inner scope ends the drawing context before the pixels are read below.
        juce::Graphics g (scratch);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (picture.isValid())
            g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, (float) mask.width, (float) mask.height),
                         juce::RectanglePlacement::stretchToFit);
    }

    const juce::Image::BitmapData data (scratch, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.coverage[(size_t) (y * mask.width + x)] = data.getPixelColour (x, y).getAlpha() / 255.0f;
    return mask;
}

juce::Image renderFolded (const FoldMask& mask, float amount, double time, float spread, juce::Colour colour)
{
    FoldFrame frame;
    renderFolded (mask, amount, time, spread, colour, frame);
    return frame.image;
}

void renderFolded (const FoldMask& mask, float amount, double time, float spread, juce::Colour colour,
                   FoldFrame& frame)
{
    const float A = amount;
    const float S = spread;
    // A mask built by hand may disagree with its own size; sample only what it really holds.
    const int W = std::max (mask.width, 1);
    const int H = std::max (mask.height, 1);
    const bool maskUsable = mask.width >= 1 && mask.height >= 1
                            && mask.coverage.size() >= static_cast<size_t> (mask.width) * static_cast<size_t> (mask.height);
    const float Wf = (float) W;
    const float Hf = (float) H;

    // A negative spread could make the frame empty; keep at least one pixel.
    const int OW = std::max (roundHalfEven (1.9f * Wf), 1);
    const int OH = std::max (roundHalfEven (Hf + 40.0f * S), 1);
    const float OWf = (float) OW;
    const float OHf = (float) OH;

    // Bands and their offsets change once every 0.05 s.
    // Times far outside any intro (or not finite) are kept inside the range the slot number can hold.
    const double slots = std::isfinite (time) ? juce::jlimit (-9.0e18, 9.0e18, time / 0.05) : 0.0;
    // Time 0.12 falls into slot 2 and seeds the generator with 102.
    const auto slot = static_cast<std::int64_t> (slots);
    Lcg rng { static_cast<std::uint64_t> (slot + 100) };
    std::array<float, 7> s {};
    for (auto& v : s)
        v = rng.next();
    // Sorting makes the pairs 0-1, 2-3 and 4-5 separate bands that can't overlap. The number of
    // draws matters: one more or less would change the offsets taken next.
    std::sort (s.begin(), s.end());
    const float o1 = (2.0f * rng.next() - 1.0f) * 0.4f * A;
    const float o2 = (2.0f * rng.next() - 1.0f) * 0.4f * A;
    const float o3 = (2.0f * rng.next() - 1.0f) * 0.4f * A;

    const bool folding = A > 0.003f;
    // Height of the row blocks that share one source row: spread 1 and amount 1 give 6, so rows 0
    // to 5 all sample row 0.
    const float q = 5.0f * S * A + 1.0f;
    const float Tf = (float) time;
    // The small constant keeps the division by fade valid at amount 0.
    const float fade = 0.7f * A + 0.001f;

    auto& F = frame.coverage;
    F.assign ((size_t) OW * (size_t) OH, 0.0f);
    if (maskUsable)
    {
        for (int y = 0; y < OH; ++y)
        {
            const float yf = (float) y;
            const float yy = folding ? std::floor (yf / q) * q : yf;
            const float v = (yy - OHf / 2.0f) / (Hf / 2.0f);
            const float sy = v * Hf / 2.0f + Hf / 2.0f;
            // Written as a negation so that NaN is skipped too and never reaches the integer
            // conversion.
            if (! (sy >= 0.0f && sy <= Hf - 1.0f))
                continue;

            // Number of folds across the row, swaying with height and time. At amount 1 it lies
            // between 1.92 and 3.3; at amount 0 it is 1, which leaves the picture unfolded.
            const float b = (0.3f * std::sin (7.0f * v + 26.0f * Tf) + 0.7f) * 2.3f * A + 1.0f;

            float g = 0.0f;
            if (A > 0.25f)
            {
                const float t = yf / OHf;
                if (s[0] < t && t < s[1]) g = o1;
                if (s[2] < t && t < s[3]) g = o2;
                if (s[4] < t && t < s[5]) g = o3;
            }

            const size_t row = (size_t) std::min ((int) sy, H - 1) * (size_t) W;
            float* out = F.data() + (size_t) y * (size_t) OW;
            for (int x = 0; x < OW; ++x)
            {
                const float u = ((float) x - OWf / 2.0f) / (Wf / 2.0f);
                const float f = folding ? triangle (b * u - 1.0f) : u;
                const float sx = (f + g) * Wf / 2.0f + Wf / 2.0f;
                if (! (sx >= 0.0f && sx <= Wf - 1.0f))
                    continue;

                // Full strength up to the picture's own edge at |u| = 1, then a smooth fall to
                // zero over the width fade. At amount 1, |u| = 1.35 gives about half.
                const float e = juce::jlimit (0.0f, 1.0f, 1.0f - (std::abs (u) - 1.0f) / fade);
                const float smooth = e * e * (3.0f - 2.0f * e);
                if (smooth <= 0.0f)
                    continue;

                out[x] = smooth * mask.coverage[row + (size_t) std::min ((int) sx, W - 1)];
            }
        }
    }

    auto& P = frame.pixels;
    P.assign ((size_t) OW * (size_t) OH * 4, 0.0f);
    // Sideways shift of the colour fringes, 9 pixels at spread 1 and amount 1. A shift of 1 or
    // less draws none.
    const int d = (int) (9.0f * S * A);
    const float R = colour.getRed(), G = colour.getGreen(), B = colour.getBlue();
    for (int y = 0; y < OH; ++y)
    {
        for (int x = 0; x < OW; ++x)
        {
            const size_t i = (size_t) y * (size_t) OW + (size_t) x;
            float* p = P.data() + i * 4;
            if (d > 1)
            {
                // Reading d pixels to the right makes this tint appear as a copy moved left. The
                // bounds check keeps the look-up from wrapping into the next row.
                const float right = x + d < OW ? F[i + (size_t) d] * 0.25f * A : 0.0f;
                const float left = x >= d ? F[i - (size_t) d] * 0.25f * A : 0.0f;
                if (right > 0.0f)
                    blendTowards (p, 22.0f, 230.0f, 254.0f, right);
                if (left > 0.0f)
                    blendTowards (p, 253.0f, 188.0f, 237.0f, left);
            }
            // Drawn last, so the main colour hides the fringes wherever its coverage is 1.
            const float a = F[i];
            if (a > 0.0f)
                blendTowards (p, R, G, B, a);
        }
    }

    writeImage (P, OW, OH, frame.image, { 0, 0, OW, OH });
}

void writeImage (const std::vector<float>& pixels, int width, int height, juce::Image& image,
                 juce::Rectangle<int> area)
{
    if (width < 1 || height < 1)
    {
        image = {}; // JUCE cannot make an image without pixels
        return;
    }

    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height)
    {
        // A new image is blank, so the caller's partial area no longer suffices and everything is
        // written.
        image = juce::Image (juce::Image::ARGB, width, height, true);
        area = { 0, 0, width, height };
    }

    if (pixels.size() < (size_t) width * (size_t) height * 4)
        return;

    // A top above the buffer would read before its start; clip it like the left edge.
    const int x0 = std::max (area.getX(), 0);
    const int x1 = std::min (area.getRight(), width);
    const int y0 = std::max (area.getY(), 0);
    const int y1 = std::min (area.getBottom(), height);
    if (x0 >= x1 || y0 >= y1)
        return;

    const auto toByte = [] (float v) { return (juce::uint8) (int) juce::jlimit (0.0f, 255.0f, v); };

    // Coordinates in data start at the clipped corner, hence the subtraction below. Write-only
    // access doesn't promise the old contents, so empty pixels are set as well.
    juce::Image::BitmapData data (image, x0, y0, x1 - x0, y1 - y0, juce::Image::BitmapData::writeOnly);
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            const float* p = pixels.data() + ((size_t) y * (size_t) width + (size_t) x) * 4;
            const float a = p[3];
            juce::Colour c;
            // JUCE expects colours without the alpha weighting, so it is divided out: 100 at alpha
            // 0.5 becomes 200, with an alpha byte of 128. At or below the threshold the alpha byte
            // would come to about 0, and the division could hit zero.
            if (a > 0.002f)
                c = juce::Colour (toByte (p[0] / a + 0.5f), toByte (p[1] / a + 0.5f), toByte (p[2] / a + 0.5f),
                                  toByte (a * 255.0f + 0.5f));
            data.setPixelColour (x - x0, y - y0, c);
        }
    }
}
} // namespace txui
