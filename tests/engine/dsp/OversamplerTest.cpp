/*
 * Checks two 16x oversamplers, one built from linear phase FIR stages and one from polyphase IIR
 * stages, mostly as delays of a whole number of samples. A signal goes up through processUp, is
 * changed in place at 16x and comes back through processDown; process does all three and splits
 * chunks longer than the prepared size. The filters carry state from one call to the next, so
 * prepare comes first and clear separates unrelated signals. Several tests put their checks in a
 * generic lambda and run it once for each oversampler, since both offer the same calls.
 */
#include "SignalTools.h"
#include "support/AllocationCounter.h"

#include "engine/dsp/IirOversampler.h"
#include "engine/dsp/Oversampler.h"
#include "engine/dsp/SplitBank.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace signaltools;

namespace
{
// Runs channels of equal length through the oversampler in chunks of the given sizes (cycled),
// with fn applied at 16x.
template <typename OS, typename Fn>
void runChunked (OS& os, std::vector<std::vector<float>>& channels, const std::vector<size_t>& chunkSizes, Fn fn)
{
    // Expects one or two channels, since ch below holds two pointers, and at least one chunk size
    // above zero, since pos moves on by nothing else.
    const size_t length = channels[0].size();
    size_t pos = 0, k = 0;
    while (pos < length)
    {
        // The last chunk is cut to what is left: 9600 samples in chunks of 256 make 37 full chunks
        // and one of 128.
        const size_t len = std::min (chunkSizes[k++ % chunkSizes.size()], length - pos);
        float* ch[2] = {};
        for (size_t c = 0; c < channels.size(); ++c)
            ch[c] = channels[c].data() + pos;
        os.process (ch, (int) channels.size(), len, fn);
        pos += len;
    }
}

// With nothing changed at 16x, the output shows the filters and the fractional delay alone.
const auto identity = [] (float x) { return x; };

// Fits a sine to the settled second half of the output and compares its delay and amplitude with
// the reported latency and the input. ASSERT_TRUE leaves only this helper when prepare fails, so
// the calling test goes on to its next oversampler.
template <typename OS>
void expectDelayByLatency (const char* name, double delayTolerance, double amplitudeTolerance)
{
    SCOPED_TRACE (name);
    OS os;
    ASSERT_TRUE (os.prepare (256));
    const double rate = 48000.0;
    for (double f : { 100.0, 500.0, 1000.0 })
    {
        SCOPED_TRACE (f);
        // One oversampler serves all three frequencies, so the tail of the previous sine has to go
        // first.
        os.clear();
        std::vector<std::vector<float>> ch { sine (f, rate, 9600, 0.5) };
        runChunked (os, ch, { 256 }, identity);
        // The 4800 fitted samples hold 10, 50 and 100 whole periods of the three frequencies, as
        // fitSine needs.
        const auto fit = fitSine (ch[0], f, rate, 4800, 4800);
        const double period = rate / f;
        // At 1000 Hz the period is 48 samples, so a delay of 67 is fitted as 19. That is below 67
        // - 24 = 43, so the loop adds one period and arrives at 67.
        double delay = std::fmod (fit.delaySamples, period);
        // The phase delay is only known modulo one period; pick the candidate near the latency.
        while (delay < os.getLatency() - period / 2)
            delay += period;
        EXPECT_NEAR (delay, (double) os.getLatency(), delayTolerance);
        EXPECT_NEAR (fit.amplitude, 0.5, 0.5 * amplitudeTolerance);
    }
}
} // namespace

TEST (Oversampler, LatenciesAreWholeSamplesAndTheSameAtEveryRate)
{
    txdsp::Oversampler fir;
    ASSERT_TRUE (fir.prepare (512));
    txdsp::IirOversampler iir;
    ASSERT_TRUE (iir.prepare (512));

    // The values are copied into plain rows so that two unrelated oversampler types pass through
    // the same checks.
    struct Row
    {
        const char* name;
        double stageLatency;
        float fraction;
        int latency;
        int expected;
    };
    const Row rows[] = {
        { "linear phase FIR", fir.getStageLatency(), fir.getFractionalDelay(), fir.getLatency(), 67 },
        { "low latency IIR", iir.getStageLatency(), iir.getFractionalDelay(), iir.getLatency(), 6 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.latency, r.expected);
        // The fractional delay fills the stages' latency up to a whole number. The tolerance
        // covers the fraction being held as a float.
        EXPECT_NEAR (r.stageLatency + r.fraction, (double) r.latency, 1.0e-4);
        // No fraction when the stages' latency is whole, otherwise 0.618 .. 1.618.
        if (r.fraction != 0.0f)
        {
            EXPECT_GE (r.fraction, 0.618f);
            EXPECT_LT (r.fraction, 1.618f);
        }
    }

    // The whole Linear Phase chain: crossover centre plus this oversampler's latency.
    const struct
    {
        double rate;
        int total;
    } chain[] = { { 44100.0, 4771 }, { 48000.0, 5187 }, { 96000.0, 10307 } };
    // At 48 kHz the centre is 5120 samples, and with the FIR's 67 the total is 5187. The
    // oversampler's share is the same 67 at each rate; only the centre changes.
    for (const auto& c : chain)
        EXPECT_EQ (txdsp::SplitBank::halfFor (c.rate) + fir.getLatency(), c.total) << c.rate;

    // Prepared for another block size, the designs and so the latencies stay.
    txdsp::Oversampler fir1;
    fir1.prepare (1);
    EXPECT_EQ (fir1.getLatency(), fir.getLatency());
}

TEST (Oversampler, FractionalDelayRule)
{
    // The delay is what is missing to the next whole sample, plus one sample if that is below
    // 0.618. So 65.38 lacks 0.62 and keeps it, while 65.39 lacks 0.61 and gets 1.61; 66.0 lacks
    // nothing and gets 0.
    const struct
    {
        double latency;
        float expected;
    } rows[] = { { 66.0, 0.0f }, { 65.5, 1.5f }, { 65.25, 0.75f }, { 65.125, 0.875f },
                 { 65.75, 1.25f }, { 65.38, 0.62f }, { 65.39, 1.61f } };
    for (const auto& r : rows)
        EXPECT_NEAR (txdsp::FractionalDelay::delayFor (r.latency), r.expected, 1.0e-4) << r.latency;
}

TEST (Oversampler, FractionalDelayIsJucesThiranDelayLine)
{
    // Inline, the fractional delay computes what JUCE's delay line with Thiran interpolation
    // computes for the same delay, sample for sample, across calls and after a clear.
    for (double latency : { 65.5, 65.25, 65.38, 65.39, 5.8, 66.0 })
    {
        SCOPED_TRACE (latency);
        txdsp::FractionalDelay own;
        own.prepare (latency);
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> line { 4 };
        line.prepare ({ 48000.0, 64u, 2u });
        // The delay line takes the delay that own derived from the latency, so this compares the
        // filtering and not the choice of delay.
        line.setDelay (own.getDelay());
        std::vector<std::vector<float>> x { noise (3000, 8u), noise (3000, 9u) };
        // The second pass repeats the same input after both sides were reset, so state that
        // survived own.clear would show as a difference.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto expected = x;
            // For a latency of 66.0 there is nothing to delay, and the expected output is the
            // input itself.
            if (own.getDelay() > 0.0f)
                for (size_t c = 0; c < 2; ++c)
                    for (auto& v : expected[c])
                    {
                        // The sample is pushed before the pop, so that the delay counts from the
                        // current sample.
                        line.pushSample ((int) c, v);
                        v = line.popSample ((int) c);
                    }
            auto got = x;
            // The input goes through in blocks of 64 with a last one of 56, so the filter state
            // has to carry over between calls. The comparison below is exact.
            for (size_t pos = 0; pos < got[0].size(); pos += 64)
            {
                float* ch[2] = { got[0].data() + pos, got[1].data() + pos };
                own.process (ch, 2, std::min<size_t> (64, got[0].size() - pos));
            }
            EXPECT_EQ (got, expected);
            own.clear();
            line.reset();
        }
    }
}

TEST (Oversampler, HalfbandDesignsHaveTheStructureTheFiltersRelyOn)
{
    txdsp::Oversampler fir;
    fir.prepare (16);
    for (int s = 0; s < txdsp::Oversampler::numStages; ++s)
    {
        const auto& d = txdsp::Oversampler::designs[s];
        const struct
        {
            const txdsp::HalfbandStage::Filter* filter;
            float attenuation;
        } filters[] = { { &fir.getStage (s).up, d.upAttenuation }, { &fir.getStage (s).down, d.downAttenuation } };
        for (const auto& [f, attenuation] : filters)
        {
            SCOPED_TRACE (s);
            const auto N = (size_t) f->size();
            // An odd length puts the centre of a symmetric filter on a tap, which makes its delay
            // a whole number of samples at the stage's higher rate.
            ASSERT_EQ (N % 2, 1u);
            EXPECT_FLOAT_EQ (f->centre, 0.5f);
            double dc = 0.0;
            for (size_t i = 0; i < N; ++i)
            {
                dc += f->coefficients[i];
                EXPECT_FLOAT_EQ (f->coefficients[i], f->coefficients[N - 1 - i]) << i;
                // In a half-band filter every second tap counted from the centre is zero. With 7
                // taps the centre is 3 and the zeros are at 1 and 5, so the centre itself has an
                // odd index and is left out of the check.
                if (i % 2 == 1 && i != N / 2)
                {
                    EXPECT_EQ (f->coefficients[i], 0.0f) << i;
                }
            }
            // An equiripple design's gain at DC is within its ripple, the stop-band level.
            EXPECT_NEAR (dc, 1.0, std::pow (10.0, attenuation / 20.0));
        }
    }
}

TEST (Oversampler, IirStagesComputeWhatJuceComputes)
{
    // The low-latency oversampler runs JUCE's polyphase-IIR stages, both channels and branches at
    // once: on noise, in uneven chunks, with a fold at 16x, the oversampled signal and the round
    // trip equal juce::dsp::Oversampling with the same stages (followed by the same fractional
    // delay) to float rounding.
    using OS = juce::dsp::Oversampling<float>;
    const int block = 300;
    OS juce (2);
    // Starts from an empty chain, so that only the stages from designs run.
    juce.clearOversamplingStages();
    for (const auto& d : txdsp::IirOversampler::designs)
        juce.addOversamplingStage (OS::filterHalfBandPolyphaseIIR, d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation);
    // With integer latency on, JUCE would add a fractional delay of its own and report a rounded
    // latency. Off, it reports the bare stages, and juceFraction below supplies the delay instead.
    juce.setUsingIntegerLatency (false);
    juce.initProcessing ((size_t) block);
    txdsp::FractionalDelay juceFraction;
    juceFraction.prepare ((double) juce.getLatencyInSamples());

    txdsp::IirOversampler own;
    ASSERT_TRUE (own.prepare (block));
    EXPECT_EQ (own.getStageLatency(), (double) juce.getLatencyInSamples());

    // Folding adds harmonics far above the input's band, so the stages on the way down have
    // something to remove.
    const auto fold = [] (float x) { return std::sin (7.0f * x); };
    std::vector<std::vector<float>> ownSignal { noise (20000, 3u, 0.9f), noise (20000, 4u, 0.9f) };
    auto juceSignal = ownSignal;
    double worstUp = 0.0, worstDown = 0.0;
    size_t pos = 0;
    for (size_t k = 0; pos < ownSignal[0].size(); ++k)
    {
        // Chunk sizes cycle through 1, 37 and 300, the last being the prepared maximum. The 20000
        // samples end with a shortened chunk of 20.
        const size_t len = std::min ((size_t) (k % 3 == 0 ? 1 : k % 3 == 1 ? 37 : block), ownSignal[0].size() - pos);
        float* ownChunk[2] = { ownSignal[0].data() + pos, ownSignal[1].data() + pos };
        float* juceChunk[2] = { juceSignal[0].data() + pos, juceSignal[1].data() + pos };

        float* up[2] = {};
        own.processUp (ownChunk, 2, len, up);
        juce::dsp::AudioBlock<float> io (juceChunk, 2, len);
        auto juceUp = juce.processSamplesUp (io);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 16 * len; ++i)
            {
                worstUp = std::max (worstUp, (double) std::abs (up[c][i] - juceUp.getSample ((int) c, (int) i)));
                up[c][i] = fold (up[c][i]);
                // The block from processSamplesUp refers to JUCE's internal buffer, so the folded
                // values must be written back there for processSamplesDown to read them.
                juceUp.setSample ((int) c, (int) i, fold (juceUp.getSample ((int) c, (int) i)));
            }
        own.processDown (up, ownChunk, 2, len);
        juce.processSamplesDown (io);
        // processDown of the own oversampler includes the fractional delay, while the JUCE side
        // needs it as a separate step before the two can be compared.
        juceFraction.process (juceChunk, 2, len);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < len; ++i)
                worstDown = std::max (worstDown, (double) std::abs (ownChunk[c][i] - juceChunk[c][i]));
        pos += len;
    }
    EXPECT_LT (worstUp, 1.0e-6);
    EXPECT_LT (worstDown, 1.0e-6);
}

TEST (Oversampler, RoundTripIsADelayByTheReportedLatency)
{
    expectDelayByLatency<txdsp::Oversampler> ("linear phase FIR", 0.01, 0.01);
    // The delay tolerance is wider here because the phase delay of IIR stages varies with
    // frequency, while that of a symmetric FIR is constant.
    expectDelayByLatency<txdsp::IirOversampler> ("low latency IIR", 0.05, 0.01);
}

TEST (Oversampler, WaveformMatchesTheDelayedInputAtLowFrequencies)
{
    auto check = [] (auto& os, const char* name)
    {
        SCOPED_TRACE (name);
        const double rate = 48000.0;
        std::vector<std::vector<float>> ch { sine (50.0, rate, 19200, 0.5) };
        const auto in = ch[0];
        os.clear();
        runChunked (os, ch, { 100 }, identity);
        // The gain is 1 within the filters' pass-band ripple; apart from that the output is the
        // input delayed by the latency, and one sample more or less is far off.
        const double gain = fitSine (ch[0], 50.0, rate, 9600, 9600).amplitude / 0.5;
        EXPECT_NEAR (gain, 1.0, 0.01);
        const auto L = (size_t) os.getLatency();
        double worst = 0.0, worstLater = 0.0, worstEarlier = 0.0;
        // Starting at 9600 leaves out the filters' settling and keeps the index t - L - 1 inside
        // the input.
        for (size_t t = 9600; t < in.size(); ++t)
        {
            const auto y = (double) ch[0][t];
            worst = std::max (worst, std::abs (y - gain * in[t - L]));
            worstLater = std::max (worstLater, std::abs (y - gain * in[t - L - 1]));
            worstEarlier = std::max (worstEarlier, std::abs (y - gain * in[t - L + 1]));
        }
        // One sample off shows as about 2 pi 50 / 48000 x 0.5 = 0.0033.
        EXPECT_LT (worst, 1.0e-4);
        EXPECT_GT (worstLater, 0.003);
        EXPECT_GT (worstEarlier, 0.003);
    };
    txdsp::Oversampler fir;
    fir.prepare (128);
    check (fir, "linear phase FIR");
    txdsp::IirOversampler iir;
    iir.prepare (128);
    check (iir, "low latency IIR");
}

TEST (Oversampler, AnyChunkingGivesTheSameOutput)
{
    auto check = [] (auto& os, const char* name, float tolerance)
    {
        SCOPED_TRACE (name);
        const auto x = noise (3000);
        const auto fold = [] (float v) { return std::sin (3.0f * v); };
        std::vector<std::vector<float>> whole { x, x };
        os.clear();
        runChunked (os, whole, { 64 }, fold);
        std::vector<std::vector<float>> pieces { x, x };
        os.clear();
        // The sizes add up to 159, so their borders fall at different places in each round of the
        // 3000 samples.
        runChunked (os, pieces, { 1, 7, 64, 3, 33, 1, 50 }, fold);
        std::vector<std::vector<float>> longer { x, x };
        os.clear();
        runChunked (os, longer, { 1000 }, fold); // longer than prepared: chunked inside
        // JUCE's IIR stages flush tiny states to zero at the end of each call, which moves
        // later values in their last digits; the FIR path must be exact.
        for (size_t t = 0; t < x.size(); ++t)
        {
            ASSERT_NEAR (whole[0][t], pieces[0][t], tolerance) << t;
            ASSERT_NEAR (whole[1][t], pieces[1][t], tolerance) << t;
            ASSERT_NEAR (whole[0][t], longer[0][t], tolerance) << t;
        }
        // Mono processes channel 0 exactly as in stereo.
        std::vector<std::vector<float>> mono { x };
        // Clearing also matters when going from two channels to one, as channel 0 still holds the
        // end of the previous run.
        os.clear();
        runChunked (os, mono, { 64 }, fold);
        for (size_t t = 0; t < x.size(); ++t)
            ASSERT_NEAR (whole[0][t], mono[0][t], tolerance) << t;
    };
    txdsp::Oversampler fir;
    fir.prepare (64);
    check (fir, "linear phase FIR", 0.0f);
    txdsp::IirOversampler iir;
    iir.prepare (64);
    check (iir, "low latency IIR", 1.0e-6f);
}

TEST (Oversampler, OneSampleChunkGivesSixteenOversampledSamples)
{
    auto check = [] (auto& os, const char* name)
    {
        SCOPED_TRACE (name);
        // DC through the way up settles at the input level in all 16 phases.
        float* up[1] = {};
        float out = 0.0f;
        float* outs[1] = { &out };
        for (int i = 0; i < 2000; ++i)
        {
            const float one = 1.0f;
            const float* in[1] = { &one };
            // Each call passes a single sample, the smallest chunk, and up then points to its 16
            // oversampled values. A null pointer would mean that the chunk was refused.
            os.processUp (in, 1, 1, up);
            ASSERT_NE (up[0], nullptr);
            // Only the last of the 2000 calls is checked, when the filters have settled on the
            // constant input.
            if (i == 1999)
            {
                for (int k = 0; k < 16; ++k)
                    EXPECT_NEAR (up[0][k], 1.0f, 0.01f) << k;
            }
            os.processDown (up, outs, 1, 1);
        }
        EXPECT_NEAR (out, 1.0f, 0.01f);
    };
    txdsp::Oversampler fir;
    fir.prepare (1);
    check (fir, "linear phase FIR");
    txdsp::IirOversampler iir;
    iir.prepare (1);
    check (iir, "low latency IIR");
}

TEST (Oversampler, ClearReturnsToTheFreshState)
{
    auto check = [] (auto& os, const char* name)
    {
        SCOPED_TRACE (name);
        const auto x = noise (1024, 7u);
        std::vector<std::vector<float>> fresh { x, x };
        runChunked (os, fresh, { 128 }, identity);
        // Different noise leaves foreign state in the filters. Its effect must be gone after
        // clear, down to the last bit, since the chunking of both compared runs is the same.
        std::vector<std::vector<float>> dirty { noise (500, 99u), noise (500, 98u) };
        runChunked (os, dirty, { 128 }, identity);
        os.clear();
        std::vector<std::vector<float>> again { x, x };
        runChunked (os, again, { 128 }, identity);
        EXPECT_EQ (fresh, again);
    };
    txdsp::Oversampler fir;
    fir.prepare (128);
    check (fir, "linear phase FIR");
    txdsp::IirOversampler iir;
    iir.prepare (128);
    check (iir, "low latency IIR");
}

TEST (Oversampler, ProcessingAllocatesNothing)
{
    auto check = [] (auto& os, const char* name)
    {
        SCOPED_TRACE (name);
        std::vector<std::vector<float>> ch { noise (2000), noise (2000, 3u) };
        // The sizes are built before counting starts, because a braced list passed to runChunked
        // would allocate a vector there. The last chunk is cut from 900 to 876, still more than
        // the prepared 512, so splitting is covered as well.
        const std::vector<size_t> chunks { 1, 100, 511, 512, 900 };
        testsupport::ScopedAllocationCount allocations;
        runChunked (os, ch, chunks, identity);
        os.clear();
        // Read after clear, so that clear is held to the same rule as processing.
        EXPECT_EQ (allocations.count(), 0);
    };
    txdsp::Oversampler fir;
    fir.prepare (512);
    check (fir, "linear phase FIR");
    txdsp::IirOversampler iir;
    iir.prepare (512);
    check (iir, "low latency IIR");
}

TEST (Oversampler, UnpreparedOrOversizedChunksAreLeftAlone)
{
    txdsp::Oversampler fir;
    std::vector<std::vector<float>> ch { noise (64) };
    const auto before = ch;
    // Before prepare, process passes the samples through unchanged, without even the delay.
    runChunked (fir, ch, { 64 }, identity);
    EXPECT_EQ (ch, before);

    txdsp::IirOversampler iir;
    runChunked (iir, ch, { 64 }, identity);
    EXPECT_EQ (ch, before);

    fir.prepare (16);
    float* up[1] = {};
    const float* in[1] = { before[0].data() };
    // One sample more than prepared: processUp does not split as process does, but leaves the
    // caller with a null pointer to check.
    fir.processUp (in, 1, 17, up);
    EXPECT_EQ (up[0], nullptr);
}

TEST (Oversampler, NonFiniteInputDoesNotStayInTheFilters)
{
    auto check = [] (auto& os, const char* name)
    {
        SCOPED_TRACE (name);
        std::vector<std::vector<float>> ch { noise (4000), noise (4000, 9u) };
        // In a recursive filter a NaN feeds back into its own state and would spoil all later
        // output, so each output sample is checked and not just those near the bad input.
        ch[0][100] = std::numeric_limits<float>::quiet_NaN();
        ch[1][200] = std::numeric_limits<float>::infinity();
        ch[0][300] = -std::numeric_limits<float>::infinity();
        runChunked (os, ch, { 64 }, identity);
        for (const auto& c : ch)
            for (float v : c)
                ASSERT_TRUE (std::isfinite (v));
    };
    txdsp::Oversampler fir;
    fir.prepare (64);
    check (fir, "linear phase FIR");
    txdsp::IirOversampler iir;
    iir.prepare (64);
    check (iir, "low latency IIR");
}
