#pragma once

#include "Biquad.h"
#include "SplitFrequency.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TORNELIX_SPLIT_SSE 1
#else
 #define TORNELIX_SPLIT_SSE 0
#endif

namespace txdsp
{
// Zero-latency two-band split of one channel: an 8th-order Butterworth low pass and an 8th-order
// Butterworth high pass, both fed with the input, each four second-order sections in double.
// Both are -3.01 dB at the split frequency and fall at 48 dB per octave away from it; their sum
// is not the input (the bands are not complementary). The split frequency glides towards its
// target in log-frequency by at most a factor of 4 per 0.25 s, so a sweep never jumps the
// filters; coefficients are recomputed only while gliding.
class ButterworthSplit
{
public:
    struct Bands
    {
        float low, high;
    };

    // 2Q of the four pole pairs of an 8th-order Butterworth filter, Q_k = 1 / (2 cos ((2k - 1) pi / 16)).
    static constexpr double twoQ[4] = { 1.0195911582083184, 1.2026897738700906,
                                        1.7999524462728311, 5.125830895483011 };

    // Designs the filters for splitHz at sampleRate and zeroes the state. Returns false, and
    // leaves the splitter passing everything to the high band, when the rate is not finite or
    // too low for the highest split frequency to sit below Nyquist.
    bool prepare (double newSampleRate, double splitHz) noexcept
    {
        prepared = std::isfinite (newSampleRate) && newSampleRate > 2.0 * splitMaxHz;
        sampleRate = prepared ? newSampleRate : 0.0;
        currentLog = targetLog = splitLogFrequency (splitHz);
        clear();
        if (prepared)
            design (std::exp (currentLog));
        return prepared;
    }

    bool isPrepared() const noexcept { return prepared; }

    // Wanted split frequency as its natural logarithm; clamped to ln 50 .. ln 200, a non-finite
    // value taken as ln 100.
    void setTarget (double logFrequency) noexcept
    {
        if (! std::isfinite (logFrequency))
            logFrequency = defaultLog;
        targetLog = std::clamp (logFrequency, minLog, maxLog);
    }

    // Moves the frequency towards the target by the glide allowed for chunkLength samples.
    void glide (int chunkLength) noexcept
    {
        if (currentLog == targetLog || ! prepared)
            return;
        const double maxStep = ln4 / (0.25 * sampleRate) * (double) std::max (0, chunkLength);
        const double distance = targetLog - currentLog;
        if (std::abs (distance) <= maxStep)
            currentLog = targetLog;
        else
            currentLog += distance > 0.0 ? maxStep : -maxStep;
        design (std::exp (currentLog));
    }

    inline Bands process (float x) noexcept
    {
        if (! prepared)
            return { 0.0f, x };
        const double u = (double) x;
        double low = u, high = u;
        for (int k = 0; k < 4; ++k)
        {
            low = lowSections[k].process (low);
            high = highSections[k].process (high);
        }
        return { (float) low, (float) high };
    }

    // process() for numSamples samples: the same values, bit for bit, with the low and the high
    // cascade side by side in the two lanes of an SSE2 register where there is one.
    void process (const float* x, float* low, float* high, int numSamples) noexcept
    {
#if TORNELIX_SPLIT_SSE
        if (! prepared)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                low[i] = 0.0f;
                high[i] = x[i];
            }
            return;
        }
        __m128d b0[4], b1[4], b2[4], a1[4], a2[4], z1[4], z2[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto& lo = lowSections[k];
            const auto& hi = highSections[k];
            b0[k] = _mm_setr_pd (lo.b0, hi.b0);
            b1[k] = _mm_setr_pd (lo.b1, hi.b1);
            b2[k] = _mm_setr_pd (lo.b2, hi.b2);
            a1[k] = _mm_setr_pd (lo.a1, hi.a1);
            a2[k] = _mm_setr_pd (lo.a2, hi.a2);
            z1[k] = _mm_setr_pd (lo.z1, hi.z1);
            z2[k] = _mm_setr_pd (lo.z2, hi.z2);
        }
        const __m128d zero = _mm_setzero_pd();
        for (int i = 0; i < numSamples; ++i)
        {
            __m128d v = _mm_set1_pd ((double) x[i]);
            for (int k = 0; k < 4; ++k)
            {
                // Biquad::process in both lanes: a value that is not finite (v - v is then not 0)
                // enters as silence.
                v = _mm_and_pd (v, _mm_cmpeq_pd (_mm_sub_pd (v, v), zero));
                const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], v), z1[k]);
                z1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], v), _mm_mul_pd (a1[k], y)), z2[k]);
                z2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], v), _mm_mul_pd (a2[k], y));
                v = y;
            }
            low[i] = (float) _mm_cvtsd_f64 (v);
            high[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        }
        for (int k = 0; k < 4; ++k)
        {
            _mm_storel_pd (&lowSections[k].z1, z1[k]);
            _mm_storeh_pd (&highSections[k].z1, z1[k]);
            _mm_storel_pd (&lowSections[k].z2, z2[k]);
            _mm_storeh_pd (&highSections[k].z2, z2[k]);
        }
#else
        for (int i = 0; i < numSamples; ++i)
        {
            const auto bands = process (x[i]);
            low[i] = bands.low;
            high[i] = bands.high;
        }
#endif
    }

    void clear() noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            lowSections[k].clear();
            highSections[k].clear();
        }
    }

    // Frequency the coefficients are currently designed for, in Hz.
    double currentFrequency() const noexcept { return std::exp (currentLog); }
    double targetFrequency() const noexcept { return std::exp (targetLog); }

    // The splitter adds no delay.
    static constexpr int latency = 0;

private:
    static constexpr double ln4 = 1.3862943611198906;
    static constexpr double pi = 3.141592653589793;
    static constexpr double minLog = 3.912023005428146;     // ln 50
    static constexpr double maxLog = 5.298317366548036;     // ln 200
    static constexpr double defaultLog = 4.605170185988092; // ln 100

    // RBJ low and high pass sections at frequency f, one sine and one cosine for all eight.
    void design (double f) noexcept
    {
        const double w0 = 2.0 * pi * f / sampleRate;
        const double cosW0 = std::cos (w0);
        const double sinW0 = std::sin (w0);
        for (int k = 0; k < 4; ++k)
        {
            const double alpha = sinW0 / twoQ[k];
            const double norm = 1.0 + alpha;
            auto& lo = lowSections[k];
            lo.b0 = lo.b2 = (1.0 - cosW0) / 2.0 / norm;
            lo.b1 = (1.0 - cosW0) / norm;
            lo.a1 = -2.0 * cosW0 / norm;
            lo.a2 = (1.0 - alpha) / norm;
            auto& hi = highSections[k];
            hi.b0 = hi.b2 = (1.0 + cosW0) / 2.0 / norm;
            hi.b1 = -(1.0 + cosW0) / norm;
            hi.a1 = lo.a1;
            hi.a2 = lo.a2;
        }
    }

    Biquad lowSections[4];
    Biquad highSections[4];
    double sampleRate = 0.0;
    double currentLog = 0.0;
    double targetLog = 0.0;
    bool prepared = false;
};
} // namespace txdsp
