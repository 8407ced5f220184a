/*
 * Draws the disc by resampling one still picture in two ways and mixing them for each pixel. The
 * sharp way undoes the rotation and lens displacement in x and y; the blurred way reads a polar
 * copy smeared along the angle, where rotation is a mere column shift. Setup in prepare comes
 * first, then the sRGB table, then the smear pass, whose finished rows the render pass reads. The
 * caller sets rotation, its cosine and sine, smear, intensity and the lens between passes, and
 * smearPixels must already have its full size.
 */
#include "DiscOptics.h"

#include "panel/DiscSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The four channels of a polar cell (blue, green, red, alpha), worked on together.
using Lanes = float __attribute__ ((vector_size (16)));

inline Lanes load (const float* cell) noexcept
{
    // Copied bytewise because a float array need not have the 16-byte alignment of the vector
    // type.
    Lanes v;
    std::memcpy (&v, cell, sizeof (v));
    return v;
}

inline Lanes maxLanes (Lanes a, Lanes b) noexcept
{
    return Lanes { std::max (a[0], b[0]), std::max (a[1], b[1]), std::max (a[2], b[2]), std::max (a[3], b[3]) };
}
} // namespace

bool Optics::prepare (const uint32_t* stillPixels, int newSize, float newScale, float newCentre)
{
    // The pixels are not copied, so they must outlive the passes. The pointer is taken even when
    // nothing is rebuilt; the polar copy then stays as it was, so the new pixels must show the
    // same picture.
    source = stillPixels;
    if (! rows.empty() && newSize == size && std::abs (newScale - scale) < 1.0e-6f && newCentre == centre)
        return false;

    size = newSize;
    scale = newScale;
    centre = newCentre;

    buildRows();
    lens.assign ((size_t) (lensRows * lensCells * 4), 0.0f);
    for (int v = 0; v < 256; ++v)
    {
        const auto c = v / 255.0;
        toLinear[v] = (float) (c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4));
    }
    // The order matters: the polar copy is converted through toLinear, and it sets polarRows,
    // which the grain needs.
    buildPolar();
    buildGrain();
    smearBuilt = -1.0f;
    return true;
}

void Optics::buildRows()
{
    rows.assign ((size_t) size, {});
    for (int r = 0; r < size; ++r)
    {
        auto& list = rows[(size_t) r];
        // Measured from the pixel's centre: at scale 2 with centre 184, row 367 lies at 183.75 -
        // 184 = -0.25.
        const auto ly = (r + 0.5) / scale - centre;
        for (int c = 0; c < size; ++c)
        {
            const auto lx = (c + 0.5) / scale - centre;
            const auto rad = std::sqrt (lx * lx + ly * ly);
            if (rad < innerRadius || rad > outerRadius)
                continue;

            auto angle = std::atan2 (ly, lx) / twoPi;
            if (angle < 0.0)
                angle += 1.0;
            // Adding 1 to a tiny negative angle can round to exactly 1, which is the same
            // direction as 0.
            if (angle >= 1.0)
                angle = 0.0;

            // Lens values belong to cell centres. Angle 0 gives -0.5, so it lies halfway between
            // cell 255 and cell 0, with fracAngle 128.
            const auto a = angle * lensCells - 0.5;
            const auto angleCell = ((int) std::floor (a) + lensCells) % lensCells;
            const auto fracAngle = std::min ((int) ((a - std::floor (a)) * 256.0), 255);

            // Inverts the lens rows' radii, 64 + (k + 0.5) * 118 / 64. The upper limit keeps the
            // row at 62 or less, so a next row exists; pixels inside the first row's radius use
            // row 0 unmixed.
            const auto i = std::clamp ((rad - 64.0) / 118.0 * lensRows - 0.5, 0.0, 62.999);
            const auto radialRow = (int) i;
            const auto fracRadius = std::min ((int) ((i - radialRow) * 256.0), 255);

            // Row and angle share 16 bits: row 3, angle cell 5 is stored as 773. Pushing in column
            // order keeps each list sorted.
            list.push_back ({ (uint16_t) c, (uint16_t) (radialRow * 256 + angleCell), (uint8_t) fracAngle,
                              (uint8_t) fracRadius, (float) angle, (float) rad });
        }
    }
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
    // The decay length in columns: a smear of 0.05 over 1024 columns gives 51.2, and each step
    // back keeps k = 0.98 of the light. The floor keeps the divisor above zero and makes a smear
    // of 0 almost no blur.
    const auto tail = std::max (0.25f, smear * (float) E);
    const auto k = std::exp (-1.0f / tail);
    // With this factor the weights of the whole tail add up to 1, so blurring does not change the
    // overall brightness.
    const auto keep = 1.0f - k;
    // Sums the tail's endless laps round the circle. At a smear of 1, k^E is 0.37 and the factor
    // about 1.58.
    const auto wrap = 1.0f / (1.0f - std::pow (k, (float) E)); // 1 / (1 - k^E)
    const auto d = intensity;
    const auto peakMix = 0.9f * d;
    const auto sat = 0.5f * d + 1.0f;

    auto toByte = [this] (float c) noexcept { return (uint32_t) toSrgb[(int) limit (c * 4095.0f + 0.5f, 0.0f, 4095.0f)]; };

    // Limits the range to existing rows, so a caller's last range may run past the end.
    for (int i = std::max (rowStart, 0); i < std::min (rowEnd, polarRows); ++i)
    {
        const auto u = grain[(size_t) i];
        // The peak fades over about 0.4 of the tail, longer or shorter by the row's grain, and
        // never over more than 0.12 of the circle.
        const auto v = std::min (0.12f * (float) E, 0.4f * tail * (0.25f * d * u + 1.0f));
        const auto O = std::exp (-1.0f / std::max (0.25f, v));
        const auto D = 1.0f + 0.06f * d * u;
        const auto* in = &polar[(size_t) i * (size_t) E * 4];
        auto* out = &smearPixels[(size_t) i * (size_t) E];

        // First sweep, from the last column to the first: the exponential tail reaching column 0
        // (t_0) and the peak hold warmed up, so that both wrap round the circle. (The peak of the
        // alpha lane is never used.)
        Lanes acc {}, peak {};
        for (int j = E - 1; j >= 0; --j)
        {
            const auto x = load (in + (size_t) j * 4);
            acc = acc * k + x * keep;
            if (peakMix > 0.0f)
                peak = maxLanes (O * peak, x);
        }

        // Second sweep: the circular tail T_j = t_j + k^(E - j) t_0 / (1 - k^E), which obeys the
        // same recursion as t_j once started at the last column, so no column needs storing.
        auto T = load (in + (size_t) (E - 1) * 4) * keep + k * acc * wrap;
        for (int j = E - 1; j >= 0; --j)
        {
            const auto x = load (in + (size_t) j * 4);
            // The starting value already includes the last column, which must not be added twice.
            if (j < E - 1)
                T = T * k + x * keep;

            float colour[3] = { T[0], T[1], T[2] }; // blue, green, red
            if (peakMix > 0.0f)
            {
                peak = maxLanes (O * peak, x);
                // Moves the averaged colour toward the held peak, by 0.9 of the way at full
                // intensity, then applies the row's grain.
                for (int c = 0; c < 3; ++c)
                    colour[c] = (colour[c] + (peak[c] - colour[c]) * peakMix) * D;
                const auto M = 0.2126f * colour[2] + 0.7152f * colour[1] + 0.0722f * colour[0];
                for (auto& c : colour)
                    c = std::max (0.0f, (c - M) * sat + M);
            }

            // Alpha comes from the average alone, without peak or grain, so the disc's edges keep
            // their coverage.
            const auto a = (uint32_t) limit (T[3] + 0.5f, 0.0f, 255.0f);
            uint32_t bytes[3] = { toByte (colour[0]), toByte (colour[1]), toByte (colour[2]) };
            if (a < 255)
                for (auto& b : bytes)
                    b = (b * a * 32897u) >> 23;
            out[j] = a << 24 | bytes[2] << 16 | bytes[1] << 8 | bytes[0];
        }
    }
}

void Optics::renderRows (uint32_t* out, int rowStart, int rowEnd) const noexcept
{
    const auto E = polarAngles;
    const auto mask = (uint32_t) (E - 1);
    const auto blur = smear * (float) twoPi * scale; // blur length in device pixels per logical radius
    const auto edge = (float) size - 1.001f;
    const auto lastPolarRow = (float) polarRows - 1.001f;
    // Tests rotation only, while the sharp samples use rotCos and rotSin and the blurred ones
    // rotation, so all three must describe the same turn.
    const bool still = ! lensOn && rotation == 0.0f;
    // Read through locals, so the writes to `out` cannot make the compiler fetch them again.
    const auto* lensCell = lens.data();
    const auto* blurred0 = smearPixels.data();
    const auto* still0 = source;
    const auto s = scale, mid = centre, cs = rotCos, sn = rotSin, turned = rotation;
    const bool bent = lensOn;

    for (int r = std::max (rowStart, 0); r < std::min (rowEnd, size); ++r)
    {
        const auto* in = source + (size_t) r * (size_t) size;
        auto* row = out + (size_t) r * (size_t) size;
        // The source must not overlap the output, since later rows still sample it.
        std::memcpy (row, in, (size_t) size * sizeof (uint32_t)); // outside the annulus: the still picture
        const auto ly0 = ((float) r + 0.5f) / s - mid;

        for (const auto& p : rows[(size_t) r])
        {
            float N[4] = {};
            if (bent)
            {
                const auto radial = p.cell >> 8, angle = p.cell & 0xff;
                const auto next = (angle + 1) & 0xff, below = std::min (radial + 1, lensRows - 1);
                const auto* c00 = lensCell + ((size_t) radial * lensCells + angle) * 4;
                const auto* c01 = lensCell + ((size_t) radial * lensCells + next) * 4;
                const auto* c10 = lensCell + ((size_t) below * lensCells + angle) * 4;
                const auto* c11 = lensCell + ((size_t) below * lensCells + next) * 4;
                const auto fa = (float) p.fracAngle / 256.0f, fr = (float) p.fracRadius / 256.0f;
                // Mixes along the angle in both radial rows, then between the rows. Without a lens
                // N stays zero and both ways below work unbent.
                for (int c = 0; c < 4; ++c)
                {
                    const auto top = c00[c] + (c01[c] - c00[c]) * fa;
                    const auto bottom = c10[c] + (c11[c] - c10[c]) * fa;
                    N[c] = top + (bottom - top) * fr;
                }
            }

            // 0 where the blur is under 0.8 device pixels long, 1 from 2.5 pixels up.
            const auto Q = smoothstep ((blur * p.radius - 0.8f) / 1.7f);

            uint32_t sharp = 0, blurred = 0;
            // Each picture is sampled only where it has a share in the pixel.
            if (Q < 1.0f)
            {
                if (still)
                {
                    // Copies the pixel exactly, without a trip through the sampling arithmetic.
                    sharp = in[p.x];
                }
                else
                {
                    const auto lx = ((float) p.x + 0.5f) / s - mid + N[0];
                    const auto ly = ly0 + N[1];
                    // The point turned back by the rotation.
                    const auto x = limit ((lx * cs + ly * sn + mid) * s - 0.5f, 0.0f, edge);
                    const auto y = limit ((-lx * sn + ly * cs + mid) * s - 0.5f, 0.0f, edge);
                    sharp = sampleBilinear (still0, size, x, y);
                }
            }

            if (Q > 0.0f)
            {
                auto a = p.angle + N[2] - turned;
                // Wraps to one turn; a tiny negative value may round up to 1, which the column
                // mask still handles.
                a = limit (a - std::floor (a), 0.0f, 1.0f);
                auto column = a * (float) E - 0.5f;
                // Columns are sampled at their centres, so an angle of 0 gives -0.5. It moves to E
                // - 0.5, between the last column and, through the mask, column 0.
                if (column < 0.0f)
                    column += (float) E;
                const auto [x0, fx] = split (column);
                // The limit leaves a further row for bottom to read. Unlike columns, rows sit on
                // whole steps from the inner radius, so there is no half-row shift.
                const auto [y0, fy] = split (limit ((p.radius + N[3] - innerRadius) * s, 0.0f, lastPolarRow));
                const auto c0 = (uint32_t) x0 & mask, c1 = (c0 + 1) & mask;
                const auto* top = blurred0 + (size_t) y0 * (size_t) E;
                const auto* bottom = top + E;
                blurred = blendPixels (blendPixels (top[c0], top[c1], fx), blendPixels (bottom[c0], bottom[c1], fx), fy);
            }

            if (Q <= 0.0f)
                row[p.x] = sharp;
            else if (Q >= 1.0f)
                row[p.x] = blurred;
            else
                row[p.x] = blendPixels (sharp, blurred, (uint32_t) (int) (Q * 256.0f + 0.5f));
        }
    }
}
} // namespace fundisc
