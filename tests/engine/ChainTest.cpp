// The effect chain in-process: what comes out for silence, for anything a host may throw at it,
// with the soft clipper, across bypass, reset and mode switches, and what the panel is shown.

#include "ChainHarness.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace
{
using namespace chain;

// The comparison is exact, with no tolerance: even one tiny residue from a filter, the fold or a
// gain stage fails. Each of the 16 combinations gets a new processor, so no state carries over
// from one to the next.
TEST (Chain, SilenceGivesExactZerosAtExtremeSettings)
{
    for (int mode : { linearPhase, lowLatency })
        for (bool bipolar : { false, true })
            for (int channels : { 1, 2 })
                for (float amount : { 100.0f, 50.0f })
                {
                    TornelixAudioProcessor p;
                    setExtreme (p, bipolar);
                    // Must follow setExtreme, which sets the amount to 100 itself.
                    set (p, ParamIds::amount, amount);
                    // Ties the soft clipper to the amount instead of adding another loop: 100 runs
                    // with it on, 50 with it off.
                    set (p, ParamIds::safety, amount > 60.0f ? 1.0f : 0.0f);
                    set (p, ParamIds::phase, (float) mode);
                    p.prepareToPlay (44100.0, 512);
                    const Signal silence ((size_t) channels, std::vector<float> (20000, 0.0f));
                    const auto out = process (p, silence, 512);
                    // Counting gives one failure message per combination instead of one per
                    // sample. Negative zero compares equal to zero and is not counted.
                    int nonZero = 0;
                    for (const auto& ch : out)
                        for (float x : ch)
                            nonZero += x != 0.0f ? 1 : 0;
                    EXPECT_EQ (nonZero, 0) << modeName (mode) << (bipolar ? ", Bipolar" : ", Unipolar") << ", "
                                           << channels << " channel(s), amount " << amount;
                }
}

// Random parameters, random block sizes from 0 to four times the prepared size, mono and stereo,
// new rates and block sizes without a release in between, resets and host bypass: the output
// stays finite and never holds a subnormal number.
TEST (Chain, FuzzGivesOnlyFiniteNormalOutput)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
    const int blocks[] = { 16, 64, 256, 512, 1024 };
    // The fixed seed makes a failing sequence repeat on the next run.
    juce::Random random (20240607);
    juce::MidiBuffer midi;

    for (int channels : { 1, 2 })
    {
        // Lives across all five rounds, so each later prepareToPlay meets a processor that still
        // holds the state of the round before.
        TornelixAudioProcessor p;
        int bad = 0, blocksRun = 0;
        for (int round = 0; round < 5; ++round)
        {
            const double rate = rates[random.nextInt (4)];
            const int prepared = blocks[random.nextInt (5)];
            p.prepareToPlay (rate, prepared);

            // Allocated at the largest size a block can take; the setSize call in the loop then
            // only changes the visible length and keeps this memory.
            juce::AudioBuffer<float> buffer (channels, 4 * prepared);
            const auto params = p.getParameters();
            double phase = 0.0;
            // Runs at least 0.6 s of audio per round, for example 28800 samples at 48 kHz. An
            // empty block adds nothing to the count, so the loop simply draws another one.
            for (int done = 0; done < (int) (0.6 * rate);)
            {
                // The loop counts down to 0 inclusive, so one to three parameters change ahead of
                // every block. The same one may be drawn twice.
                for (int k = random.nextInt (3); k >= 0; --k)
                    params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
                if (random.nextInt (40) == 0)
                    p.reset();

                // The upper bound of nextInt is exclusive; the + 1 makes four times the prepared
                // size possible.
                const int n = random.nextInt (4 * prepared + 1);
                buffer.setSize (channels, n, false, false, true);
                // 0 is silence, 1 a sine, 2 noise below full scale and 3 noise at up to 8 times
                // full scale.
                const int signal = random.nextInt (4);
                const float level = signal == 3 ? 8.0f : random.nextFloat();
                for (int i = 0; i < n; ++i)
                {
                    // The frequency is drawn anew for each sample, between 40 and 4040 Hz, so the
                    // sine wanders but its phase never jumps.
                    phase += 2.0 * juce::MathConstants<double>::pi * (40.0 + 4000.0 * random.nextFloat()) / rate;
                    for (int c = 0; c < channels; ++c)
                    {
                        float x = 0.0f; // signal 0: silence
                        if (signal == 1)
                            x = level * (float) std::sin (phase + c);
                        else if (signal >= 2)
                            x = level * (2.0f * random.nextFloat() - 1.0f);
                        buffer.setSample (c, i, x);
                    }
                }

                if (random.nextInt (10) == 0)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
                ++blocksRun;

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float y = buffer.getSample (c, i);
                        // FLT_MIN is the smallest normal float, so a value below it in magnitude
                        // that is not zero is subnormal. Zero itself is allowed.
                        bad += (! std::isfinite (y) || (y != 0.0f && std::abs (y) < FLT_MIN)) ? 1 : 0;
                    }
                done += n;
            }
        }
        EXPECT_EQ (bad, 0) << channels << " channel(s)";
        // Guards the test itself: large random blocks could use up the 0.6 s rounds in so few
        // steps that little would be covered.
        EXPECT_GT (blocksRun, 50);
        // The rings hold what the panel reads, so they must meet the same rule as the output.
        for (const auto& ring : p.capture->rings)
            for (const auto& v : ring)
            {
                const float y = v.load();
                ASSERT_TRUE (std::isfinite (y) && (y == 0.0f || std::abs (y) >= FLT_MIN));
            }
    }
}

TEST (Chain, SoftClipperBoundsTheOutput)
{
    for (int mode : { linearPhase, lowLatency })
        for (bool bipolar : { false, true })
        {
            TornelixAudioProcessor p;
            setExtreme (p, bipolar);
            // Must follow setExtreme, which sets the tone to 1500 Hz. Opening it to 16 kHz lets
            // more of the folded band reach the clipper.
            set (p, ParamIds::tone, 16000.0f);
            set (p, ParamIds::safety, 1.0f);
            set (p, ParamIds::phase, (float) mode);
            p.prepareToPlay (48000.0, 512);

            // The first 15000 samples are noise at up to 6 times full scale. The rest is a 60 Hz
            // sine at the same level, which lies below the 200 Hz split and so loads the low band.
            auto in = noise (2, 30000, 6.0f);
            const auto loudSine = sine (2, 30000, 60.0, 48000.0, 6.0f);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 15000; i < 30000; ++i)
                    in[c][i] = loudSine[c][i];
            float peak = 0.0f;
            for (const auto& ch : process (p, in, 512))
                for (float x : ch)
                    peak = std::max (peak, std::abs (x));
            EXPECT_LE (peak, 1.0f) << modeName (mode) << (bipolar ? ", Bipolar" : ", Unipolar");
            // Without a lower bound, a silent output would pass the check above.
            EXPECT_GT (peak, 0.5f) << "the test signal should drive the clipper";
        }
}

// Events that must not click (bypass, split mode, fold mode, reset). The output may never step further between two samples than the
// signal itself does in steady state (before and long after the event), with a margin.
struct ClickRow
{
    const char* name;
    int mode;
    // The position passed in is the start of the block, so an event can only fall on a multiple of
    // the block size.
    std::function<void (TornelixAudioProcessor&, int position)> event; // called before each block
    // Replaces the input before the event with a fade and silence, and restarts it at a crest on
    // the event itself.
    bool silenceAroundReset = false;
};

TEST (Chain, BypassResetAndModeSwitchDoNotClick)
{
    const double rate = 48000.0;
    const int block = 256;
    // 160 blocks of 256. The events compare the block start with this position for equality, so a
    // value that is not a multiple of the block size would never fire.
    const int eventAt = 40960;
    const int length = 81920;

    // Wraps an action so that it runs in the one block that starts at the given position.
    // Everything is captured by value, because the rows keep the callable after this lambda has
    // returned.
    const auto at = [] (int when, std::function<void (TornelixAudioProcessor&)> what)
    {
        return [when, what] (TornelixAudioProcessor& p, int pos)
        {
            if (pos == when)
                what (p);
        };
    };
    const auto bypass = [] (float v) { return [v] (TornelixAudioProcessor& p) { set (p, ParamIds::bypass, v); }; };
    const auto phase = [] (int m) { return [m] (TornelixAudioProcessor& p) { set (p, ParamIds::phase, (float) m); }; };
    const auto bypassOnAndOff = [=] (TornelixAudioProcessor& p, int pos)
    {
        at (eventAt, bypass (1.0f)) (p, pos);
        // 8192 samples are 32 blocks, about 171 ms, so this too falls on a block start.
        at (eventAt + 8192, bypass (0.0f)) (p, pos);
    };
    const auto foldMode = [] (float v) { return [v] (TornelixAudioProcessor& p) { set (p, ParamIds::mode, v); }; };
    const auto modeThereAndBack = [=] (TornelixAudioProcessor& p, int pos)
    {
        at (eventAt, foldMode (1.0f)) (p, pos);
        at (eventAt + 8192, foldMode (0.0f)) (p, pos);
    };
    const auto reset = [] (TornelixAudioProcessor& p) { p.reset(); };
    // The steepest step of the bare test sine, about 0.5 x 2 pi x 110 / 48000 = 0.0072. It keeps
    // the limit from becoming too small when the processed signal happens to be smoother than its
    // input.
    const float sineStep = largestStep (sine (1, 4096, 110.0, rate, 0.5f));

    const ClickRow rows[] = {
        { "bypass on and off, Linear Phase", linearPhase, bypassOnAndOff },
        { "bypass on and off, Low Latency", lowLatency, bypassOnAndOff },
        { "switch to Low Latency", linearPhase, at (eventAt, phase (lowLatency)) },
        { "switch to Linear Phase", lowLatency, at (eventAt, phase (linearPhase)) },
        { "switch there and back at once", lowLatency,
          [=] (TornelixAudioProcessor& p, int pos)
          {
              at (eventAt, phase (linearPhase)) (p, pos);
              // Comes one block, about 5 ms, after the first switch, so the second request arrives
              // soon after the first.
              at (eventAt + block, phase (lowLatency)) (p, pos);
          } },
        { "mode to Bipolar and back, Linear Phase", linearPhase, modeThereAndBack },
        { "mode to Bipolar and back, Low Latency", lowLatency, modeThereAndBack },
        { "reset after a pause, Linear Phase", linearPhase, at (eventAt, reset), true },
        { "reset after a pause, Low Latency", lowLatency, at (eventAt, reset), true },
    };

    for (const auto& row : rows)
    {
        TornelixAudioProcessor p;
        set (p, ParamIds::amount, 30.0f);
        set (p, ParamIds::squash, 20.0f);
        set (p, ParamIds::phase, (float) row.mode);
        p.prepareToPlay (rate, block);

        // A sine that starts at its crest, so the start fade has work to do.
        Signal in (2, std::vector<float> ((size_t) length));
        for (auto& ch : in)
            for (int i = 0; i < length; ++i)
                ch[(size_t) i] = 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate);
        if (row.silenceAroundReset)
        {
            // Playback stops for a while, then the host resets and playback resumes at a crest.
            for (auto& ch : in)
            {
                // The ramp covers samples 18960 to 20960 and ends where the silence begins, so the
                // input itself has no step there. It also starts after the steady window measured
                // below, which ends at 18000.
                for (int i = 0; i < 2000; ++i) // the playback fades out before it stops
                    ch[(size_t) (eventAt - 22000 + i)] *= 1.0f - (float) i / 2000.0f;
                std::fill (ch.begin() + eventAt - 20000, ch.begin() + eventAt, 0.0f);
                // The phase counts from the event, so the input jumps from 0 straight to 0.5
                // there. Only a new start fade can keep that jump out of the output.
                for (int i = eventAt; i < length; ++i)
                    ch[(size_t) i] = 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 110.0 * (i - eventAt) / rate);
            }
        }

        const auto out = process (p, in, block, false, [&] (int pos) { row.event (p, pos); });
        // Both windows avoid the events: the first ends well before 40960, the second starts at
        // 73920, over half a second after the last event at 49152. The larger step counts, because
        // an event may leave the chain in a mode with a steeper output.
        const float own = std::max ({ largestStep (slice (out, 12000, 18000)),
                                      largestStep (slice (out, length - 8000, length)), sineStep });
        // Covers the whole output, so the start at a crest is checked together with the event.
        const float worst = largestStep (out);
        EXPECT_LE (worst, 1.5f * own) << row.name << ": steady step " << own;
    }
}

// The first block after preparation that starts loud is faded in over 5 ms; one that starts at
// 0.001 or below is not faded.
TEST (Chain, StartFadeAfterPreparationAndReset)
{
    // Without the reset, the fade comes from the preparation alone. With it, noise runs first, so
    // the fade has to be armed a second time on a processor already in use.
    for (bool afterReset : { false, true })
    {
        TornelixAudioProcessor p;
        // With no wet signal mixed in, a constant input of 1 comes out as the fade curve itself,
        // delayed by the latency.
        set (p, ParamIds::mix, 0.0f);
        set (p, ParamIds::phase, (float) lowLatency);
        p.prepareToPlay (48000.0, 512);
        if (afterReset)
        {
            process (p, noise (2, 2000, 0.5f), 512);
            p.reset();
            juce::AudioBuffer<float> empty (2, 0);
            juce::MidiBuffer midi;
            p.processBlock (empty, midi); // consumes the reset and arms the fade
        }
        const Signal ones (2, std::vector<float> (1000, 1.0f));
        // Blocks of 100 are shorter than the fade of 240 samples, so the fade must carry on across
        // block borders.
        const auto out = process (p, ones, 100);
        // Both are in samples; 240 is 5 ms at 48 kHz. The quarter points below are then about
        // 0.146, 0.5 and 0.854.
        const int latency = 6, fade = 240;
        EXPECT_EQ (out[0][latency], 0.0f);
        // A raised-cosine fade: 0.5 - 0.5 cos (pi i / fade) at its quarter points.
        for (int quarter : { 1, 2, 3 })
            EXPECT_NEAR (out[0][(size_t) (latency + quarter * fade / 4)],
                         0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * quarter / 4.0), 1.0e-6)
                << quarter << " quarter(s) into the fade";
        // The last faded sample is still about 0.00004 short of 1. Together with the next check
        // this pins the length of the fade to the sample.
        EXPECT_LT (out[1][latency + fade - 1], 1.0f);
        EXPECT_EQ (out[1][latency + fade], 1.0f);

        // A quiet start is not faded.
        p.reset();
        Signal quiet = ones;
        // Exactly at the limit, which still counts as quiet. Every later sample is 1, so a fade
        // started by mistake would show at once.
        quiet[0][0] = quiet[1][0] = 0.001f;
        const auto unfaded = process (p, quiet, 100);
        // The second input sample comes out at full level. A running fade would hold it near
        // 0.00004.
        EXPECT_EQ (unfaded[0][latency + 1], 1.0f) << afterReset;
    }
}

// Ring 0 (high-band part) plus ring 1 (low-band part) is the output before the soft clipper,
// averaged over the processed channels.
TEST (Chain, CaptureRingsAddUpToTheOutput)
{
    for (int mode : { linearPhase, lowLatency })
        for (int channels : { 1, 2 })
        {
            TornelixAudioProcessor p;
            set (p, ParamIds::amount, 85.0f);
            set (p, ParamIds::drive, 6.0f);
            set (p, ParamIds::squash, 40.0f);
            set (p, ParamIds::sub, 6.0f);
            set (p, ParamIds::mix, 60.0f);
            set (p, ParamIds::output, -3.0f);
            set (p, ParamIds::phase, (float) mode);
            p.prepareToPlay (44100.0, 512);

            const auto in = noise (channels, 70000, 0.6f, channels);
            juce::AudioBuffer<float> buffer (channels, 512);
            juce::MidiBuffer midi;
            float worst = 0.0f, largest = 0.0f;
            // Runs whole blocks only: 136 of them fit into 70000 samples, and the remainder is
            // left out.
            for (int pos = 0; pos + 512 <= (int) in[0].size(); pos += 512)
            {
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom (c, 0, in[(size_t) c].data() + pos, 512);
                // Read before processing, which moves the index on by one block. The samples of
                // this block then lie from here onwards in the ring.
                const int start = p.capture->writeIndex.load();
                p.processBlock (buffer, midi);
                EXPECT_EQ (p.capture->writeIndex.load(), (start + 512) & CaptureBuffer::ringMask);
                for (int i = 0; i < 512; ++i)
                {
                    float mean = 0.0f;
                    for (int c = 0; c < channels; ++c)
                        mean += buffer.getSample (c, i);
                    mean /= (float) channels;
                    // The mask wraps the position, so a block that runs past the end of the ring
                    // continues at its start.
                    const int at = (start + i) & CaptureBuffer::ringMask;
                    const float sum = p.capture->rings[0][(size_t) at].load() + p.capture->rings[1][(size_t) at].load();
                    worst = std::max (worst, std::abs (sum - mean));
                    largest = std::max (largest, std::abs (mean));
                }
            }
            // Makes sure that there is a real signal to compare; silence would add up correctly as
            // well.
            EXPECT_GT (largest, 0.05f);
            // The tolerance grows with the signal once it exceeds full scale, as float rounding
            // does, and stays at 0.00001 below that.
            EXPECT_LT (worst, 1.0e-5f * std::max (1.0f, largest)) << modeName (mode) << ", " << channels << " channel(s)";
        }
}

// A raw parameter value that is not a number (or infinite) acts as the parameter's default.
TEST (Chain, NonFiniteRawValuesActAsDefaults)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        TornelixAudioProcessor reference, broken;
        reference.prepareToPlay (48000.0, 512);
        // Stores straight into the atomic that holds the plain value. Going through the
        // parameter's setter would convert the value to and from the 0 to 1 range first.
        for (auto* id : ParamIds::all)
            broken.parameters.getRawParameterValue (id)->store (bad);
        broken.prepareToPlay (48000.0, 512);
        // Preparation also reads the settings, so it has to replace the bad values just as the
        // processing does.
        EXPECT_EQ (broken.getLatencySamples(), reference.getLatencySamples());

        const auto in = noise (2, 12000, 0.7f);
        const auto expected = process (reference, in, 512);
        const auto out = process (broken, in, 512);
        int differences = 0;
        // The outputs must match exactly. A NaN in the output differs from everything and so
        // counts as a difference too.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[c].size(); ++i)
                differences += out[c][i] != expected[c][i] ? 1 : 0;
        EXPECT_EQ (differences, 0) << bad;
    }
}

// An empty block takes the new settings and a pending reset, but changes no sample, no peak and
// no capture position.
TEST (Chain, EmptyBlockOnlyTakesSettingsAndReset)
{
    TornelixAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    process (p, noise (2, 1000, 0.5f), 512);
    // The noise has raised the peak; clearing it lets any change made by the empty block show up.
    p.inputPeak.store (0.0f);
    const int index = p.capture->writeIndex.load();
    p.reset();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_EQ (p.capture->writeIndex.load(), index);
    EXPECT_EQ (p.inputPeak.load(), 0.0f);

    // The reset was consumed: the state is clear, so what follows starts from silence.
    const auto out = process (p, Signal (2, std::vector<float> (3000, 0.0f)), 512);
    // No step anywhere means each channel is constant. With the last sample at zero, the whole
    // first channel is then zero, so nothing of the earlier noise has survived the reset.
    EXPECT_EQ (largestStep (out), 0.0f);
    EXPECT_EQ (out[0].back(), 0.0f);
}

TEST (Chain, MonoProcessesOneChannelAndExtraChannelsStayUntouched)
{
    TornelixAudioProcessor p;
    set (p, ParamIds::amount, 70.0f);
    p.prepareToPlay (48000.0, 512);

    const auto in = noise (4, 4096, 0.5f);
    const auto out = process (p, in, 512);
    // Equal to the input at the same positions: the third and fourth channels are not even delayed
    // by the processor's latency.
    EXPECT_EQ (out[2], in[2]);
    EXPECT_EQ (out[3], in[3]);
    EXPECT_NE (out[0], in[0]);

    // The same processor goes from four channels to one without another prepareToPlay.
    const auto mono = process (p, Signal { in[0] }, 512); // after stereo blocks, a mono one works too
    for (float x : mono[0])
        ASSERT_TRUE (std::isfinite (x));
}

// The input peak only rises; the panel takes it with an exchange against 0.
TEST (Chain, InputPeakRisesUntilTaken)
{
    TornelixAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    Signal in (2, std::vector<float> (512, 0.0f));
    // A negative value on the second channel only, so the peak must take magnitudes and look
    // beyond the first channel.
    in[1][100] = -0.75f;
    process (p, in, 512);
    EXPECT_EQ (p.inputPeak.load(), 0.75f);
    in[1][100] = 0.25f;
    process (p, in, 512);
    // The quieter block has left the louder peak standing. The exchange reads and clears in one
    // atomic step, so a peak raised by the audio thread in between cannot be lost.
    EXPECT_EQ (p.inputPeak.exchange (0.0f), 0.75f);
    process (p, in, 512);
    // After the exchange the peak starts from 0 again, so the quieter block now sets it.
    EXPECT_EQ (p.inputPeak.load(), 0.25f);
}
} // namespace
