/*
 * Builds, for one sample rate, the filter tables of a bank of linear-phase low and high kernel
 * pairs. design samples each pair's magnitude responses, transforms them and windows the result;
 * build then keeps the first block of taps in the time domain and stores the later blocks as
 * spectra. tablesFor shares one constant set per rate through a mutex-guarded cache, and prepare
 * must succeed before an instance holds tables.
 */
#include "SplitBank.h"

#include "FFT.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>

namespace txdsp
{
namespace
{
constexpr double pi = 3.141592653589793;

std::atomic<int> builds { 0 };

size_t nextPowerOfTwo (size_t n)
{
    size_t m = 1;
    while (m < n)
        m *= 2;
    return m;
}

// Designs kernel pair k with a prepared FFT of size M (the smallest power of two not below
// 4K, so the frequency sampling leaves the kernel's time aliasing far below float precision).
void design (double rate, int64_t half, int k, const FFT& fft, std::vector<std::complex<double>>& work,
             std::vector<double>& low, std::vector<double>& high)
{
    const auto M = fft.getSize();
    const double fc = SplitBank::kernelFrequency (k);
    work.assign (M, {});
    for (size_t j = 0; j <= M / 2; ++j)
    {
        // The floor keeps fc / f finite at j = 0, where a and b both come out as 1.
        const double f = std::max (1e-9, (double) j * rate / (double) M);
        const double a = 1.0 / std::sqrt (1.0 + std::pow (f / fc, 16.0));
        // b is one minus the high-pass magnitude, so it fades out towards high frequencies as a
        // does; at f = fc, a is 0.707 and b is 0.293.
        const double b = 1.0 - 1.0 / std::sqrt (1.0 + std::pow (fc / f, 16.0));
        work[j] = { a, b };
        if (j > 0 && j < M / 2)
            work[M - j] = work[j];
    }
    // Both spectra are real and even, so one transform gives both impulse responses: the low
    // one in the real part, the high one's complement in the imaginary part.
    fft.forward (work.data());

    const auto taps = (size_t) (2 * half + 1);
    low.assign (taps, 0.0);
    high.assign (taps, 0.0);
    for (size_t i = 0; i < taps; ++i)
    {
        // The transform puts time zero at index 0 and wraps negative times to the end: i = half
        // reads work[0], i = 0 reads work[M - half].
        const size_t n = (i + M - (size_t) half) % M;
        // The window rises from 0 to 1 over the first eighth of the kernel and falls likewise over
        // the last, so no step is left at the ends.
        const double t = (double) i / (double) (2 * half);
        double g = 1.0;
        if (t < 0.125)
            g = 0.5 * (1.0 - std::cos (8.0 * pi * t));
        else if (t > 0.875)
            g = 0.5 * (1.0 - std::cos (8.0 * pi * (1.0 - t)));
        low[i] = work[n].real() / (double) M * g;
        high[i] = -work[n].imag() / (double) M * g;
    }
    // A unit impulse minus the complement is the high-pass. The window is 1 at the centre, so the
    // impulse needs no scaling.
    high[(size_t) half] += 1.0;
}

std::shared_ptr<const SplitBank::Tables> build (double rate)
{
    constexpr int B = SplitBank::blockSize;
    auto tables = std::make_shared<SplitBank::Tables>();
    tables->sampleRate = rate;
    tables->half = SplitBank::halfFor (rate);
    const int64_t half = tables->half;
    // Rounding down still covers the whole kernel: the partitions run from tap B to tap B * (P +
    // 1) - 1, which is at least 2 * half.
    const int64_t P = 2 * half / B;
    tables->partitions = P;
    const auto taps = (size_t) (2 * half + 1);

    FFT big;
    big.prepare (nextPowerOfTwo (4 * taps));
    FFT small;
    small.prepare (2 * B);

    std::vector<std::complex<double>> work, partition (2 * B);
    std::vector<double> low, high;
    tables->spectra.resize (SplitBank::kernelCount);
    tables->directLow.assign (SplitBank::kernelCount, std::vector<float> (B));
    tables->directHigh.assign (SplitBank::kernelCount, std::vector<float> (B));

    for (int k = 0; k < SplitBank::kernelCount; ++k)
    {
        design (rate, half, k, big, work, low, high);
        for (int s = 0; s < B; ++s)
        {
            // Stored in reverse, tap 0 last, so that a plain dot product with samples in time
            // order is a convolution.
            tables->directLow[(size_t) k][(size_t) s] = (float) low[(size_t) (B - 1 - s)];
            tables->directHigh[(size_t) k][(size_t) s] = (float) high[(size_t) (B - 1 - s)];
        }

        auto& spectra = tables->spectra[(size_t) k];
        for (auto* v : { &spectra.lowRe, &spectra.lowIm, &spectra.highRe, &spectra.highIm })
            v->assign ((size_t) (P * SplitBank::bins), 0.0f);

        for (int64_t p = 0; p < P; ++p)
        {
            // Low and high taps of the partition as one complex signal, separated after the
            // transform by the symmetry of real signals' spectra.
            for (size_t m = 0; m < (size_t) (2 * B); ++m)
            {
                const auto tap = (size_t) (B * (p + 1)) + m;
                // The zero upper half leaves room for linear convolution in a 2B transform; the
                // tap check pads a last partition that runs past the kernel.
                partition[m] = (m < (size_t) B && tap < taps) ? std::complex<double> (low[tap], high[tap])
                                                              : std::complex<double>();
            }
            small.forward (partition.data());
            for (int j = 0; j < SplitBank::bins; ++j)
            {
                const auto z = partition[(size_t) j];
                const auto zc = std::conj (partition[(size_t) ((2 * B - j) % (2 * B))]);
                const auto l = (z + zc) * 0.5;
                const auto h = (z - zc) * std::complex<double> (0.0, -0.5);
                const auto at = (size_t) (p * SplitBank::bins + j);
                const bool realBin = (j == 0 || j == B);
                spectra.lowRe[at] = (float) l.real();
                spectra.lowIm[at] = realBin ? 0.0f : (float) l.imag();
                spectra.highRe[at] = (float) h.real();
                spectra.highIm[at] = realBin ? 0.0f : (float) h.imag();
            }
        }
    }
    builds.fetch_add (1, std::memory_order_relaxed);
    return tables;
}
} // namespace

int64_t SplitBank::halfFor (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0 || sampleRate > maxSampleRate)
        return 0;
    // At 48000 this gives 5120, already a multiple of 8, and so 10241 taps; the mask rounds other
    // results down.
    const auto n = (int64_t) std::llround (0.10667 * sampleRate);
    const int64_t half = n & ~(int64_t) 7;
    // At least one whole partition after the directly applied taps.
    return 2 * half / blockSize >= 1 ? half : 0;
}

double SplitBank::kernelFrequency (int k) noexcept
{
    // Six steps to the octave: k = 0 gives 50, k = 6 gives 100.
    return 100.0 * std::pow (2.0, (k - 6) / 6.0);
}

bool SplitBank::designKernel (double sampleRate, int k, std::vector<double>& low, std::vector<double>& high)
{
    const auto half = halfFor (sampleRate);
    if (half == 0 || k < 0 || k >= kernelCount)
        return false;
    FFT fft;
    fft.prepare (nextPowerOfTwo (4 * (size_t) (2 * half + 1)));
    std::vector<std::complex<double>> work;
    design (sampleRate, half, k, fft, work, low, high);
    return true;
}

int SplitBank::buildCount() noexcept { return builds.load (std::memory_order_relaxed); }

std::shared_ptr<const SplitBank::Tables> SplitBank::tablesFor (double sampleRate)
{
    if (halfFor (sampleRate) == 0)
        return nullptr;

    static std::mutex lock;
    // Weak entries let a set be freed once its last user lets go.
    static std::vector<std::weak_ptr<const Tables>> cache;

    // Held across the build, so a second caller asking for the same rate waits and then shares the
    // result instead of building it again.
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& entry : cache)
        if (auto live = entry.lock())
            if (live->sampleRate == sampleRate)
                return live;

    auto made = build (sampleRate);
    cache.erase (std::remove_if (cache.begin(), cache.end(), [] (const auto& e) { return e.expired(); }),
                 cache.end());
    cache.push_back (made);
    return made;
}

bool SplitBank::prepare (double sampleRate)
{
    if (tables != nullptr && tables->sampleRate == sampleRate)
        return true;
    // An unusable rate leaves tables null, dropping any set held before.
    tables = tablesFor (sampleRate);
    return tables != nullptr;
}
} // namespace txdsp
