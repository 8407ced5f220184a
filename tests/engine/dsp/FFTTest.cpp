/*
 * Compares two Fourier transforms, one on complex doubles and one on separate float arrays, with a
 * direct sum written from the definition. The same noise goes through each, in both directions for
 * the float one. Neither direction scales its result, so a round trip must be divided by the size.
 */
#include "SignalTools.h"

#include "engine/dsp/FFT.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{
std::vector<std::complex<double>> naiveDft (const std::vector<std::complex<double>>& x, double sign)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> y (n);
    // The phase repeats every n steps, so k * t is reduced modulo n first; this keeps the angle
    // within one turn and the reference accurate.
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            y[k] += x[t] * std::polar (1.0, sign * 2.0 * signaltools::pi * (double) (k * t % n) / (double) n);
    return y;
}

std::vector<std::complex<double>> testInput (size_t n)
{
    // Different seeds keep the real and imaginary parts from being copies of each other.
    const auto re = signaltools::noise (n, 11u), im = signaltools::noise (n, 12u);
    std::vector<std::complex<double>> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = { re[i], im[i] };
    return x;
}
} // namespace

TEST (FFT, BothTransformsMatchTheDefinition)
{
    for (const size_t n : { 1u, 2u, 8u, 64u, 256u, 512u })
    {
        SCOPED_TRACE (n);
        const auto x = testInput (n);
        const auto forward = naiveDft (x, -1.0);
        const auto backward = naiveDft (x, 1.0);

        txdsp::FFT fft;
        fft.prepare (n);
        auto a = x;
        fft.forward (a.data());

        txdsp::FastFFT fast;
        fast.prepare (n);
        // Both transforms overwrite their input, so each direction gets its own copy.
        std::vector<float> re (n), im (n), re2 (n), im2 (n);
        for (size_t i = 0; i < n; ++i)
        {
            re[i] = re2[i] = (float) x[i].real();
            im[i] = im2[i] = (float) x[i].imag();
        }
        fast.forward (re.data(), im.data());
        fast.inverse (re2.data(), im2.data());

        for (size_t k = 0; k < n; ++k)
        {
            EXPECT_NEAR (std::abs (a[k] - forward[k]), 0.0, 1.0e-9) << k;
            // The fast one works in float, on values up to about sqrt (n) / 2.
            EXPECT_NEAR (std::abs (std::complex<double> (re[k], im[k]) - forward[k]), 0.0, 1.0e-5) << k;
            EXPECT_NEAR (std::abs (std::complex<double> (re2[k], im2[k]) - backward[k]), 0.0, 1.0e-5) << k;
        }

        // Forward then inverse gives size times the input.
        fast.inverse (re.data(), im.data());
        // re and im still held the forward result, so this checks the round trip against the
        // original input.
        for (size_t k = 0; k < n; ++k)
            EXPECT_NEAR (std::abs (std::complex<double> (re[k], im[k]) / (double) n - x[k]), 0.0, 1.0e-6) << k;
    }
}
