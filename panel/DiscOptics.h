#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The picture of a spinning, sound-bent compact disc, made from the still disc picture.
namespace fundisc
{
/** Keeps, at one display scale, the pixels of the disc's reflective annulus with their polar
    coordinates, a polar copy of the still picture, its radial grain and the tables between sRGB
    bytes and linear light. Per frame it offers two passes over row ranges, which may run on
    several threads at once for disjoint ranges: buildSmear blurs the polar copy along the angle
    into smearPixels, renderRows writes the final pixels of the disc. Neither pass allocates or
    changes anything but its own rows of its output; everything else runs while no pass does. */
class Optics
{
public:
    /** One annulus pixel. */
    struct Px
    {
        uint16_t x;         // column in its row
        uint16_t cell;      // lens cell: radial row (0..62) * 256 + angle cell (0..255)
        uint8_t fracAngle;  // position toward the next angle cell, in 256ths
        uint8_t fracRadius; // position toward the next radial row, in 256ths
        float angle;        // turns, 0..1, from +x toward +y (clockwise on screen)
        float radius;       // logical pixels from the disc centre
    };

    static constexpr float innerRadius = 59.0f;  // the annulus, logical pixels
    static constexpr float outerRadius = 174.6f;
    static constexpr int lensRows = 64;          // radii 64 .. 182
    static constexpr int lensCells = 256;

    /** Adopts the still pixels (premultiplied ARGB, size x size, `scale` device pixels per logical
        pixel, `centre` the picture's logical radius). When size, scale or centre changed, or
        nothing was built yet, rebuilds the annulus lists, the tables, the polar copy and the
        grain and returns true; the lens field is zeroed and the blur marked unbuilt. */
    bool prepare (const uint32_t* stillPixels, int size, float scale, float centre);

    /** Rebuilds toSrgb for that exponent. */
    void buildSrgb (float exponent);

    /** Rows [rowStart, rowEnd) of smearPixels: the polar copy blurred along the angle by `smear`
        turns, with peak hold, grain and colour boost by `intensity`. */
    void buildSmear (int rowStart, int rowEnd) noexcept;

    /** Rows [rowStart, rowEnd) of the size x size picture `out`. */
    void renderRows (uint32_t* out, int rowStart, int rowEnd) const noexcept;

    std::vector<std::vector<Px>> rows; // annulus pixels of each pixel row, by column
    std::vector<float> lens;           // lensRows x lensCells x (dx, dy, dAngle, dRadius)
    const uint32_t* source = nullptr;
    int32_t size = 0;
    float scale = 0.0f;
    float centre = 0.0f;
    float rotation = 0.0f; // turns, 0..1
    float smear = 0.0f;    // turns, 0..1
    float rotCos = 1.0f, rotSin = 0.0f;
    bool lensOn = false;
    std::vector<float> polar; // polarRows x polarAngles x (linear blue, green, red, alpha 0..255)
    int32_t polarRows = 0;
    int32_t polarAngles = 0;  // a power of two, at least 256
    float toLinear[256] {};
    std::vector<uint32_t> smearPixels; // polarRows x polarAngles, premultiplied ARGB
    bool smearOn = false;
    bool smearDirty = false;
    float smearBuilt = -1.0f;
    float intensity = 0.0f;
    float gamma = -1.0f;
    uint8_t toSrgb[4096] {};
    std::vector<float> grain; // polarRows values in -1.5 .. 1.5

private:
    void buildRows();
    void buildPolar();
    void buildGrain();
};

/** The 8-bit blend of two premultiplied ARGB pixels, f of 256 toward b, two channels at once. */
inline uint32_t blendPixels (uint32_t a, uint32_t b, uint32_t f) noexcept
{
    const auto g = 256u - f;
    const auto rb = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    const auto ag = ((((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    return rb | (ag << 8);
}

/** A position's whole part and its fraction in 256ths, rounded (0..256). */
struct Split
{
    int whole;
    uint32_t frac;
};

inline Split split (float x) noexcept
{
    const auto whole = (int) x;
    return { whole, (uint32_t) (int) ((x - (float) whole) * 256.0f + 0.5f) };
}

/** Bilinear sample of premultiplied ARGB pixels at (x, y) inside [0, width - 1.001] x
    [0, height - 1.001], in 8-bit fixed point. */
inline uint32_t sampleBilinear (const uint32_t* pixels, int width, float x, float y) noexcept
{
    const auto [x0, fx] = split (x);
    const auto [y0, fy] = split (y);
    const auto* row = pixels + (size_t) y0 * (size_t) width + (size_t) x0;
    if (fx == 0 && fy == 0)
        return row[0];
    const auto top = blendPixels (row[0], row[1], fx);
    const auto bottom = blendPixels (row[width], row[width + 1], fx);
    return blendPixels (top, bottom, fy);
}
} // namespace fundisc
