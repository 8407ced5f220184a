#include "DiscOptics.h"

#include "panel/DiscLanes.h"
#include "panel/DiscSimulation.h"
#include "panel/DiscSlices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TORNELIX_DISC_SSE 1
#else
#define TORNELIX_DISC_SSE 0
#endif

// The eight-lane vectors below live only in this file's functions, most of them inlined into
// the one compiled for AVX2, so the warning about their calling convention elsewhere does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fundisc
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// x limited to lo..hi; not a number gives lo, so no sample position can leave its buffer.
inline float limit (float x, float lo, float hi) noexcept
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

using namespace lanes;

// Besides the float and integer vectors: eight 16-bit integers in one SSE2 register, and eight
// pixels in one AVX2 register.
using U4 = uint32_t __attribute__ ((vector_size (16)));
using U8 = uint16_t __attribute__ ((vector_size (16)));
using U8x = uint32_t __attribute__ ((vector_size (32)));

// Four-lane vectors side by side in one of twice the width (one part: the vector itself).
template <typename V>
[[gnu::always_inline]] inline V join (const V (&p)[1]) noexcept
{
    return p[0];
}

template <typename V>
[[gnu::always_inline]] inline auto join (const V (&p)[2]) noexcept
{
    return __builtin_shufflevector (p[0], p[1], 0, 1, 2, 3, 4, 5, 6, 7);
}

// a < b ? b : a (std::max (a, b)) and a < b ? a : b (std::min (a, b)) in each lane.
inline F4 maxOf (F4 a, F4 b) noexcept
{
#if TORNELIX_DISC_SSE
    return _mm_max_ps (b, a); // b > a ? b : a
#else
    return a < b ? b : a;
#endif
}

inline F4 minOf (F4 a, F4 b) noexcept
{
#if TORNELIX_DISC_SSE
    return _mm_min_ps (a, b);
#else
    return a < b ? a : b;
#endif
}

#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET inline F8 maxOf (F8 a, F8 b) noexcept { return _mm256_max_ps (b, a); }
TX_AVX2_UNFUSED_TARGET inline F8 minOf (F8 a, F8 b) noexcept { return _mm256_min_ps (a, b); }
#endif

// limit (x, lo, hi) in each lane, lo < hi: a lane that is not a number gives lo, as in limit.
template <typename F>
[[gnu::always_inline]] inline F limit (F x, float lo, float hi) noexcept
{
    return minOf (maxOf (F {} + lo, x), F {} + hi);
}

// Some lane of the comparison's result is true.
inline bool anyOf (I4 m) noexcept
{
#if TORNELIX_DISC_SSE
    return _mm_movemask_epi8 ((__m128i) m) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

template <typename F>
[[gnu::always_inline]] inline F smoothstepOf (F x) noexcept
{
    x = x < 0.0f ? F {} : (x > 1.0f ? F {} + 1.0f : x);
    return x * x * (3.0f - 2.0f * x);
}

// split () in each lane, for x >= 0.
template <typename F, typename I>
[[gnu::always_inline]] inline void splitOf (F x, I& whole, I& frac) noexcept
{
    whole = toInt (x);
    frac = toInt ((x - toFloat (whole)) * 256.0f + 0.5f);
}

// blendPixels () in each lane: the two channels of each half of a pixel in two 16-bit lanes,
// whose sums stay below 2^16 as the scalar form's stay below its channel's next byte.
// Vectors of 16-bit lanes as wide as U.
template <typename U>
struct HalfWords;
template <>
struct HalfWords<U4>
{
    using Type = U8;
};
template <>
struct HalfWords<U8x>
{
    using Type = uint16_t __attribute__ ((vector_size (32)));
};

template <typename U, typename I>
[[gnu::always_inline]] inline U blendOf (U a, U b, I f) noexcept
{
    using W = typename HalfWords<U>::Type;
    const auto fw = (W) (f | (f << 16)), gw = (W) ((256 - f) | ((256 - f) << 16));
    const auto rb = ((W) (a & 0x00ff00ffu) * gw + (W) (b & 0x00ff00ffu) * fw) >> 8;
    const auto ag = ((W) ((a >> 8) & 0x00ff00ffu) * gw + (W) ((b >> 8) & 0x00ff00ffu) * fw) >> 8;
    return (U) rb | ((U) ag << 8);
}

template <typename U, typename I>
[[gnu::always_inline]] inline U gather (const uint32_t* p, I at) noexcept
{
    U v;
    for (size_t l = 0; l < sizeof (I) / sizeof (int32_t); ++l)
        v[l] = p[at[l]];
    return v;
}

// The pixels at p[at] and p[at + 1] of each lane, each pair read at once.
inline void pairs (const uint32_t* p, I4 at, U4& first, U4& second) noexcept
{
    using Q2 = uint64_t __attribute__ ((vector_size (16)));
    uint64_t v[4];
    for (int l = 0; l < 4; ++l)
        std::memcpy (&v[l], p + at[l], sizeof (uint64_t));
    const auto lo = (U4) Q2 { v[0], v[1] }, hi = (U4) Q2 { v[2], v[3] };
    first = __builtin_shufflevector (lo, hi, 0, 2, 4, 6);
    second = __builtin_shufflevector (lo, hi, 1, 3, 5, 7);
}

// Where a bilinear sample reads: in each lane the pixel at `at`, the one after it along the row
// at `next`, the two a row below them, and the weights toward the next pixel and the next row.
template <typename I>
struct Taps
{
    I at, next, fx, fy;
};

// The four channels of pixels 0 and 1 and of pixels 2 and 3 in 16-bit lanes.
inline void widen (U4 v, U8& lo, U8& hi) noexcept
{
    using B16 = uint8_t __attribute__ ((vector_size (16)));
    const B16 zero {};
    const auto b = (B16) v;
    lo = (U8) __builtin_shufflevector (b, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    hi = (U8) __builtin_shufflevector (b, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// Each pixel's weight (the low half of its 32-bit lane, little-endian) over the four 16-bit lanes
// of its channels, as widen lays them.
inline void spread (I4 f, U8& lo, U8& hi) noexcept
{
    const auto w = (U8) f;
    lo = __builtin_shufflevector (w, w, 0, 0, 0, 0, 2, 2, 2, 2);
    hi = __builtin_shufflevector (w, w, 4, 4, 4, 4, 6, 6, 6, 6);
}

// The channels widen spread, each at most 255, back in bytes.
inline U4 narrow (U8 lo, U8 hi) noexcept
{
    using B16 = uint8_t __attribute__ ((vector_size (16)));
    return (U4) __builtin_shufflevector ((B16) lo, (B16) hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

#if TX_HAS_AVX2_FORM
// Lanes 0..3 and lanes 4..7 of eight-lane vectors, each as a four-lane one.
TX_AVX2_UNFUSED_TARGET inline I4 lower (I8 x) noexcept
{
    return __builtin_shufflevector (x, x, 0, 1, 2, 3);
}
TX_AVX2_UNFUSED_TARGET inline I4 upper (I8 x) noexcept
{
    return __builtin_shufflevector (x, x, 4, 5, 6, 7);
}

TX_AVX2_UNFUSED_TARGET inline bool anyOf (I8 m) noexcept
{
    return _mm256_movemask_epi8 ((__m256i) m) != 0;
}

TX_AVX2_UNFUSED_TARGET inline void pairs (const uint32_t* p, I8 at, U8x& first, U8x& second) noexcept
{
    U4 firsts[2], seconds[2];
    pairs (p, lower (at), firsts[0], seconds[0]);
    pairs (p, upper (at), firsts[1], seconds[1]);
    first = join (firsts);
    second = join (seconds);
}

using W16 = uint16_t __attribute__ ((vector_size (32)));

// The four channels of pixels 0..3 and of pixels 4..7 in 16-bit lanes.
TX_AVX2_UNFUSED_TARGET inline void widen (U8x v, W16& lo, W16& hi) noexcept
{
    lo = (W16) _mm256_cvtepu8_epi16 (_mm256_castsi256_si128 ((__m256i) v));
    hi = (W16) _mm256_cvtepu8_epi16 (_mm256_extracti128_si256 ((__m256i) v, 1));
}

TX_AVX2_UNFUSED_TARGET inline void spread (I8 f, W16& lo, W16& hi) noexcept
{
    const auto w = (__m256i) (f | (f << 16));
    lo = (W16) _mm256_permutevar8x32_epi32 (w, _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3));
    hi = (W16) _mm256_permutevar8x32_epi32 (w, _mm256_setr_epi32 (4, 4, 5, 5, 6, 6, 7, 7));
}

// Each channel is at most 255, so packing saturates nothing; the pack interleaves the 64-bit
// quarters as pixels 0-1, 4-5, 2-3, 6-7, put back in order.
TX_AVX2_UNFUSED_TARGET inline U8x narrow (W16 lo, W16 hi) noexcept
{
    return (U8x) _mm256_permute4x64_epi64 (_mm256_packus_epi16 ((__m256i) lo, (__m256i) hi), 0xd8);
}
#endif

template <typename U, typename I>
[[gnu::always_inline]] inline U bilinear (const uint32_t* p, int rowLength, const Taps<I>& t) noexcept
{
    U t0, t1, b0, b1;
    if (anyOf (t.next != t.at + 1))
    {
        // Round the polar picture's seam, the next column is column 0.
        t0 = gather<U> (p, t.at);
        t1 = gather<U> (p, t.next);
        b0 = gather<U> (p + rowLength, t.at);
        b1 = gather<U> (p + rowLength, t.next);
    }
    else
    {
        pairs (p, t.at, t0, t1);
        pairs (p + rowLength, t.at, b0, b1);
    }
    // blendOf (blendOf (t0, t1, fx), blendOf (b0, b1, fx), fy) with each channel in a 16-bit
    // lane of its own, each pixel's weight spread over its four channels.
    using W = typename HalfWords<U>::Type;
    W t0l, t0h, t1l, t1h, b0l, b0h, b1l, b1h, fxl, fxh, fyl, fyh;
    widen (t0, t0l, t0h);
    widen (t1, t1l, t1h);
    widen (b0, b0l, b0h);
    widen (b1, b1l, b1h);
    spread (t.fx, fxl, fxh);
    spread (t.fy, fyl, fyh);
    const auto gxl = 256 - fxl, gxh = 256 - fxh, gyl = 256 - fyl, gyh = 256 - fyh;
    const auto topl = (t0l * gxl + t1l * fxl) >> 8, toph = (t0h * gxh + t1h * fxh) >> 8;
    const auto bottoml = (b0l * gxl + b1l * fxl) >> 8, bottomh = (b0h * gxh + b1h * fxh) >> 8;
    return narrow ((topl * gyl + bottoml * fyl) >> 8, (toph * gyh + bottomh * fyh) >> 8);
}

// Four vectors of four lanes transposed: lane j of vector i becomes lane i of vector j.
inline void transpose (F4& a, F4& b, F4& c, F4& d) noexcept
{
    const auto t0 = __builtin_shufflevector (a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const auto t2 = __builtin_shufflevector (a, b, 2, 6, 3, 7), t3 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
    b = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
    c = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
}

#if TX_HAS_AVX2_FORM
// The transposition above in lanes 0..3 and in lanes 4..7 of eight-lane vectors, each half on
// its own.
TX_AVX2_UNFUSED_TARGET inline void transpose (F8& a, F8& b, F8& c, F8& d) noexcept
{
    const auto t0 = __builtin_shufflevector (a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto t1 = __builtin_shufflevector (c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto t2 = __builtin_shufflevector (a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const auto t3 = __builtin_shufflevector (c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    a = __builtin_shufflevector (t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    b = __builtin_shufflevector (t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    c = __builtin_shufflevector (t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    d = __builtin_shufflevector (t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}
#endif

// In each group of four lanes, lanes 2 and 3 brought under lanes 0 and 1 (and back).
inline F4 stepsUnder (F4 v) noexcept { return __builtin_shufflevector (v, v, 2, 3, 0, 1); }
#if TX_HAS_AVX2_FORM
TX_AVX2_UNFUSED_TARGET inline F8 stepsUnder (F8 v) noexcept { return __builtin_shufflevector (v, v, 2, 3, 0, 1, 6, 7, 4, 5); }
#endif
} // namespace

bool Optics::prepare (const uint32_t* stillPixels, int newSize, float newScale, float newCentre)
{
    source = stillPixels;
    if (! rowQuads.empty() && newSize == size && std::abs (newScale - scale) < 1.0e-6f && newCentre == centre)
        return false;

    size = newSize;
    scale = newScale;
    centre = newCentre;

    for (int v = 0; v < 256; ++v)
    {
        const auto c = v / 255.0;
        toLinear[v] = (float) (c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4));
    }
    buildPolar();
    buildRows();
    buildSlices();
    lens.assign ((size_t) (lensRows * lensCells * 4), 0.0f);
    lensSteps.assign (lens.size(), 0.0f);
    buildGrain();
    smearBuilt = -1.0f;
    return true;
}

void Optics::buildRows()
{
    quads.clear();
    rowQuads.assign ((size_t) size + 1, 0);
    nearest = outerRadius;
    farthest = innerRadius;
    const auto lastPolarRow = (float) polarRows - 1.001f;

    for (int r = 0; r < size; ++r)
    {
        rowQuads[(size_t) r] = (int32_t) quads.size();
        const auto ly = (r + 0.5) / scale - centre;
        int lane = 0;
        for (int c = 0; c < size; ++c)
        {
            const auto lx = (c + 0.5) / scale - centre;
            const auto rad = std::sqrt (lx * lx + ly * ly);
            if (rad < innerRadius || rad > outerRadius)
                continue;

            auto angle = std::atan2 (ly, lx) / twoPi;
            if (angle < 0.0)
                angle += 1.0;
            if (angle >= 1.0)
                angle = 0.0;

            const auto a = angle * lensCells - 0.5;
            const auto angleCell = ((int) std::floor (a) + lensCells) % lensCells;
            const auto fracAngle = std::min ((int) ((a - std::floor (a)) * 256.0), 255);

            const auto i = std::clamp ((rad - 64.0) / 118.0 * lensRows - 0.5, 0.0, 62.999);
            const auto radialRow = (int) i;
            const auto fracRadius = std::min ((int) ((i - radialRow) * 256.0), 255);

            // Where the render pass reads the blur when the lens does not bend the pixel.
            const auto radius = (float) rad;
            const auto [polarRow, polarFrac] = split (limit ((radius - innerRadius) * scale, 0.0f, lastPolarRow));
            nearest = std::min (nearest, radius);
            farthest = std::max (farthest, radius);

            if (lane == 0)
                quads.emplace_back();
            auto& q = quads.back();
            q.across[lane] = ((float) c + 0.5f) / scale - centre;
            q.angle[lane] = (float) angle;
            q.radius[lane] = radius;
            q.fracAngle[lane] = (float) fracAngle / 256.0f;
            q.fracRadius[lane] = (float) fracRadius / 256.0f;
            q.lensCells[lane] = (radialRow * 256 + angleCell) | (radialRow * 256 + (angleCell + 1) % lensCells) << 16;
            q.polar[lane] = polarRow * polarAngles * 512 + (int32_t) polarFrac;
            q.x[lane] = c;
            lane = (lane + 1) % 4;
        }

        // The lanes left over repeat the row's last pixel.
        for (; lane > 0 && lane < 4; ++lane)
        {
            auto& q = quads.back();
            q.across[lane] = q.across[lane - 1];
            q.angle[lane] = q.angle[lane - 1];
            q.radius[lane] = q.radius[lane - 1];
            q.fracAngle[lane] = q.fracAngle[lane - 1];
            q.fracRadius[lane] = q.fracRadius[lane - 1];
            q.lensCells[lane] = q.lensCells[lane - 1];
            q.polar[lane] = q.polar[lane - 1];
            q.x[lane] = q.x[lane - 1];
        }
    }
    rowQuads[(size_t) size] = (int32_t) quads.size();
}

void Optics::buildSlices()
{
    // A row costs its annulus pixels and a little of its own.
    std::vector<int> weights ((size_t) size);
    for (int r = 0; r < size; ++r)
        weights[(size_t) r] = 4 * (rowQuads[(size_t) r + 1] - rowQuads[(size_t) r]) + 16;
    renderSlices = balancedSlices (weights, slicesPerPass);

    // The blur pass works on four rows at once: its slices are whole groups of four.
    smearSlices = balancedSlices (std::vector<int> ((size_t) (polarRows + 3) / 4, 1), slicesPerPass);
    for (auto& b : smearSlices)
        b = std::min (4 * b, polarRows);
}

void Optics::buildPolar()
{
    // One radial row per device pixel across the annulus (plus two), and enough angle columns for
    // one per device pixel round the outer edge, as a power of two so that columns wrap by a mask.
    const auto across = (int) std::ceil (115.6 * scale);
    // At scale 2 the 115.6 logical pixels need 232 rows, plus two. The count never drops below 2,
    // so that two rows can always be mixed.
    polarRows = across < 1 ? 2 : across + 2;
    polarAngles = 256;
    // At scale 1, 256 and 512 fall short of 548.5, so 1024 columns are used.
    while (polarAngles < 548.5221 * scale)
        polarAngles *= 2;

    polar.assign ((size_t) polarRows * (size_t) polarAngles * 4, 0.0f);
    grain.assign ((size_t) polarRows, 0.0f);
    // Bilinear sampling needs a neighbouring pixel both ways; a smaller picture leaves the polar
    // copy all zero.
    if (size < 2)
        return;

    // Keeps the whole part of a position at size - 2 or less, so the neighbour read beside it
    // stays in the picture.
    const auto edge = (float) size - 1.001f;
    for (int q = 0; q < polarRows; ++q)
    {
        const auto radius = q / scale + innerRadius;
        for (int k = 0; k < polarAngles; ++k)
        {
            const auto theta = twoPi * (k + 0.5) / polarAngles;
            const auto x = limit ((float) ((std::cos (theta) * radius + centre) * scale - 0.5), 0.0f, edge);
            const auto y = limit ((float) ((std::sin (theta) * radius + centre) * scale - 0.5), 0.0f, edge);
            const auto p = sampleBilinear (source, size, x, y);

            const auto alpha = p >> 24;
            uint32_t ch[3] = { p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff }; // blue, green, red
            // Colour is stored unpremultiplied, so the smear averages it apart from alpha: a
            // channel of 64 at alpha 128 becomes 127. The limit catches channels larger than their
            // alpha, and alpha 0 is left alone to avoid dividing by zero.
            if (alpha > 0 && alpha < 255)
                for (auto& c : ch)
                    c = std::min (c * 255 / alpha, 255u);

            auto* cell = &polar[((size_t) q * (size_t) polarAngles + (size_t) k) * 4];
            cell[0] = toLinear[ch[0]];
            cell[1] = toLinear[ch[1]];
            cell[2] = toLinear[ch[2]];
            cell[3] = (float) alpha;
        }
    }
}

void Optics::buildGrain()
{
    // A fixed noise along the radius, smoothed over about a logical pixel and normalised to unit
    // RMS, so the blurred rings shimmer the same way on every run.
    const auto n = (size_t) polarRows;
    std::vector<float> noise (n), smooth (n);
    uint32_t x = 12345;
    for (auto& g : noise)
    {
        x = x * 1664525u + 1013904223u;
        // The upper 24 bits scaled to -1 up to just below 1; the fixed seed makes the sequence
        // repeat.
        g = (float) ((x >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0);
    }

    const auto R = std::max (1, (int) std::lround (1.2 * scale));
    double power = 0.0;
    for (int j = 0; j < polarRows; ++j)
    {
        // The window shrinks at both ends, and the sum is divided by the rows really in it. Scale
        // 2 gives R = 2, five rows in the middle.
        const auto from = std::max (0, j - R), to = std::min (polarRows - 1, j + R);
        double sum = 0.0;
        for (int i = from; i <= to; ++i)
            sum += noise[(size_t) i];
        smooth[(size_t) j] = (float) (sum / (to - from + 1));
        power += (double) smooth[(size_t) j] * smooth[(size_t) j];
    }

    const auto rms = (float) std::sqrt (power / (double) n);
    // The small addend avoids dividing by zero. The limit of 1.5 keeps the later brightness factor
    // within 0.91 to 1.09 at full intensity.
    for (size_t j = 0; j < n; ++j)
        grain[j] = std::clamp (smooth[j] / (rms + 1.0e-6f), -1.5f, 1.5f);
}

void Optics::prepareLensSteps() noexcept
{
    for (int row = 0; row < lensRows; ++row)
        for (int c = 0; c < lensCells; ++c)
        {
            const auto* here = &lens[(size_t) (row * lensCells + c) * 4];
            const auto* next = &lens[(size_t) (row * lensCells + (c + 1) % lensCells) * 4];
            auto* step = &lensSteps[(size_t) (row * lensCells + c) * 4];
            step[0] = here[2];
            step[1] = here[3];
            step[2] = next[2] - here[2];
            step[3] = next[3] - here[3];
        }
}

void Optics::buildSrgb (float exponent)
{
    gamma = exponent;
    for (int i = 0; i < 4096; ++i)
    {
        // The table's index is linear light times 4095. The exponent bends that light before the
        // sRGB curve, so 1 gives the plain conversion and less than 1 brightens.
        const auto x = std::pow (i / 4095.0, (double) exponent);
        const auto y = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow (x, 1.0 / 2.4) - 0.055;
        toSrgb[i] = (uint8_t) std::clamp (255.0 * y + 0.5, 0.0, 255.0);
    }
}

void Optics::buildSmear (int rowStart, int rowEnd) noexcept
{
    const auto E = polarAngles;
    const auto tail = std::max (0.25f, smear * (float) E);
    const auto k = std::exp (-1.0f / tail);
    const auto keep = 1.0f - k;
    const auto wrap = 1.0f / (1.0f - std::pow (k, (float) E)); // 1 / (1 - k^E)
    const auto d = intensity;
    const auto peakMix = 0.9f * d;
    const auto sat = 0.5f * d + 1.0f;
    const bool peaks = peakMix > 0.0f;

    // Four rows at a time, one in each lane, each colour channel in a register of its own: the
    // four rows' recursions run side by side. A group of fewer than four rows repeats its last
    // row in the lanes left over and stores only its own.
    const auto last = std::min (rowEnd, polarRows);
    for (int i = std::max (rowStart, 0); i < last; i += 4)
    {
        const auto count = std::min (4, last - i);
        const float* in[4];
        uint32_t* out[4];
        F4 O {}, D {};
        for (int l = 0; l < 4; ++l)
        {
            const auto row = i + std::min (l, count - 1);
            const auto u = grain[(size_t) row];
            const auto v = std::min (0.12f * (float) E, 0.4f * tail * (0.25f * d * u + 1.0f));
            O[l] = std::exp (-1.0f / std::max (0.25f, v));
            D[l] = 1.0f + 0.06f * d * u;
            in[l] = &polar[(size_t) row * (size_t) E * 4];
            out[l] = &smearPixels[(size_t) row * (size_t) E];
        }

        // Column j of the four rows: blue, green, red and alpha, each across the rows.
        F4 x[4];
        const auto column = [&] (int j) {
            for (int l = 0; l < 4; ++l)
                x[l] = load<F4> (in[l] + (size_t) j * 4);
            transpose (x[0], x[1], x[2], x[3]);
        };

        // First sweep, from the last column to the first: the exponential tail reaching column 0
        // (t_0) and the peak hold warmed up, so that both wrap round the circle. Here each row's
        // four channels share a register, the rows' recursions side by side, and the results are
        // turned into channels across the rows afterwards. (The alpha channel's peak is never
        // used.)
        F4 acc[4] {}, peak[4] {};
        for (int j = E - 1; j >= 0; --j)
            for (int l = 0; l < 4; ++l)
            {
                const auto cell = load<F4> (in[l] + (size_t) j * 4);
                acc[l] = acc[l] * k + cell * keep;
                if (peaks)
                    peak[l] = maxOf (O[l] * peak[l], cell);
            }
        transpose (acc[0], acc[1], acc[2], acc[3]);
        transpose (peak[0], peak[1], peak[2], peak[3]);

        // Second sweep: the circular tail T_j = t_j + k^(E - j) t_0 / (1 - k^E), which obeys the
        // same recursion as t_j once started at the last column, so no column needs storing.
        column (E - 1);
        F4 T[4];
        for (int c = 0; c < 4; ++c)
            T[c] = x[c] * keep + k * acc[c] * wrap;
        for (int j = E - 1; j >= 0; --j)
        {
            column (j);
            if (j < E - 1)
                for (int c = 0; c < 4; ++c)
                    T[c] = T[c] * k + x[c] * keep;

            F4 colour[3] = { T[0], T[1], T[2] }; // blue, green, red
            if (peaks)
            {
                for (int c = 0; c < 3; ++c)
                {
                    peak[c] = maxOf (O * peak[c], x[c]);
                    colour[c] = (colour[c] + (peak[c] - colour[c]) * peakMix) * D;
                }
                const auto M = 0.2126f * colour[2] + 0.7152f * colour[1] + 0.0722f * colour[0];
                for (auto& c : colour)
                    c = maxOf (F4 {}, (c - M) * sat + M);
            }

            // Each row's bytes through the table, premultiplied by alpha as (b a 32897) >> 23,
            // which leaves b as it is when a is 255.
            int32_t alpha[4], at[3][4];
            const auto a = toInt (limit (T[3] + 0.5f, 0.0f, 255.0f));
            std::memcpy (alpha, &a, sizeof (a));
            for (int c = 0; c < 3; ++c)
            {
                const auto index = toInt (limit (colour[c] * 4095.0f + 0.5f, 0.0f, 4095.0f));
                std::memcpy (at[c], &index, sizeof (index));
            }
            for (int l = 0; l < count; ++l)
            {
                const auto alphaOf = (uint32_t) alpha[l];
                uint32_t pixel = alphaOf << 24;
                for (int c = 0; c < 3; ++c)
                {
                    auto b = (uint32_t) toSrgb[at[c][l]];
                    if (alphaOf < 255)
                        b = (b * alphaOf * 32897u) >> 23;
                    pixel |= b << (8 * c);
                }
                out[l][j] = pixel;
            }
        }
    }
}

namespace
{
// How many annulus pixels renderRows works on side by side: one Quad in four lanes (SSE2), or
// two in eight (AVX2), lanes 0..3 from the first and 4..7 from the second.
struct Narrow
{
    static constexpr int quads = 1;
    using F = F4;
    using I = I4;
    using U = U4;
};

struct Wide
{
    static constexpr int quads = 2;
    using F = F8;
    using I = I8;
    using U = U8x;
};

// The same four-lane member of each of the quads, side by side.
template <typename L, typename V, typename A>
[[gnu::always_inline]] inline auto lanes (const std::array<const Optics::Quad*, L::quads>& q, A Optics::Quad::*m) noexcept
{
    V parts[L::quads];
    for (int j = 0; j < L::quads; ++j)
        parts[j] = load<V> (q[(size_t) j]->*m);
    return join (parts);
}

template <typename L>
[[gnu::always_inline]] inline void renderWith (const Optics& o, uint32_t* out, int rowStart, int rowEnd) noexcept
{
    using F = typename L::F;
    using I = typename L::I;
    using U = typename L::U;
    using Quad = Optics::Quad;
    const auto E = o.polarAngles;
    const auto mask = E - 1;
    const auto shift = __builtin_ctz ((unsigned) E); // E = 2^shift
    const auto blur = o.smear * (float) twoPi * o.scale; // blur length in device pixels per logical radius
    const auto size = o.size;
    const auto edge = (float) size - 1.001f;
    const auto lastPolarRow = (float) o.polarRows - 1.001f;
    const bool still = ! o.lensOn && o.rotation == 0.0f;
    const auto s = o.scale, mid = o.centre, cs = o.rotCos, sn = o.rotSin, turned = o.rotation;
    const bool bent = o.lensOn;
    const auto* lensCell = o.lens.data();
    const auto* lensStep = o.lensSteps.data();
    const auto* blurred0 = o.smearPixels.data();
    const auto* still0 = o.source;
    const auto width = size;
    constexpr auto lensCells = Optics::lensCells;
    constexpr auto innerRadius = Optics::innerRadius;

    // The blur's weight Q = smoothstep (fade): 0 where the blur is under 0.8 device pixels long,
    // 1 from 2.5 pixels up. The fade grows with the radius, so when it reaches 1 at the nearest
    // pixel every pixel is blurred alone, and when it is at most 0 at the farthest every pixel
    // is sharp alone.
    const auto fade = [blur] (auto radius) { return (blur * radius - 0.8f) / 1.7f; };
    const bool sharpNeeded = ! (fade (o.nearest) >= 1.0f), blurNeeded = fade (o.farthest) > 0.0f;

    // Each row's quads in chunks, in two steps: first where every pixel samples, then the samples.
    // The second step's loads then have their addresses long before they are needed, and the
    // processor overlaps them across the chunk.
    constexpr int chunk = 8 / L::quads;
    Taps<I> sharpTaps[chunk], blurTaps[chunk];
    I weights[chunk];

    for (int r = std::max (rowStart, 0); r < std::min (rowEnd, size); ++r)
    {
        const auto* in = o.source + (size_t) r * (size_t) size;
        auto* row = out + (size_t) r * (size_t) size;
        const auto ly0 = ((float) r + 0.5f) / s - mid;

        // A row whose quad count is not a multiple of L::quads repeats its last quad in the
        // lanes left over, which then write its pixels again with the same values.
        const auto first = (size_t) o.rowQuads[(size_t) r], last = (size_t) o.rowQuads[(size_t) r + 1];
        const auto steps = (last - first + L::quads - 1) / L::quads;
        for (size_t s0 = 0; s0 < steps; s0 += chunk)
        {
            const auto n = (int) std::min ((size_t) chunk, steps - s0);
            const auto quadsOf = [&] (int i) {
                std::array<const Quad*, L::quads> q;
                for (int j = 0; j < L::quads; ++j)
                    q[(size_t) j] = &o.quads[std::min (first + (s0 + (size_t) i) * L::quads + (size_t) j, last - 1)];
                return q;
            };
            for (int i = 0; i < n; ++i)
            {
                const auto q = quadsOf (i);
                const auto radius = lanes<L, F4> (q, &Quad::radius);

                // The lens's displacement at each pixel, from the four cells around it: each
                // pixel's four channels interpolated in the lanes (each quad's pixel l in a
                // four-lane group of its own), then the lanes turned into channels.
                F N[4] {};
                if (bent && ! sharpNeeded)
                {
                    // The blur alone reads only the angle and the radius: each cell with its steps
                    // toward the next angle cell, two loads a pixel, the steps brought under their
                    // values to be weighed. The same operations as below on those two channels.
                    for (int l = 0; l < 4; ++l)
                    {
                        F4 c0[L::quads], c1[L::quads], fa[L::quads], fr[L::quads];
                        for (int j = 0; j < L::quads; ++j)
                        {
                            const auto* step = lensStep + (size_t) (q[(size_t) j]->lensCells[l] & 0xffff) * 4;
                            c0[j] = load<F4> (step);
                            c1[j] = load<F4> (step + lensCells * 4);
                            fa[j] = F4 {} + q[(size_t) j]->fracAngle[l];
                            fr[j] = F4 {} + q[(size_t) j]->fracRadius[l];
                        }
                        const auto C0 = join (c0), C1 = join (c1);
                        const auto top = C0 + stepsUnder (C0) * join (fa);
                        const auto bottom = C1 + stepsUnder (C1) * join (fa);
                        N[l] = top + (bottom - top) * join (fr);
                    }
                    transpose (N[0], N[1], N[2], N[3]);
                    N[2] = N[0];
                    N[3] = N[1];
                }
                else if (bent)
                {
                    for (int l = 0; l < 4; ++l)
                    {
                        F4 a00[L::quads], a01[L::quads], a10[L::quads], a11[L::quads], fa[L::quads], fr[L::quads];
                        for (int j = 0; j < L::quads; ++j)
                        {
                            const auto* c00 = lensCell + (size_t) (q[(size_t) j]->lensCells[l] & 0xffff) * 4;
                            const auto* c01 = lensCell + (size_t) (q[(size_t) j]->lensCells[l] >> 16) * 4;
                            a00[j] = load<F4> (c00);
                            a01[j] = load<F4> (c01);
                            a10[j] = load<F4> (c00 + lensCells * 4);
                            a11[j] = load<F4> (c01 + lensCells * 4);
                            fa[j] = F4 {} + q[(size_t) j]->fracAngle[l];
                            fr[j] = F4 {} + q[(size_t) j]->fracRadius[l];
                        }
                        const auto A00 = join (a00), A01 = join (a01), A10 = join (a10), A11 = join (a11);
                        const auto top = A00 + (A01 - A00) * join (fa);
                        const auto bottom = A10 + (A11 - A10) * join (fa);
                        N[l] = top + (bottom - top) * join (fr);
                    }
                    transpose (N[0], N[1], N[2], N[3]);
                }

                if (sharpNeeded && ! still)
                {
                    const auto lx = lanes<L, F4> (q, &Quad::across) + N[0];
                    const auto ly = ly0 + N[1];
                    // The point turned back by the rotation.
                    const auto px = limit ((lx * cs + ly * sn + mid) * s - 0.5f, 0.0f, edge);
                    const auto py = limit ((-lx * sn + ly * cs + mid) * s - 0.5f, 0.0f, edge);
                    auto& t = sharpTaps[i];
                    I x0, y0;
                    splitOf (px, x0, t.fx);
                    splitOf (py, y0, t.fy);
                    t.at = y0 * width + x0;
                    t.next = t.at + 1;
                }

                if (blurNeeded)
                {
                    auto a = lanes<L, F4> (q, &Quad::angle) + N[2] - turned;
                    a = limit (a - floorOf (a), 0.0f, 1.0f);
                    auto column = a * (float) E - 0.5f;
                    column = column < 0.0f ? column + (float) E : column;
                    auto& t = blurTaps[i];
                    I x0, polarRow;
                    splitOf (column, x0, t.fx);
                    if (bent)
                    {
                        splitOf (limit ((radius + N[3] - innerRadius) * s, 0.0f, lastPolarRow), polarRow, t.fy);
                        polarRow <<= shift;
                    }
                    else
                    {
                        const auto unbent = lanes<L, I4> (q, &Quad::polar);
                        polarRow = unbent >> 9;
                        t.fy = unbent & 511;
                    }
                    const auto c0 = x0 & mask;
                    t.at = polarRow + c0;
                    t.next = polarRow + ((c0 + 1) & mask);
                }

                if (sharpNeeded && blurNeeded)
                    weights[i] = toInt (smoothstepOf (fade (radius)) * 256.0f + 0.5f);
            }

            for (int i = 0; i < n; ++i)
            {
                const auto q = quadsOf (i);
                const auto x = lanes<L, I4> (q, &Quad::x);
                U pixel;
                if (! sharpNeeded)
                    pixel = bilinear<U> (blurred0, E, blurTaps[i]);
                else
                {
                    pixel = still ? gather<U> (in, x) : bilinear<U> (still0, width, sharpTaps[i]);
                    // Q 0 leaves the sharp pixel and Q 1 the blurred one exactly.
                    if (blurNeeded)
                        pixel = blendOf (pixel, bilinear<U> (blurred0, E, blurTaps[i]), weights[i]);
                }
                for (int l = 0; l < 4 * L::quads; ++l)
                    row[x[l]] = pixel[l];
            }
        }
    }
}

void renderNarrow (const Optics& o, uint32_t* out, int rowStart, int rowEnd) noexcept
{
    renderWith<Narrow> (o, out, rowStart, rowEnd);
}

#if TX_HAS_AVX2_FORM
// Compiled for AVX2 without FMA, so each product and sum rounds on its own as in renderNarrow.
TX_AVX2_UNFUSED_TARGET __attribute__ ((flatten)) void renderWide (const Optics& o, uint32_t* out, int rowStart, int rowEnd) noexcept
{
    renderWith<Wide> (o, out, rowStart, rowEnd);
}
#endif
} // namespace

bool Optics::wideLanesRun() noexcept
{
    static const bool wide = txdsp::hasAvx2();
    return wide;
}

void Optics::renderRows (uint32_t* out, int rowStart, int rowEnd) const noexcept
{
#if TX_HAS_AVX2_FORM
    if (wideLanes)
        return renderWide (*this, out, rowStart, rowEnd);
#endif
    renderNarrow (*this, out, rowStart, rowEnd);
}
} // namespace fundisc
