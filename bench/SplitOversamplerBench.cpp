// Cost of the crossovers and the 16x oversamplers, each next to a JUCE reference doing the same
// job in the same run: the oversamplers against juce::dsp::Oversampling with the same stages,
// the crossovers against JUCE's Linkwitz-Riley crossover, the table build cold against warm.

#include "engine/dsp/ButterworthSplit.h"
#include "engine/dsp/IirOversampler.h"
#include "engine/dsp/LinearPhaseSplit.h"
#include "engine/dsp/Oversampler.h"
#include "engine/dsp/SplitBank.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Returns the same two sines on each call, so compared benchmarks get identical input. The
// amplitudes 0.5 and 0.1 keep every sample within 0.6 of zero.
std::vector<float> testSignal (size_t n)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5f * std::sin (0.01f * (float) i) + 0.1f * std::sin (0.37f * (float) i);
    return x;
}

// Must run after the timing loop, because iterations() is multiplied in as the total number of
// passes. A frame is one sample on both channels, so a stereo block of 512 counts as 512, and
// items per second divided by sampleRate gives the multiple of real time.
void setFrames (benchmark::State& state, int64_t framesPerIteration)
{
    state.counters["frames"] = (double) framesPerIteration;
    state.counters["sampleRate"] = rate;
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
}

// The fold stand-in applied at 16x: cheap, so the oversampler's own cost dominates.
inline float shape (float x) noexcept { return x - 0.1f * x * x * x; }

// Builds the JUCE side from the same design table as the project's own oversampler, so a change to
// designs moves both sides of the comparison. Each half-band stage doubles the rate, so four
// entries make 16x.
std::unique_ptr<juce::dsp::Oversampling<float>> juceOversampling (juce::dsp::Oversampling<float>::FilterType type)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (2);
    os->clearOversamplingStages();
    for (const auto& d : txdsp::Oversampler::designs)
        os->addOversamplingStage (type, d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation);
    // Makes JUCE pad its delay to a whole number of samples; that extra filter is part of the
    // measured time.
    os->setUsingIntegerLatency (true);
    return os;
}

void juceRoundTrip (benchmark::State& state, juce::dsp::Oversampling<float>::FilterType type)
{
    const auto block = (int) state.range (0);
    auto os = juceOversampling (type);
    // Sizes the stage buffers; it has to come before the first processSamplesUp, and stays outside
    // the loop so that allocation is not timed.
    os->initProcessing ((size_t) block);
    juce::AudioBuffer<float> buffer (2, block);
    const auto x = testSignal ((size_t) block);
    for (auto _ : state)
    {
        // The round trip works in place, so each pass needs fresh input; otherwise it would shape
        // its own previous output again. ownRoundTrip does the same two copies, which keeps the
        // comparison even.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data(), block);
        juce::dsp::AudioBlock<float> io (buffer);
        auto up = os->processSamplesUp (io);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            // These pointers lead into the oversampler's own buffer, which processSamplesDown
            // reads afterwards, so shaping in place is enough and nothing is copied back.
            float* p = up.getChannelPointer (c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                p[i] = shape (p[i]);
        }
        os->processSamplesDown (io);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }
    setFrames (state, block);
}

// Runs the same job as juceRoundTrip for any type with prepare (block) and a process that takes
// the channels, the counts and the shaping function. The reference must be the exact name of a
// registered benchmark: with the block size added, the label reads for example "vs
// JuceFirOversampling/512", the name under which that run is reported.
template <typename OS>
void ownRoundTrip (benchmark::State& state, const char* reference)
{
    const auto block = (int) state.range (0);
    OS os;
    os.prepare (block);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    const auto x = testSignal ((size_t) block);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), left.begin());
        std::copy (x.begin(), x.end(), right.begin());
        os.process (channels, 2, (size_t) block, shape);
        benchmark::DoNotOptimize (left.data());
    }
    setFrames (state, block);
    state.SetLabel (std::string ("vs ") + reference + "/" + std::to_string (block));
}

void JuceFirOversampling (benchmark::State& s) { juceRoundTrip (s, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple); }
void JuceIirOversampling (benchmark::State& s) { juceRoundTrip (s, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR); }
void FirOversampler (benchmark::State& s) { ownRoundTrip<txdsp::Oversampler> (s, "JuceFirOversampling"); }
void IirOversampler (benchmark::State& s) { ownRoundTrip<txdsp::IirOversampler> (s, "JuceIirOversampling"); }

// Each Arg is the block size that range (0) returns. The short block shows the fixed cost per
// call, which the 512-sample block spreads over more frames. Both sides need the same sizes, or a
// label would point to a run that does not exist.
BENCHMARK (JuceFirOversampling)->Arg (32)->Arg (512);
BENCHMARK (FirOversampler)->Arg (32)->Arg (512);
BENCHMARK (JuceIirOversampling)->Arg (32)->Arg (512);
BENCHMARK (IirOversampler)->Arg (32)->Arg (512);

// Crossovers, stereo, 512-sample blocks.
constexpr int splitBlock = 512;

void JuceLinkwitzRiley (benchmark::State& state)
{
    juce::dsp::LinkwitzRileyFilter<float> lr;
    lr.prepare ({ rate, (juce::uint32) splitBlock, 2 });
    lr.setCutoffFrequency (100.0f);
    const auto x = testSignal (splitBlock);
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < splitBlock; ++i)
            {
                float low, high;
                lr.processSample (c, x[(size_t) i], low, high);
                // Using both outputs in one sum keeps the compiler from dropping either band; the
                // split benchmarks below do the same.
                sum += low - high;
            }
        benchmark::DoNotOptimize (sum);
    }
    setFrames (state, splitBlock);
}

// Argument 0 holds the target at 50, argument 1 moves it. The difference between the two runs is
// the cost of a moving crossover.
void ButterworthSplitSweep (benchmark::State& state)
{
    const bool sweep = state.range (0) != 0;
    txdsp::ButterworthSplit split[2];
    for (auto& s : split)
        s.prepare (rate, 50.0);
    const auto x = testSignal (splitBlock);
    float sum = 0.0f;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        // In a sweep, blocks 0 to 19 aim at 200, blocks 20 to 39 at 50, and so on. Twenty blocks
        // are 10240 frames, about 213 ms at 48 kHz.
        const double target = sweep ? (((blocks++ / 20) % 2) == 0 ? 200.0 : 50.0) : 50.0;
        for (auto& s : split)
        {
            // The target goes in as a natural logarithm, whereas prepare above takes the plain
            // value 50.
            s.setTarget (std::log (target));
            s.glide (splitBlock);
            for (int i = 0; i < splitBlock; ++i)
            {
                const auto b = s.process (x[(size_t) i]);
                sum += b.low - b.high;
            }
        }
        benchmark::DoNotOptimize (sum);
    }
    setFrames (state, splitBlock);
    state.SetLabel ("vs JuceLinkwitzRiley");
}

void LinearPhaseSplitSweep (benchmark::State& state)
{
    const bool sweep = state.range (0) != 0;
    // Declared before the splits that are prepared with it, so it is destroyed after them.
    txdsp::SplitBank bank;
    bank.prepare (rate);
    txdsp::LinearPhaseSplit split[2];
    for (auto& s : split)
        s.prepare (bank, 6.5f);
    const auto x = testSignal (splitBlock);
    float sum = 0.0f;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        // The sweep switches between 12 and 0 every 30 blocks, which is 15360 frames or 320 ms;
        // the steady run stays at the 6.5 given to prepare.
        const float target = sweep ? (((blocks++ / 30) % 2) == 0 ? 12.0f : 0.0f) : 6.5f;
        for (auto& s : split)
        {
            s.setTarget (target);
            for (int i = 0; i < splitBlock; ++i)
            {
                const auto b = s.process (x[(size_t) i]);
                sum += b.low - b.high;
            }
        }
        benchmark::DoNotOptimize (sum);
    }
    setFrames (state, splitBlock);
    state.SetLabel ("vs JuceLinkwitzRiley");
}

BENCHMARK (JuceLinkwitzRiley);
BENCHMARK (ButterworthSplitSweep)->Arg (0)->Arg (1);
BENCHMARK (LinearPhaseSplitSweep)->Arg (0)->Arg (1);

// Table build at 48 kHz with no other holder (cold) against the lookup of live tables (warm).
void SplitBankCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The tables are released at the end of each pass, so the next pass has to build them
        // again. A holder that outlives the pass, such as one at file scope, would turn this into
        // the warm case.
        auto tables = txdsp::SplitBank::tablesFor (rate);
        benchmark::DoNotOptimize (tables.get());
    }
}

void SplitBankWarm (benchmark::State& state)
{
    const auto held = txdsp::SplitBank::tablesFor (rate);
    for (auto _ : state)
    {
        auto tables = txdsp::SplitBank::tablesFor (rate);
        benchmark::DoNotOptimize (tables.get());
    }
    state.SetLabel ("vs SplitBankCold");
}

// The cold run reports in milliseconds and the warm one in the default nanoseconds, so convert
// before comparing them.
BENCHMARK (SplitBankCold)->Unit (benchmark::kMillisecond);
BENCHMARK (SplitBankWarm);
} // namespace

namespace
{
// Preparation of each oversampler for 512-sample blocks (designs and buffers).
void FirOversamplerPrepare (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new object per pass keeps prepare from meeting one that is already set up; its
        // construction and destruction are therefore timed too.
        txdsp::Oversampler os;
        os.prepare (512);
        benchmark::DoNotOptimize (os.getLatency());
    }
}

void IirOversamplerPrepare (benchmark::State& state)
{
    for (auto _ : state)
    {
        txdsp::IirOversampler os;
        os.prepare (512);
        benchmark::DoNotOptimize (os.getLatency());
    }
}

BENCHMARK (FirOversamplerPrepare)->Unit (benchmark::kMicrosecond);
BENCHMARK (IirOversamplerPrepare)->Unit (benchmark::kMicrosecond);
} // namespace
