/*
 * Measures which colours a disc picture shows at each angle and radius, then reads single lamp
 * colours back out of that table. The table is one flat array, built from the picture's vivid
 * pixels and averaged round the circle; the process builds it once and shares it read-only. A
 * lookup turns a direction and the rainbow's phase into a position between two angle cells, mixes
 * them and restyles the result as a bright lamp colour. A separate helper eases a shown colour
 * toward a new one.
 */
#include "DiscColours.h"

#include "panel/DiscSimulation.h"

#include <cmath>

namespace fundisc
{
namespace
{
constexpr int channels = 3;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Index of the red value; green and blue follow it. Cell 1, lamp 2 starts at (1 * 22 + 2) * 3 =
// 72.
size_t at (int cell, int lamp) noexcept
{
    return ((size_t) cell * lamps + (size_t) lamp) * channels;
}

juce::uint8 toByte (float x) noexcept
{
    if (x <= 0.0f)
        return 0;
    if (x >= 1.0f)
        return 255;
    return (juce::uint8) std::lround (255.0f * x);
}
} // namespace

std::vector<float> buildSpectrum (const juce::Image& disc)
{
    std::vector<float> spectrum ((size_t) (bins * lamps * channels), 1.0f);
    if (! disc.isValid())
        return spectrum;

    const auto width = disc.getWidth(), height = disc.getHeight();
    const auto half = (double) width / 2.0;
    const juce::Image::BitmapData pixels (disc, juce::Image::BitmapData::readOnly);

    // Lamp j sits at radius 76 + 96 j / 21 of the disc; a pixel counts toward the lamps near its
    // radius with a Gaussian of the lamp distance, the same for every angle.
    constexpr int radii = 209; // 72, 72.5, ..., 176
    constexpr int reach = 10;  // lamps k - 4 .. k + 5
    float near[radii][reach];
    int firstLamp[radii], lastLamp[radii];
    for (int i = 0; i < radii; ++i)
    {
        // The radius as a fractional lamp number. Radius 72 gives -0.875, which truncates to 0 and
        // reaches lamps 0 to 5; radius 176 gives 21.875 and reaches lamps 17 to 21. So j -
        // firstLamp stays below reach.
        const auto p = (72.0 + 0.5 * i - 76.0) / 96.0 * 21.0;
        const auto k = (int) p; // towards zero
        firstLamp[i] = std::max (k - 4, 0);
        lastLamp[i] = std::min (k + 5, lamps - 1);
        for (int j = firstLamp[i]; j <= lastLamp[i]; ++j)
            near[i][j - firstLamp[i]] = (float) std::exp (-0.5 * std::pow ((p - j) / 1.2, 2.0));
    }

    std::vector<double> sums ((size_t) (bins * lamps * channels), 0.0);
    std::vector<double> weights ((size_t) (bins * lamps), 1.0e-9);
    for (int c = 0; c < bins; ++c)
        for (int s = -2; s <= 2; ++s)
        {
            // Five rays half a cell apart, from one cell before the centre to one after, so
            // neighbouring cells overlap. Cell 0 looks along -0.5, 0, 0.5, 1 and 1.5 cells.
            const auto theta = twoPi * ((c + 0.5) + 0.5 * s) / bins;
            const auto cs = std::cos (theta), sn = std::sin (theta);
            for (int i = 0; i < radii; ++i)
            {
                const auto rho = 72.0 + 0.5 * i;
                const auto x = juce::jlimit (0, width - 1, (int) (2.0 * rho * cs + half));
                const auto y = juce::jlimit (0, height - 1, (int) (2.0 * rho * sn + half));
                const auto colour = pixels.getPixelColour (x, y); // unpremultiplied
                const auto r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();

                // Only bright, saturated, opaque pixels count.
                const auto L = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                const auto chroma = std::max ({ r, g, b }) - std::min ({ r, g, b });
                const auto lit = std::max (L - 0.2f, 0.0f) * chroma;
                // Squaring lets vivid pixels outweigh dull ones: pure yellow gets about 0.53,
                // white only the 1e-7 floor. Where nothing is vivid, that floor still leaves a
                // plain average of the nearby pixels.
                const auto q = (double) (lit * lit * colour.getFloatAlpha()) + 1.0e-7;

                for (int j = firstLamp[i]; j <= lastLamp[i]; ++j)
                {
                    const auto w = q * near[i][j - firstLamp[i]];
                    const auto o = at (c, j);
                    sums[o] += w * r;
                    sums[o + 1] += w * g;
                    sums[o + 2] += w * b;
                    weights[(size_t) c * lamps + (size_t) j] += w;
                }
            }
        }

    std::vector<double> mean (sums.size());
    // The three channels of a lamp share one weight, hence the division of the index.
    for (size_t i = 0; i < sums.size(); ++i)
        mean[i] = sums[i] / weights[i / channels];

    // Twice, every value becomes the mean of the 11 cells around it, round the circle.
    std::vector<double> smoothed (mean.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int c = 0; c < bins; ++c)
            for (int v = 0; v < lamps * channels; ++v)
            {
                double sum = 0.0;
                for (int d = -5; d <= 5; ++d)
                    sum += mean[(size_t) ((c + d + bins) % bins) * lamps * channels + (size_t) v];
                smoothed[(size_t) c * lamps * channels + (size_t) v] = sum / 11.0;
            }
        // After the swap, mean holds the newest pass, so it is the one to read once the loop ends.
        std::swap (mean, smoothed);
    }

    for (size_t i = 0; i < mean.size(); ++i)
        spectrum[i] = (float) mean[i];
    return spectrum;
}

std::shared_ptr<const std::vector<float>> sharedSpectrum (const juce::Image& disc)
{
    // Only the first call's picture is measured; later calls get that result whatever they pass.
    static const auto shared = std::make_shared<const std::vector<float>> (buildSpectrum (disc));
    return shared;
}

juce::Colour reflectionColour (const std::vector<float>& spectrum, double phase, float dx, float dy, int lamp)
{
    const auto u = std::atan2 ((double) dy, (double) dx) / twoPi - phase;
    // Cells hold the colour at their centres, hence the half-cell shift. For u = 0, v is -0.5, so
    // cells 255 and 0 mix in equal parts; the double remainder below turns the -1 into 255.
    const auto v = (u - std::floor (u)) * bins - 0.5;
    const auto c0 = ((int) std::floor (v) % bins + bins) % bins;
    const auto c1 = (c0 + 1) % bins;
    const auto f = (float) (v - std::floor (v));

    juce::uint8 rgb[channels];
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto a = spectrum[at (c0, lamp) + (size_t) ch], b = spectrum[at (c1, lamp) + (size_t) ch];
        rgb[ch] = toByte (a + f * (b - a));
    }

    const auto r = (float) rgb[0], g = (float) rgb[1], b = (float) rgb[2];
    const auto M = std::max ({ r, g, b }), m = std::min ({ r, g, b });
    auto hue = 0.0f;
    if (M > m)
    {
        if (r == M)
            hue = (g - b) / (M - m);
        else if (g == M)
            hue = 2.0f + (b - r) / (M - m);
        else
            hue = 4.0f + (r - g) / (M - m);
        hue /= 6.0f;
        // Red strongest with more blue than green gives a negative hue, which wraps to the violet
        // end.
        if (hue < 0.0f)
            hue += 1.0f;
    }
    // Weak colour is lifted steeply and strong colour levels off below 0.75: a saturation of 0.1
    // becomes about 0.34, and 0.5 about 0.71. Grey stays at 0, so its hue of 0 never shows; the
    // test on M avoids dividing by zero for black.
    const auto saturation = M > 0.0f ? (1.0f - std::exp (-6.0f * (M - m) / M)) * 0.75f : 0.0f;
    return juce::Colour (hue, saturation, 1.0f, (juce::uint8) 255);
}

juce::Colour glideColour (juce::Colour stored, juce::Colour target, float share)
{
    if (stored.getAlpha() == 0)
        return target;
    auto channel = [share] (juce::uint8 from, juce::uint8 to)
    {
        // From 100 to 200 with a share of 0.25 gives 125.
        const auto x = (float) from / 255.0f + ((float) to / 255.0f - (float) from / 255.0f) * share;
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (x * 255.0f));
    };
    return juce::Colour (channel (stored.getRed(), target.getRed()), channel (stored.getGreen(), target.getGreen()),
                         channel (stored.getBlue(), target.getBlue()), (juce::uint8) 255);
}
} // namespace fundisc
