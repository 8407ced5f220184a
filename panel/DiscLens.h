#pragma once

#include "panel/DiscSimulation.h"

#include <vector>

// The lens through which the sound bends the disc's reflections: a field of displacements over
// 64 radii x 256 angles, made each frame from the rings' waveforms.
namespace fundisc
{
/** Soft-limits each ring's display into `profiles`, weighs the rings into the radial field
    `radial` (fieldRows x bins), smooths it round the circle into radialBlur and writes lensSource
    (per cell: the smoothed value and its radial difference). The two vectors must hold
    fieldRows x bins and fieldRows x bins x 2 values. No allocation. */
void buildLensSource (Rings& rings, std::vector<float>& radialBlur, std::vector<float>& lensSource) noexcept;

/** What shapes the lens this frame. */
struct LensShape
{
    float amount;    // lens amount A, 0..1
    float energy;    // slow loudness, 0..1
    float mode;      // 0 unipolar .. 1 bipolar style
    float phase;     // turns by which the sound field has turned
    float intensity; // the blur's intensity, 0 without blur
};

/** atan2 (y[i], x[i]) for i < n, n a multiple of four, several at once. Each is worked out in
    double precision to about 1e-15 and rounded once to float: the float nearest the true angle,
    but for the rare angles that close to halfway between two floats. */
void angles (const float* y, const float* x, float* out, int n) noexcept;

using Angles = void (*) (const float* y, const float* x, float* out, int n) noexcept;

/** Fills `lens` (fieldRows x bins x (dx, dy, dAngle, dRadius)) from lensSource: the unipolar
    style pushes the reflections along the circle and twists them, the bipolar style pulls them
    toward the centre. Rows at radius 70.1 or less and 172.6 or more carry no displacement. The
    angles of the displaced points come from `angleOf`. */
void buildLensField (std::vector<float>& lens, const std::vector<float>& lensSource, const LensShape&, Angles angleOf = angles) noexcept;
} // namespace fundisc
