#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace txdsp
{
// The linear-phase crossover kernels of one sample rate: 13 pairs of linear-phase FIR kernels
// (low and high band) for split frequencies from 50 to 200 Hz in 1/6-octave steps, each
// 2 * half + 1 taps long (about 0.21 s) and centred on tap `half`, which is therefore the
// crossover's latency. The low kernel has the magnitude of an 8th-order Butterworth low pass;
// the high kernel is a unit impulse at the centre minus a response whose magnitude is one minus
// that of the matching high pass. The tables hold the kernels ready for the partitioned
// convolution of LinearPhaseSplit: the first 256 taps reversed for direct use, the rest as
// spectra of 256-tap partitions.
//
// Tables are built once per sample rate and shared by every instance of the process: the
// first holder at a rate builds them, later holders at that rate get the same object, and they
// are freed when the last holder lets go. Lookups and builds are serialised by one mutex.
class SplitBank
{
public:
    static constexpr int blockSize = 256;      // partition length and block length
    static constexpr int bins = blockSize + 1; // bins 0 .. 256 of a 512-point real spectrum
    static constexpr int kernelCount = 13;

    struct Spectra
    {
        std::vector<float> lowRe, lowIm, highRe, highIm; // partitions x bins, partition-major
    };

    struct Tables
    {
        double sampleRate = 0.0;
        int64_t half = 0;       // kernel centre and latency in samples
        int64_t partitions = 0; // 256-tap partitions after the first 256 taps
        std::vector<Spectra> spectra;               // one per kernel pair
        std::vector<std::vector<float>> directLow;  // first 256 low taps, reversed
        std::vector<std::vector<float>> directHigh; // first 256 high taps, reversed
    };

    // Makes sure this holder has the tables for sampleRate: keeps them when it already has
    // them, otherwise looks them up or builds them. Returns false and holds nothing when the
    // rate is unusable (see halfFor).
    bool prepare (double sampleRate);

    // Lets go of the tables (they are freed if no other holder has them).
    void release() noexcept { tables.reset(); }

    const std::shared_ptr<const Tables>& getTables() const noexcept { return tables; }

    // The shared tables for sampleRate, built if no live ones exist; nullptr for an unusable rate.
    static std::shared_ptr<const Tables> tablesFor (double sampleRate);

    // Kernel centre for sampleRate: the nearest integer to 0.10667 x rate with its three low
    // bits cleared. 0 when the rate is not finite, is below about 1.2 kHz (the kernel would not
    // fill one partition) or is above 768 kHz (the tables would take hundreds of megabytes).
    static int64_t halfFor (double sampleRate) noexcept;

    // Crossover frequency of kernel pair k: 100 x 2^((k - 6) / 6) Hz.
    static double kernelFrequency (int k) noexcept;

    // The windowed taps of kernel pair k at sampleRate (2 * half + 1 each), as the tables are
    // made from them. Returns false for an unusable rate.
    static bool designKernel (double sampleRate, int k, std::vector<double>& low, std::vector<double>& high);

    // How many tables have been built in this process (every build, whatever the rate).
    static int buildCount() noexcept;

    static constexpr double maxSampleRate = 768000.0;

private:
    std::shared_ptr<const Tables> tables;
};
} // namespace txdsp
