// Cost of the whole effect chain (the processor's processBlock) per stereo block, in both split
// modes, at 48 and 96 kHz, with 512- and 32-sample blocks, in three situations: steady settings, a
// running sweep of "split", and "Wavefold" at 100 % Bipolar. Each is set against the bare cost of
// juce::dsp::Oversampling 16x up and down with the chain's four polyphase-IIR stages on the same
// input, measured in the same run; the Linear Phase rows also against the chain's own FIR
// oversampler (txdsp::Oversampler) up and down. Per callback (thread CPU time), the 99th and 99.9th percentiles and
// the worst are reported as counters in microseconds (p99Us, p999Us, worstUs) and as shares of the
// block's duration (p99Load, p999Load, worstLoad). Two instances prepared together and swept at
// 96 kHz in 32-sample blocks show whether their heavy callbacks coincide. The replay rows
// (ChainReplay, JuceIirReplay) give each callback's own work apart from the machine's noise.
// Preparation is timed cold (crossover tables built) and warm (tables reused).

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "engine/dsp/Oversampler.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <numeric> // std::gcd
#include <memory>
#include <string>
#include <vector>

namespace
{
enum Scenario
{
    steady = 0,     // "Wavefold" 50 %, Unipolar, everything else at its default
    splitSweep = 1, // as steady, with "split" swept between 50 and 200 Hz all the time
    foldBipolar = 2 // "Wavefold" 100 %, Bipolar
};

constexpr int linearPhase = 0, lowLatency = 1;

// Two seconds of a stereo test signal: a low tone and a higher one, different per channel.
juce::AudioBuffer<float> testSignal (double rate)
{
    const int length = (int) (2.0 * rate);
    juce::AudioBuffer<float> x (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            x.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t + c)
                                        + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1250.0 * t)));
        }
    return x;
}

void setPlain (TornelixAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void setRealTime (benchmark::State& state, double rate, int block)
{
    state.counters["frames"] = (double) block;
    state.counters["sampleRate"] = rate;
    state.SetItemsProcessed (state.iterations() * block);
}

// Feeds the next block of the test signal into buffer, wrapping around.
struct Feed
{
    const juce::AudioBuffer<float>& source;
    int position = 0;

    void next (juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        if (position + n > source.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, position, n);
        position += n;
    }
};

std::string blockName (double rate, int block) { return std::to_string ((int) rate) + "/" + std::to_string (block); }

std::string iirReference (double rate, int block) { return "JuceIir16x/" + blockName (rate, block); }
std::string firReference (double rate, int block) { return "OwnFir16x/" + blockName (rate, block); }

// Label of a chain row: the bare IIR oversampler, and for Linear Phase also the chain's own FIR one.
std::string referencesFor (double rate, int block, int mode)
{
    return "vs " + iirReference (rate, block) + (mode == linearPhase ? ", " + firReference (rate, block) : std::string());
}

// CPU time of the calling thread: time it spends preempted on a busy machine does not count.
double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Durations of single callbacks in the thread's CPU time (so that time the thread spends
// preempted on a busy machine does not count), recorded without allocating inside the timed loop.
// Besides the percentiles, the callbacks are grouped by their place in the Linear Phase split's
// 256-sample cycle; the median of the heaviest place (peakPlace) shows the work that lands in the
// same callback every cycle, which noise from other programs hardly moves.
class CallbackTimes
{
public:
    CallbackTimes (benchmark::State& state, int block) : places (256 / std::gcd (block, 256))
    {
        seconds.reserve ((size_t) state.max_iterations);
    }

    // Runs fn, records its duration and returns it.
    template <typename Fn>
    double time (Fn&& fn)
    {
        const auto start = threadSeconds();
        fn();
        const auto elapsed = threadSeconds() - start;
        if (seconds.size() < seconds.capacity())
            seconds.push_back (elapsed);
        return elapsed;
    }

    // The percentiles, the worst and the heaviest place as counters, in microseconds and as
    // shares of the period.
    void report (benchmark::State& state, double period)
    {
        if (seconds.empty())
            return;
        double peakPlace = 0.0;
        for (size_t place = 0; place < places; ++place)
        {
            std::vector<double> atPlace;
            for (size_t i = place; i < seconds.size(); i += places)
                atPlace.push_back (seconds[i]);
            std::nth_element (atPlace.begin(), atPlace.begin() + (ptrdiff_t) (atPlace.size() / 2), atPlace.end());
            if (! atPlace.empty())
                peakPlace = std::max (peakPlace, atPlace[atPlace.size() / 2]);
        }
        std::sort (seconds.begin(), seconds.end());
        const auto at = [this] (double q) { return seconds[std::min (seconds.size() - 1, (size_t) (q * (double) seconds.size()))]; };
        const struct
        {
            const char* name;
            double value;
        } rows[] = { { "p99", at (0.99) }, { "p999", at (0.999) }, { "worst", seconds.back() }, { "peakPlace", peakPlace } };
        for (const auto& r : rows)
        {
            state.counters[std::string (r.name) + "Us"] = r.value * 1.0e6;
            state.counters[std::string (r.name) + "Load"] = r.value / period;
        }
    }

private:
    size_t places;
    std::vector<double> seconds;
};

// The IIR reference: JUCE's 16x oversampler with the chain's stage designs, up and down, nothing
// at 16x.
struct JuceIirReference
{
    using OS = juce::dsp::Oversampling<float>;
    OS os { 2 };

    explicit JuceIirReference (int block)
    {
        os.clearOversamplingStages();
        for (const auto& d : txdsp::Oversampler::designs)
            os.addOversamplingStage (OS::filterHalfBandPolyphaseIIR, d.upWidth, d.upAttenuation, d.downWidth, d.downAttenuation);
        os.initProcessing ((size_t) block);
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> io (buffer);
        auto up = os.processSamplesUp (io);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (io);
    }
};

// The FIR reference: the Linear Phase chain's own oversampler, up and down, nothing at 16x.
struct OwnFirReference
{
    txdsp::Oversampler os;

    explicit OwnFirReference (int block) { os.prepare (block); }

    void run (juce::AudioBuffer<float>& buffer)
    {
        os.process (buffer.getArrayOfWritePointers(), 2, (size_t) buffer.getNumSamples(), [] (float x) { return x; });
    }
};

template <typename Reference>
void referenceBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    Reference reference (block);
    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    CallbackTimes times (state, block);
    for (auto _ : state)
    {
        feed.next (buffer);
        times.time ([&] { reference.run (buffer); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
    // The same percentiles as the chain's: what the machine's own noise does to a callback whose
    // work is the same every time.
    times.report (state, block / rate);
}

void JuceIir16x (benchmark::State& state) { referenceBench<JuceIirReference> (state); }
void OwnFir16x (benchmark::State& state) { referenceBench<OwnFirReference> (state); }

std::unique_ptr<TornelixAudioProcessor> makeChain (double rate, int block, int mode, Scenario scenario)
{
    auto p = std::make_unique<TornelixAudioProcessor>();
    setPlain (*p, ParamIds::phase, (float) mode);
    setPlain (*p, ParamIds::amount, scenario == foldBipolar ? 100.0f : 50.0f);
    setPlain (*p, ParamIds::mode, scenario == foldBipolar ? 1.0f : 0.0f);
    p->prepareToPlay (rate, block);
    return p;
}

// Past the start fade and the parameter ramps.
void settle (TornelixAudioProcessor& p, Feed& feed, juce::AudioBuffer<float>& buffer, double rate)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) (0.5 * rate) / buffer.getNumSamples(); ++i)
    {
        feed.next (buffer);
        p.processBlock (buffer, midi);
    }
}

// The sweep turns round every 0.3 s, so the split glides (a factor of 4 per 0.25 s) all the time.
float sweptSplit (int64_t blocks, double rate, int block)
{
    const int64_t sweepBlocks = std::max<int64_t> (1, (int64_t) (0.3 * rate) / block);
    return (blocks / sweepBlocks) % 2 == 0 ? 200.0f : 50.0f;
}

void Chain (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int mode = (int) state.range (2);
    const auto scenario = (Scenario) state.range (3);

    auto p = makeChain (rate, block, mode, scenario);
    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* split = p->parameters.getRawParameterValue (ParamIds::split);
    settle (*p, feed, buffer, rate);

    // Every 17th block (a stride that walks through the Linear Phase split's 256-sample cycle at
    // the block sizes used here) also runs through the references, just before the chain and
    // outside the measured time: their ratios (counters xJuceIir, xOwnFir) are taken under the
    // same load.
    JuceIirReference iir (block);
    OwnFirReference fir (block);
    juce::AudioBuffer<float> copy (2, block);
    double iirSeconds = 0.0, firSeconds = 0.0, chainSeconds = 0.0;
    const auto timed = [] (auto&& fn)
    {
        const double start = threadSeconds();
        fn();
        return threadSeconds() - start;
    };

    CallbackTimes times (state, block);
    int64_t blocks = 0;
    for (auto _ : state)
    {
        if (scenario == splitSweep)
            split->store (sweptSplit (blocks, rate, block), std::memory_order_relaxed);
        feed.next (buffer);
        if (blocks % 17 == 0)
        {
            state.PauseTiming();
            copy.makeCopyOf (buffer, true);
            iirSeconds += timed ([&] { iir.run (copy); });
            if (mode == linearPhase)
            {
                copy.makeCopyOf (buffer, true);
                firSeconds += timed ([&] { fir.run (copy); });
            }
            state.ResumeTiming();
        }
        const double elapsed = times.time ([&] { p->processBlock (buffer, midi); });
        if (blocks % 17 == 0)
            chainSeconds += elapsed;
        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
    times.report (state, block / rate);
    if (iirSeconds > 0.0)
        state.counters["xJuceIir"] = chainSeconds / iirSeconds;
    if (firSeconds > 0.0)
        state.counters["xOwnFir"] = chainSeconds / firSeconds;
    state.SetLabel (referencesFor (rate, block, mode));
}

BENCHMARK (JuceIir16x)->ArgsProduct ({ { 48000, 96000 }, { 512, 32 } });
BENCHMARK (OwnFir16x)->ArgsProduct ({ { 48000, 96000 }, { 512, 32 } });
BENCHMARK (Chain)->ArgsProduct ({ { 48000, 96000 }, { 512, 32 }, { linearPhase, lowLatency }, { steady, splitSweep, foldBipolar } });

// Two Linear Phase instances prepared together, as a host prepares a session, swept at 96 kHz in
// 32-sample blocks: the callback takes both, so heavy callbacks that coincide add up.
void ChainPairSweep (benchmark::State& state)
{
    const double rate = 96000.0;
    const int block = 32;
    std::unique_ptr<TornelixAudioProcessor> chains[2];
    juce::AudioBuffer<float> buffers[2] { { 2, block }, { 2, block } };
    const auto source = testSignal (rate);
    Feed feeds[2] { { source }, { source } };
    for (auto& c : chains)
        c = makeChain (rate, block, linearPhase, splitSweep);
    for (int i = 0; i < 2; ++i)
        settle (*chains[i], feeds[i], buffers[i], rate);

    juce::MidiBuffer midi;
    CallbackTimes times (state, block);
    int64_t blocks = 0;
    for (auto _ : state)
    {
        for (auto& c : chains)
            c->parameters.getRawParameterValue (ParamIds::split)->store (sweptSplit (blocks, rate, block), std::memory_order_relaxed);
        ++blocks;
        for (int i = 0; i < 2; ++i)
            feeds[i].next (buffers[i]);
        times.time ([&]
                    {
                        for (int i = 0; i < 2; ++i)
                            chains[i]->processBlock (buffers[i], midi);
                    });
        benchmark::DoNotOptimize (buffers[1].getReadPointer (0));
    }
    setRealTime (state, rate, block);
    times.report (state, block / rate);
}

BENCHMARK (ChainPairSweep);

// The worst callback's own work, without the machine's noise. A callback's time on a shared machine
// is its work plus whatever interrupts and cache losses befall it, and the rare worst of those
// outweighs the work itself (the bare IIR oversampler, the same every callback, has its own worst
// callbacks several times its median). Here the same stretch of a sweep at 96 kHz in 32-sample
// blocks is replayed from a freshly prepared chain once per iteration, so every replay does the
// same work callback for callback; the least time of each callback over the replays is its work,
// and the counters give the largest of these (worstWorkUs, worstWorkLoad as a share of the period)
// and their 99.9th percentile (p999WorkUs). The bare IIR oversampler replayed the same way is the
// reference.
constexpr int replayRate = 96000, replayBlock = 32;
constexpr int replayCallbacks = replayRate / replayBlock; // one second

class ReplayTimes
{
public:
    // Records the time of callback `index` of the current replay.
    void record (int index, double seconds)
    {
        auto& t = least[(size_t) index];
        t = std::min (t, seconds);
    }

    void report (benchmark::State& state) const
    {
        auto sorted = least;
        std::sort (sorted.begin(), sorted.end());
        const double period = replayBlock / (double) replayRate;
        state.counters["worstWorkUs"] = sorted.back() * 1.0e6;
        state.counters["worstWorkLoad"] = sorted.back() / period;
        state.counters["p999WorkUs"] = sorted[(size_t) (0.999 * (double) (sorted.size() - 1))] * 1.0e6;
        state.counters["medianWorkUs"] = sorted[sorted.size() / 2] * 1.0e6;
    }

private:
    std::vector<double> least = std::vector<double> ((size_t) replayCallbacks, 1.0e9);
};

// Arguments: the phase mode, and how many instances share the callback (prepared together, as a
// host prepares a session, so that their heavy callbacks would coincide if they could).
void ChainReplay (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const auto instances = (size_t) state.range (1);
    const auto source = testSignal (replayRate);
    std::vector<juce::AudioBuffer<float>> buffers (instances, juce::AudioBuffer<float> (2, replayBlock));
    juce::MidiBuffer midi;
    ReplayTimes times;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::unique_ptr<TornelixAudioProcessor>> chains;
        std::vector<Feed> feeds;
        for (size_t c = 0; c < instances; ++c)
        {
            chains.push_back (makeChain (replayRate, replayBlock, mode, splitSweep));
            feeds.push_back ({ source });
        }
        for (size_t c = 0; c < instances; ++c)
            settle (*chains[c], feeds[c], buffers[c], replayRate);
        state.ResumeTiming();
        for (int i = 0; i < replayCallbacks; ++i)
        {
            for (size_t c = 0; c < instances; ++c)
            {
                chains[c]->parameters.getRawParameterValue (ParamIds::split)->store (sweptSplit (i, replayRate, replayBlock),
                                                                                    std::memory_order_relaxed);
                feeds[c].next (buffers[c]);
            }
            const double start = threadSeconds();
            for (size_t c = 0; c < instances; ++c)
                chains[c]->processBlock (buffers[c], midi);
            times.record (i, threadSeconds() - start);
            benchmark::DoNotOptimize (buffers.back().getReadPointer (0));
        }
    }
    times.report (state);
    state.SetLabel ("vs JuceIirReplay");
}

void JuceIirReplay (benchmark::State& state)
{
    const auto source = testSignal (replayRate);
    juce::AudioBuffer<float> buffer (2, replayBlock);
    ReplayTimes times;
    for (auto _ : state)
    {
        state.PauseTiming();
        JuceIirReference iir (replayBlock);
        Feed feed { source };
        state.ResumeTiming();
        for (int i = 0; i < replayCallbacks; ++i)
        {
            feed.next (buffer);
            const double start = threadSeconds();
            iir.run (buffer);
            times.record (i, threadSeconds() - start);
        }
    }
    times.report (state);
}

BENCHMARK (JuceIirReplay)->Iterations (9)->Unit (benchmark::kMillisecond);
BENCHMARK (ChainReplay)->ArgsProduct ({ { linearPhase, lowLatency }, { 1, 2 } })->Iterations (9)->Unit (benchmark::kMillisecond);

// The worst callbacks of all: mode switches (each clears every filter, delay and convolution state)
// and bypass toggles, one after another, at 48 kHz in 512-sample blocks.
void ChainSwitching (benchmark::State& state)
{
    const double rate = 48000.0;
    const int block = 512;
    TornelixAudioProcessor p;
    setPlain (p, ParamIds::amount, 70.0f);
    p.prepareToPlay (rate, block);
    const auto source = testSignal (rate);
    Feed feed { source };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* phase = p.parameters.getRawParameterValue (ParamIds::phase);
    auto* bypass = p.parameters.getRawParameterValue (ParamIds::bypass);

    CallbackTimes times (state, block);
    int64_t blocks = 0;
    for (auto _ : state)
    {
        if (blocks % 40 == 0)
            phase->store (phase->load() > 0.5f ? 0.0f : 1.0f);
        if (blocks % 40 == 20)
            bypass->store (bypass->load() > 0.5f ? 0.0f : 1.0f);
        ++blocks;
        feed.next (buffer);
        times.time ([&] { p.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setRealTime (state, rate, block);
    times.report (state, block / rate);
    state.SetLabel ("vs " + iirReference (rate, block));
}

BENCHMARK (ChainSwitching);

// Preparation at 48 kHz for 512-sample blocks. Cold: no instance holds the crossover tables for the
// rate, so they are built. Warm: the same rate again, the tables are kept.
void PrepareCold (benchmark::State& state)
{
    TornelixAudioProcessor p;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.prepareToPlay (44100.0, 512); // lets go of the 48 kHz tables
        state.ResumeTiming();
        p.prepareToPlay (48000.0, 512);
    }
}

void PrepareWarm (benchmark::State& state)
{
    TornelixAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    for (auto _ : state)
        p.prepareToPlay (48000.0, 512);
    state.SetLabel ("vs PrepareCold");
}

BENCHMARK (PrepareCold)->Unit (benchmark::kMillisecond);
BENCHMARK (PrepareWarm)->Unit (benchmark::kMillisecond);
} // namespace
