#include "Oversampler.h"

#include "Simd.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace txdsp
{
void HalfbandStage::Filter::prepare (std::vector<float> newCoefficients)
{
    coefficients = std::move (newCoefficients);
    const auto N = (int64_t) coefficients.size();
    evenLength = (N + 1) / 2;
    branchLength = ((N / 2) + 1) / 2;
    centreOffset = ((N / 2) + 1) / 2;
    centre = N > 0 ? coefficients[(size_t) (N / 2)] : 0.0f;
    branch.resize ((size_t) branchLength);
    for (int64_t i = 0; i < branchLength; ++i)
        branch[(size_t) i] = coefficients[(size_t) (2 * i)];
}

namespace
{
std::vector<float> halfBandDesign (float width, float attenuationDb)
{
    auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, attenuationDb);
    const auto* taps = design->getRawCoefficients();
    return std::vector<float> (taps, taps + design->getFilterOrder() + 1);
}

// out[e] = sum over i < branchLength of branch[i] * (h[e + i] + h[e + evenLength - 1 - i]), for
// e < n: the even phase of a half-band filter over the history h. The loop over e is innermost
// so that it vectorises.
inline void evenPhasePlain (const HalfbandStage::Filter& f, const float* h, float* scratch, int64_t n) noexcept
{
    std::fill (scratch, scratch + n, 0.0f);
    const int64_t back = f.evenLength - 1;
    for (int64_t i = 0; i < f.branchLength; ++i)
    {
        const float b = f.branch[(size_t) i];
        const float* x0 = h + i;
        const float* x1 = h + back - i;
        for (int64_t e = 0; e < n; ++e)
            scratch[e] += b * (x0[e] + x1[e]);
    }
}

#if TX_HAS_AVX2_FORM
// The same sums with fused multiply-adds, 32 outputs at a time kept in registers over all taps.
// The outputs left over take the same steps one at a time, so every output is computed the
// same way wherever a call starts or ends.
TX_AVX2_TARGET void evenPhaseAvx2 (const HalfbandStage::Filter& f, const float* h, float* out, int64_t n) noexcept
{
    const int64_t back = f.evenLength - 1;
    const float* branch = f.branch.data();
    const int64_t taps = f.branchLength;
    int64_t e = 0;
    for (; e + 32 <= n; e += 32)
    {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int64_t i = 0; i < taps; ++i)
        {
            const __m256 b = _mm256_broadcast_ss (branch + i);
            const float* x0 = h + e + i;
            const float* x1 = h + e + back - i;
            s0 = _mm256_fmadd_ps (b, _mm256_add_ps (_mm256_loadu_ps (x0), _mm256_loadu_ps (x1)), s0);
            s1 = _mm256_fmadd_ps (b, _mm256_add_ps (_mm256_loadu_ps (x0 + 8), _mm256_loadu_ps (x1 + 8)), s1);
            s2 = _mm256_fmadd_ps (b, _mm256_add_ps (_mm256_loadu_ps (x0 + 16), _mm256_loadu_ps (x1 + 16)), s2);
            s3 = _mm256_fmadd_ps (b, _mm256_add_ps (_mm256_loadu_ps (x0 + 24), _mm256_loadu_ps (x1 + 24)), s3);
        }
        _mm256_storeu_ps (out + e, s0);
        _mm256_storeu_ps (out + e + 8, s1);
        _mm256_storeu_ps (out + e + 16, s2);
        _mm256_storeu_ps (out + e + 24, s3);
    }
    for (; e + 8 <= n; e += 8)
    {
        __m256 s = _mm256_setzero_ps();
        for (int64_t i = 0; i < taps; ++i)
            s = _mm256_fmadd_ps (_mm256_broadcast_ss (branch + i),
                                 _mm256_add_ps (_mm256_loadu_ps (h + e + i), _mm256_loadu_ps (h + e + back - i)), s);
        _mm256_storeu_ps (out + e, s);
    }
    for (; e < n; ++e)
    {
        __m128 s = _mm_setzero_ps();
        for (int64_t i = 0; i < taps; ++i)
            s = _mm_fmadd_ss (_mm_set_ss (branch[i]), _mm_add_ss (_mm_set_ss (h[e + i]), _mm_set_ss (h[e + back - i])), s);
        out[e] = _mm_cvtss_f32 (s);
    }
}
#endif

inline void evenPhase (const HalfbandStage& stage, const HalfbandStage::Filter& f, const float* h, float* out, int64_t n) noexcept
{
#if TX_HAS_AVX2_FORM
    if (stage.wide)
        return evenPhaseAvx2 (f, h, out, n);
#endif
    (void) stage;
    evenPhasePlain (f, h, out, n);
}
} // namespace

void HalfbandStage::prepare (float upWidth, float upAttenuationDb, float downWidth, float downAttenuationDb,
                             int64_t maxInputSamples)
{
    up.prepare (halfBandDesign (upWidth, upAttenuationDb));
    down.prepare (halfBandDesign (downWidth, downAttenuationDb));
    oddDelay = (down.size() / 4) + 1;
    wide = hasAvx2();
    maxInput = std::max<int64_t> (1, maxInputSamples);
    for (int c = 0; c < 2; ++c)
    {
        upHistory[(size_t) c].assign ((size_t) (up.evenLength - 1 + maxInput), 0.0f);
        downEvenHistory[(size_t) c].assign ((size_t) (down.evenLength - 1 + maxInput), 0.0f);
        downOddHistory[(size_t) c].assign ((size_t) (oddDelay + maxInput), 0.0f);
    }
}

void HalfbandStage::clear() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (upHistory[(size_t) c].begin(), upHistory[(size_t) c].end(), 0.0f);
        std::fill (downEvenHistory[(size_t) c].begin(), downEvenHistory[(size_t) c].end(), 0.0f);
        std::fill (downOddHistory[(size_t) c].begin(), downOddHistory[(size_t) c].end(), 0.0f);
    }
}

void HalfbandStage::processUp (int channel, const float* in, float* out, int64_t n) noexcept
{
    float* h = upHistory[(size_t) channel].data();
    const int64_t back = up.evenLength - 1;
    // The factor 2 restores the gain lost by inserting zeros. A non-finite sample is taken
    // as silence so that it cannot fill the histories.
    int64_t e = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; e + 4 <= n; e += 4)
    {
        const __m128 x = _mm_loadu_ps (in + e);
        const __m128 finite = _mm_cmple_ps (_mm_and_ps (x, magnitude), largest); // false for NaN
        _mm_storeu_ps (h + back + e, _mm_and_ps (finite, _mm_mul_ps (_mm_set1_ps (2.0f), x)));
    }
#endif
    for (; e < n; ++e)
        h[back + e] = std::isfinite (in[e]) ? 2.0f * in[e] : 0.0f;

    // Even outputs are gathered in the upper half of out, then spread to the even slots from
    // the front, which never overwrites a value not yet moved (four at a time: the four read
    // lie beyond the eight written).
    float* even = out + n;
    evenPhase (*this, up, h, even, n);
    e = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 centre = _mm_set1_ps (up.centre);
    for (; e + 4 <= n; e += 4)
    {
        const __m128 ev = _mm_loadu_ps (even + e);
        const __m128 odd = _mm_mul_ps (centre, _mm_loadu_ps (h + e + up.centreOffset));
        _mm_storeu_ps (out + 2 * e, _mm_unpacklo_ps (ev, odd));
        _mm_storeu_ps (out + 2 * e + 4, _mm_unpackhi_ps (ev, odd));
    }
#endif
    for (; e < n; ++e)
    {
        const float odd = up.centre * h[e + up.centreOffset];
        out[2 * e] = even[e];
        out[2 * e + 1] = odd;
    }

    std::memmove (h, h + n, (size_t) back * sizeof (float));
}

void HalfbandStage::processDown (int channel, const float* in, float* out, int64_t n) noexcept
{
    float* E = downEvenHistory[(size_t) channel].data();
    float* O = downOddHistory[(size_t) channel].data();
    const int64_t back = down.evenLength - 1;
    for (int64_t e = 0; e < n; ++e)
    {
        E[back + e] = in[2 * e];
        O[oddDelay + e] = in[2 * e + 1];
    }

    evenPhase (*this, down, E, out, n);
    for (int64_t e = 0; e < n; ++e)
        out[e] += down.centre * O[e];

    std::memmove (E, E + n, (size_t) back * sizeof (float));
    std::memmove (O, O + n, (size_t) oddDelay * sizeof (float));
}

bool Oversampler::prepare (int maxBlock)
{
    maxBlockSize = std::max (1, maxBlock);
    stages.resize (numStages);
    buffers.resize (numStages);
    stageLatency = 0.0;
    int64_t stageInput = maxBlockSize;
    for (int s = 0; s < numStages; ++s)
    {
        const auto& d = designs[s];
        auto& stage = stages[(size_t) s];
        stage.prepare (d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation, stageInput);
        for (auto& b : buffers[(size_t) s])
            b.assign ((size_t) (2 * stageInput), 0.0f);
        // Each filter delays by (N - 1) / 2 samples at the stage's higher rate, 2^(s + 1) times
        // the input rate.
        stageLatency += stage.latency() / (double) (2 << s);
        stageInput *= 2;
    }
    fraction.prepare (stageLatency);
    latency = (int) std::lround (stageLatency + (double) fraction.getDelay());
    return true;
}

void Oversampler::clear() noexcept
{
    for (auto& s : stages)
        s.clear();
    fraction.clear();
}

void Oversampler::processUp (const float* const* input, int numChannels, size_t numSamples, float** output) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    if (! isPrepared() || numSamples > (size_t) maxBlockSize)
    {
        // Not prepared or a chunk larger than prepared: nothing is processed.
        for (int c = 0; c < n; ++c)
            output[c] = nullptr;
        return;
    }
    for (int c = 0; c < n; ++c)
    {
        const float* in = input[c];
        auto len = (int64_t) numSamples;
        for (int s = 0; s < numStages; ++s)
        {
            float* out = buffers[(size_t) s][(size_t) c].data();
            stages[(size_t) s].processUp (c, in, out, len);
            in = out;
            len *= 2;
        }
        output[c] = buffers[numStages - 1][(size_t) c].data();
    }
}

void Oversampler::processDown (float* const* inOut16x, float* const* output, int numChannels, size_t numSamples) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);
    if (! isPrepared() || numSamples > (size_t) maxBlockSize)
        return;
    for (int c = 0; c < n; ++c)
    {
        if (inOut16x[c] == nullptr)
            continue;
        const float* in = inOut16x[c];
        auto len = (int64_t) numSamples * (factor / 2);
        for (int s = numStages - 1; s >= 0; --s)
        {
            // Stage s halves the rate into the buffer of the stage below (reused: the way up
            // is finished with it), the last one into the output.
            float* out = s > 0 ? buffers[(size_t) (s - 1)][(size_t) c].data() : output[c];
            stages[(size_t) s].processDown (c, in, out, len);
            in = out;
            len /= 2;
        }
    }
    fraction.process (output, n, numSamples);
}
} // namespace txdsp
