#include "IirHalfbandStage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace txdsp
{
namespace
{
using Lanes = IirHalfbandStage::Lanes;

#if TORNELIX_IIR_SSE
inline Lanes lanes (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
// Selection mask: all bits set in the lanes whose flag is true.
inline Lanes laneMask (bool l0, bool l1, bool l2, bool l3) noexcept
{
    return _mm_castsi128_ps (_mm_setr_epi32 (l0 ? -1 : 0, l1 ? -1 : 0, l2 ? -1 : 0, l3 ? -1 : 0));
}
inline Lanes add (Lanes a, Lanes b) noexcept { return _mm_add_ps (a, b); }
inline Lanes sub (Lanes a, Lanes b) noexcept { return _mm_sub_ps (a, b); }
inline Lanes mul (Lanes a, Lanes b) noexcept { return _mm_mul_ps (a, b); }
inline Lanes select (Lanes keep, Lanes a, Lanes b) noexcept { return _mm_or_ps (_mm_and_ps (keep, a), _mm_andnot_ps (keep, b)); }
// [l, l, r, r]: one input sample of each channel for both branches.
inline Lanes twice (float l, float r) noexcept { return _mm_setr_ps (l, l, r, r); }
// [l0, l1, r0, r1]: two neighbouring samples of each channel.
inline Lanes loadPairs (const float* l, const float* r) noexcept
{
    return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (l)), reinterpret_cast<const __m64*> (r));
}
inline void storePairs (float* l, float* r, Lanes v) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (l), v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (r), v);
}
// Lanes 1 and 3 (the delayed branch) moved to 0 and 2.
inline Lanes delayedToDirect (Lanes v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)); }
inline float lane0 (Lanes v) noexcept { return _mm_cvtss_f32 (v); }
inline float lane2 (Lanes v) noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }
// JUCE's snap to zero: a value not beyond +-1e-8 (or not a number) becomes 0.
inline Lanes flushTiny (Lanes v) noexcept
{
    const Lanes magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    return _mm_and_ps (v, _mm_cmpgt_ps (magnitude, _mm_set1_ps (1.0e-8f)));
}
#else
inline Lanes lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline Lanes laneMask (bool l0, bool l1, bool l2, bool l3) noexcept
{
    return lanes (l0 ? 1.0f : 0.0f, l1 ? 1.0f : 0.0f, l2 ? 1.0f : 0.0f, l3 ? 1.0f : 0.0f);
}
template <typename Op>
inline Lanes each (Lanes a, Lanes b, Op op) noexcept
{
    return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
}
inline Lanes add (Lanes a, Lanes b) noexcept { return each (a, b, [] (float x, float y) { return x + y; }); }
inline Lanes sub (Lanes a, Lanes b) noexcept { return each (a, b, [] (float x, float y) { return x - y; }); }
inline Lanes mul (Lanes a, Lanes b) noexcept { return each (a, b, [] (float x, float y) { return x * y; }); }
inline Lanes select (Lanes keep, Lanes a, Lanes b) noexcept
{
    return { { keep.v[0] != 0.0f ? a.v[0] : b.v[0], keep.v[1] != 0.0f ? a.v[1] : b.v[1],
               keep.v[2] != 0.0f ? a.v[2] : b.v[2], keep.v[3] != 0.0f ? a.v[3] : b.v[3] } };
}
inline Lanes twice (float l, float r) noexcept { return lanes (l, l, r, r); }
inline Lanes loadPairs (const float* l, const float* r) noexcept { return lanes (l[0], l[1], r[0], r[1]); }
inline void storePairs (float* l, float* r, Lanes v) noexcept
{
    l[0] = v.v[0];
    l[1] = v.v[1];
    r[0] = v.v[2];
    r[1] = v.v[3];
}
inline Lanes delayedToDirect (Lanes v) noexcept { return lanes (v.v[1], v.v[1], v.v[3], v.v[3]); }
inline float lane0 (Lanes v) noexcept { return v.v[0]; }
inline float lane2 (Lanes v) noexcept { return v.v[2]; }
inline Lanes flushTiny (Lanes v) noexcept
{
    for (auto& x : v.v)
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
    return v;
}
#endif

// One sample through a cascade of allpass sections, y = a x + s, s' = x - a y, as JUCE writes it.
// Only the last section can be missing from a branch, so only it needs the lane selection.
template <int Sections>
inline Lanes allpassCascade (Lanes x, const Lanes* alpha, Lanes keepLast, Lanes* state) noexcept
{
    for (int s = 0; s < Sections; ++s)
    {
        const Lanes y = add (mul (alpha[s], x), state[s]);
        state[s] = sub (x, mul (alpha[s], y));
        x = s + 1 < Sections ? y : select (keepLast, y, x);
    }
    return x;
}

// The sample loops with the section count fixed, so that coefficients and states stay in
// registers for the whole call.
template <int Sections>
void upLoop (const Lanes* alphaIn, Lanes keepLast, Lanes* stateInOut, const float* inL, const float* inR,
             float* outL, float* outR, int64_t n) noexcept
{
    Lanes alpha[Sections], state[Sections];
    for (int s = 0; s < Sections; ++s)
    {
        alpha[s] = alphaIn[s];
        state[s] = stateInOut[s];
    }
    // Direct branch to the even, delayed branch to the odd output samples.
    for (int64_t i = 0; i < n; ++i)
        storePairs (outL + 2 * i, outR + 2 * i, allpassCascade<Sections> (twice (inL[i], inR[i]), alpha, keepLast, state));
    for (int s = 0; s < Sections; ++s)
        stateInOut[s] = state[s];
}

template <int Sections>
void downLoop (const Lanes* alphaIn, Lanes keepLast, Lanes* stateInOut, Lanes& delayed, const float* inL,
               const float* inR, float* outL, float* outR, int64_t n) noexcept
{
    Lanes alpha[Sections], state[Sections];
    for (int s = 0; s < Sections; ++s)
    {
        alpha[s] = alphaIn[s];
        state[s] = stateInOut[s];
    }
    // Even input samples through the direct, odd ones through the delayed branch; the output is
    // the mean of the direct branch and the delayed branch's previous result.
    const Lanes half = lanes (0.5f, 0.5f, 0.5f, 0.5f);
    Lanes previous = delayed;
    for (int64_t i = 0; i < n; ++i)
    {
        const Lanes y = allpassCascade<Sections> (loadPairs (inL + 2 * i, inR + 2 * i), alpha, keepLast, state);
        const Lanes out = mul (add (delayedToDirect (previous), y), half);
        outL[i] = lane0 (out);
        outR[i] = lane2 (out);
        previous = y;
    }
    delayed = previous;
    for (int s = 0; s < Sections; ++s)
        stateInOut[s] = state[s];
}

// Calls body with the section count as a compile-time constant.
template <typename Body>
void withSections (int sections, Body&& body) noexcept
{
    switch (sections)
    {
        case 1: body (std::integral_constant<int, 1>()); break;
        case 2: body (std::integral_constant<int, 2>()); break;
        case 3: body (std::integral_constant<int, 3>()); break;
        case 4: body (std::integral_constant<int, 4>()); break;
        case 5: body (std::integral_constant<int, 5>()); break;
        case 6: body (std::integral_constant<int, 6>()); break;
        case 7: body (std::integral_constant<int, 7>()); break;
        case 8: body (std::integral_constant<int, 8>()); break;
        default: break;
    }
}

// JUCE's allpass coefficients of one half-band filter, split into its two branches the way
// juce::dsp::Oversampling splits them: the first half (rounded up) direct, the rest delayed.
void designBranches (float width, float attenuationDb, std::vector<float>& direct, std::vector<float>& delayed)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (width, attenuationDb);
    std::vector<float> all;
    for (int i = 0; i < structure.directPath.size(); ++i)
        all.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i) // the first one is the pure delay
        all.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    const size_t directCount = all.size() - all.size() / 2;
    direct.assign (all.begin(), all.begin() + (ptrdiff_t) directCount);
    delayed.assign (all.begin() + (ptrdiff_t) directCount, all.end());
}
} // namespace

bool IirHalfbandStage::Branches::prepare (const std::vector<float>& direct, const std::vector<float>& delayed)
{
    const size_t count = std::max (direct.size(), delayed.size());
    if (count == 0 || count > (size_t) maxSections || delayed.size() + 1 < direct.size() || delayed.size() > direct.size())
        return false;
    sections = (int) count;
    for (size_t s = 0; s < count; ++s)
    {
        const float d = s < direct.size() ? direct[s] : 0.0f;
        const float q = s < delayed.size() ? delayed[s] : 0.0f;
        alpha[s] = lanes (d, q, d, q);
        keep[s] = laneMask (s < direct.size(), s < delayed.size(), s < direct.size(), s < delayed.size());
    }
    clear();
    return true;
}

void IirHalfbandStage::Branches::clear() noexcept
{
    for (auto& s : state)
        s = lanes (0.0f, 0.0f, 0.0f, 0.0f);
}

void IirHalfbandStage::Branches::flushTinyStates() noexcept
{
    for (int s = 0; s < sections; ++s)
        state[s] = flushTiny (state[s]);
}

bool IirHalfbandStage::prepare (float upWidth, float upAttenuationDb, float downWidth, float downAttenuationDb)
{
    std::vector<float> direct, delayed;
    designBranches (upWidth, upAttenuationDb, direct, delayed);
    if (! up.prepare (direct, delayed))
        return false;
    designBranches (downWidth, downAttenuationDb, direct, delayed);
    if (! down.prepare (direct, delayed))
        return false;
    clear();
    return true;
}

void IirHalfbandStage::clear() noexcept
{
    up.clear();
    down.clear();
    downDelayed = lanes (0.0f, 0.0f, 0.0f, 0.0f);
}

void IirHalfbandStage::processUp (const float* inL, const float* inR, float* outL, float* outR, int64_t n) noexcept
{
    withSections (up.sections, [&] (auto count)
                  { upLoop<decltype (count)::value> (up.alpha, up.keep[up.sections - 1], up.state, inL, inR, outL, outR, n); });
    up.flushTinyStates();
}

void IirHalfbandStage::processDown (const float* inL, const float* inR, float* outL, float* outR, int64_t n) noexcept
{
    withSections (down.sections, [&] (auto count)
                  {
                      downLoop<decltype (count)::value> (down.alpha, down.keep[down.sections - 1], down.state, downDelayed,
                                                         inL, inR, outL, outR, n);
                  });
    down.flushTinyStates();
}
} // namespace txdsp
