#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace txdsp
{
// Radix-2 decimation-in-time complex FFT of a power-of-two size, on std::complex<double>, used
// where transforms are few and large (designing the crossover kernels). The forward transform
// is unnormalised: X(k) = sum x(n) exp (-2 pi i k n / size).
class FFT
{
public:
    // Builds the tables for size, which must be a power of two (1 or more).
    void prepare (size_t newSize);

    size_t getSize() const noexcept { return size; }

    // In-place forward transform of size values.
    void forward (std::complex<double>* data) const noexcept;

private:
    size_t size = 0;
    std::vector<std::complex<double>> twiddles; // exp (-2 pi i k / size), k < size / 2
    std::vector<size_t> bitReversed;
};

// Radix-2 decimation-in-time complex FFT for the small transforms of the audio path, in float on
// split real and imaginary arrays. For each stage half-length h = 1, 2, 4, ... < size, entries
// h + k (k < h) of the tables hold cos (-pi k / h) and sin (-pi k / h), so every stage reads its
// twiddles contiguously; from h = 4 on, four butterflies are done at once (SSE where available).
// Neither direction is normalised.
class FastFFT
{
public:
    void prepare (size_t newSize);

    size_t getSize() const noexcept { return size; }

    // In-place forward transform (kernel exp (-2 pi i k n / size)).
    void forward (float* re, float* im) const noexcept { transform (re, im, 1.0f); }

    // In-place inverse transform (kernel exp (+2 pi i k n / size)), without the 1 / size.
    void inverse (float* re, float* im) const noexcept { transform (re, im, -1.0f); }

private:
    void transform (float* re, float* im, float sineSign) const noexcept;

    size_t size = 0;
    std::vector<uint32_t> bitReversed;
    std::vector<float> cosines, sines;
};
} // namespace txdsp
