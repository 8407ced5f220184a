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
    changes anything but its own rows of its output; everything else runs while no pass does.
    Both passes work on four values side by side in a vector register (SSE2 on x86-64), and
    renderRows on eight where the processor runs AVX2, each lane with the same float operations in
    the same order as one value alone (never fused), so that their pixels do not depend on how
    many are worked on at once or how the rows are sliced. */
class Optics
{
public:
    /** Four annulus pixels of one pixel row, lane by lane. A row whose count is not a multiple of
        four repeats its last pixel in the lanes left over, so those lanes write that pixel again
        with the same value. */
    struct Quad
    {
        float across[4];      // logical pixels from the disc centre along x
        float angle[4];       // turns, 0..1, from +x toward +y (clockwise on screen)
        float radius[4];      // logical pixels from the disc centre
        float fracAngle[4];   // the position in the lens cell toward the next angle cell, 0..255/256
        float fracRadius[4];  // and toward the next radial row
        int32_t lensCells[4]; // the lens cell (radial row 0..62, angle cell) and the next one
                              // round the circle, each radial row * 256 + angle cell, the
                              // latter in bits 16..31
        int32_t polar[4];     // where the unbent pixel reads the blur: the first cell of its
                              // polar row, times 512, plus its position toward the next row in
                              // 256ths (0..256)
        int32_t x[4];         // column in its row
    };

    static constexpr float innerRadius = 59.0f; // the annulus, logical pixels
    static constexpr float outerRadius = 174.6f;
    static constexpr int lensRows = 64; // radii 64 .. 182
    static constexpr int lensCells = 256;
    static constexpr int slicesPerPass = 16; // the row slices each pass is cut into

    /** Adopts the still pixels (premultiplied ARGB, size x size, `scale` device pixels per logical
        pixel, `centre` the picture's logical radius). When size, scale or centre changed, or
        nothing was built yet, rebuilds the annulus lists, the tables, the polar copy, the grain
        and the slices and returns true; the lens field is zeroed and the blur marked unbuilt. */
    bool prepare (const uint32_t* stillPixels, int size, float scale, float centre);

    /** Rebuilds toSrgb for that exponent. */
    void buildSrgb (float exponent);

    /** Derives lensSteps from lens, which the render pass reads where it needs only the blur:
        call after writing lens and before renderRows. */
    void prepareLensSteps() noexcept;

    /** Rows [rowStart, rowEnd) of smearPixels: the polar copy blurred along the angle by `smear`
        turns, with peak hold, grain and colour boost by `intensity`. */
    void buildSmear (int rowStart, int rowEnd) noexcept;

    /** The annulus pixels of rows [rowStart, rowEnd) of the size x size picture `out`. Its other
        pixels are left as they are: the caller keeps the still picture there. */
    void renderRows (uint32_t* out, int rowStart, int rowEnd) const noexcept;

    std::vector<Quad> quads;               // the annulus, row by row
    std::vector<int32_t> rowQuads;         // size + 1 indices into quads: row r has [rowQuads[r], rowQuads[r + 1])
    std::vector<int> renderSlices;         // row bounds of renderRows' slices, of about equal pixel counts
    std::vector<int> smearSlices;          // row bounds of buildSmear's slices, at multiples of four rows
    float nearest = 0.0f, farthest = 0.0f; // the least and the greatest radius of an annulus pixel
    std::vector<float> lens;               // lensRows x lensCells x (dx, dy, dAngle, dRadius)
    std::vector<float> lensSteps;          // lensRows x lensCells x (dAngle, dRadius, and the steps of both
                                           // to the next angle cell), from lens by prepareLensSteps
    const uint32_t* source = nullptr;
    int32_t size = 0;
    float scale = 0.0f;
    float centre = 0.0f;
    float rotation = 0.0f; // turns, 0..1
    float smear = 0.0f;    // turns, 0..1
    float rotCos = 1.0f, rotSin = 0.0f;
    bool lensOn = false;
    bool wideLanes = wideLanesRun(); // renderRows works on eight pixels at once (AVX2), else four

    /** True when the processor runs renderRows' eight-lane form. */
    static bool wideLanesRun() noexcept;
    std::vector<float> polar; // polarRows x polarAngles x (linear blue, green, red, alpha 0..255)
    int32_t polarRows = 0;
    int32_t polarAngles = 0; // a power of two, at least 256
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
    void buildSlices();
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
