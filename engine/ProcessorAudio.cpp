// The audio path of the processor: preparation for a sample rate and block size, the two block
// callbacks, the effect chain itself, the per-block reading of the parameters and the hand-over
// of a latency change to the host.

#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "dsp/Saturation.h"
#include "dsp/SplitFrequency.h"
#include "dsp/Voicing.h"

#include <cmath>

namespace
{
// A raw parameter value; a value that is not a finite number (a host may send anything) counts as
// the parameter's default.
inline float readRaw (const std::atomic<float>* value, float fallback) noexcept
{
    const float v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

inline float gainFromDb (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

constexpr double startFadeSeconds = 0.005;
constexpr double switchFadeSeconds = 0.01;
constexpr float startFadeThreshold = 0.001f; // a block starting below this needs no fade
constexpr int latencyPollHz = 25;

constexpr double modeFadeSeconds = 0.015;

// The folded band is carried with the Bipolar map's sign turned, and the output factor is the
// magnitude of the mode's factor: the same output, exactly (everything after the fold is linear or
// odd-symmetric and a sign change is exact in float), but the two maps then agree in polarity and
// can be blended while "mode" changes.
inline float foldedSample (const txdsp::FoldCurve& curve, float x) noexcept
{
    return curve.mode == txdsp::FoldCurve::Mode::Bipolar ? -curve.foldBipolar (x) : curve.foldUnipolar (x);
}

inline float outputFactorMagnitude (bool bipolar) noexcept { return std::abs (txdsp::voicing::outputFactor (bipolar)); }

// Up 16x, every oversampled sample through the fold map of the curve's mode, down again, in place
// on the first n channels of a chunk of numSamples. While the mode changes, `previous` is the old
// mode's curve and newWeight[s] the share of the new map at input sample s; both maps then run.
template <typename Oversampler>
void foldAt16x (Oversampler& os, const txdsp::FoldCurve& curve, const txdsp::FoldCurve* previous,
                const float* newWeight, float* const* channels, int n, int numSamples) noexcept
{
    const float* in[2] = { channels[0], n > 1 ? channels[1] : nullptr };
    float* up[2] = {};
    os.processUp (in, n, (size_t) numSamples, up);
    const int length = numSamples * Oversampler::factor;
    for (int c = 0; c < n; ++c)
    {
        float* u = up[c];
        if (u == nullptr)
            continue;
        if (previous != nullptr)
            for (int i = 0; i < length; ++i)
            {
                const float w = newWeight[i / Oversampler::factor];
                u[i] = w * foldedSample (curve, u[i]) + (1.0f - w) * foldedSample (*previous, u[i]);
            }
        else
            curve.foldInPlace (u, length, true);
    }
    os.processDown (up, channels, n, (size_t) numSamples);
}
} // namespace

void TornelixAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const auto plainDefault = [this] (const char* id)
    {
        auto* p = parameters.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    };
    defaults.amount = plainDefault (ParamIds::amount);
    defaults.drive = plainDefault (ParamIds::drive);
    defaults.squash = plainDefault (ParamIds::squash);
    defaults.sub = plainDefault (ParamIds::sub);
    defaults.tone = plainDefault (ParamIds::tone);
    defaults.mix = plainDefault (ParamIds::mix);
    defaults.output = plainDefault (ParamIds::output);
    defaults.split = plainDefault (ParamIds::split);
    defaults.mode = plainDefault (ParamIds::mode);
    defaults.safety = plainDefault (ParamIds::safety);
    defaults.phase = plainDefault (ParamIds::phase);
    defaults.bypass = plainDefault (ParamIds::bypass);

    // The message thread applies latency changes of the audio thread from here on.
    if (! latencyPoll.isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        latencyPoll.startTimerHz (latencyPollHz);

    // A rate the crossover tables cannot be built for (not a number, 0, negative, far too low or
    // absurdly high) leaves the processor unprepared: blocks pass through untouched, without delay.
    const bool usable = std::isfinite (newSampleRate) && newSampleRate > 2.0 * txdsp::splitMaxHz
                     && txdsp::SplitBank::halfFor (newSampleRate) > 0;
    audioReady = false;
    if (! usable)
    {
        latencyFor[0] = latencyFor[1] = 0;
        reportPreparedLatency (0);
        return;
    }

    sampleRate = newSampleRate;
    capture->sampleRate.exchange ((float) sampleRate);
    maxBlock = std::max (1, samplesPerBlock);

    // Linear Phase oversampler with its fractional delay.
    firOversampler.prepare (maxBlock);
    const int firLatency = firOversampler.getLatency();

    // Crossover tables (shared between instances at this rate) and the filters around the fold.
    const bool tablesReady = splitBank.prepare (sampleRate);
    const float split = readRaw (splitValue, defaults.split);
    const float position = txdsp::splitBankPosition (split);
    bool splitsReady = tablesReady;
    for (int c = 0; c < 2; ++c)
    {
        dcBlocker[c].prepare (sampleRate);
        toneFolded[c].clear();
        toneClean[c].clear();
        // The channels' convolution blocks end half a block apart, so their heavier samples
        // fall into different callbacks.
        splitsReady = linearSplit[c].prepare (splitBank, position, c * txdsp::LinearPhaseSplit::blockSize / 2) && splitsReady;
    }
    const int half = linearSplit[0].latency();

    // Linear Phase alignment: the kernels delay low and high by half, the oversampler the high band
    // by firLatency.
    for (int c = 0; c < 2; ++c)
    {
        linearLowDelay[(size_t) c].setLength (firLatency);
        linearDryDelay[(size_t) c].setLength (half + firLatency);
        linearSplitDryDelay[(size_t) c].setLength (half);
    }

    // Low Latency oversampler, alignment and crossover.
    iirOversampling.prepare (maxBlock);
    const int iirLatency = iirOversampling.getLatency();
    for (int c = 0; c < 2; ++c)
    {
        lowLatencyLowDelay[(size_t) c].setLength (iirLatency);
        lowLatencyDryDelay[(size_t) c].setLength (iirLatency);
        splitsReady = butterworthSplit[c].prepare (sampleRate, split) && splitsReady;
    }

    latencyFor[0] = half + firLatency;
    latencyFor[1] = iirLatency;

    lowLatency = readRaw (phaseValue, defaults.phase) > 0.5f;
    switchState = SwitchState::Idle;
    switchGain = 1.0f;
    switchStep = (float) (1.0 / std::max (1.0, switchFadeSeconds * sampleRate));
    switchHold = 0;

    foldBipolar = readRaw (modeValue, defaults.mode) > 0.5f;
    modeFadePos = -1;
    modeFadeLength = std::max (1, (int) std::lround (modeFadeSeconds * sampleRate));

    reportPreparedLatency (latencyFor[lowLatency ? 1 : 0]);

    squashComp.prepare (txdsp::Compressor::squash, sampleRate);
    leveller.prepare (txdsp::Compressor::leveller, sampleRate);

    for (auto* buffer : { &highBuffer, &lowBuffer })
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != maxBlock)
            buffer->setSize (2, maxBlock);
    for (auto& v : dryMinusLow)
        v.assign ((size_t) maxBlock, 0.0f);
    blendTrace.assign ((size_t) maxBlock, 1.0f);
    modeWeight.assign ((size_t) maxBlock, 1.0f);

    for (auto* ramp : { &driveRamp, &foldActiveRamp, &subRamp, &mixRamp, &outputRamp, &makeupRamp, &blendRamp, &bypassRamp })
        ramp->prepare (sampleRate);
    bypassRamp.jump (readRaw (bypassValue, defaults.bypass) >= 0.5f ? 1.0f : 0.0f);

    audioReady = splitsReady && firOversampler.isPrepared() && iirOversampling.isPrepared();
    if (! audioReady)
    {
        reportPreparedLatency (0);
        return;
    }
    updateSettings (true);

    resetRequested.store (false);
    fadePending = true;
    fadeRemaining = 0;
    fadeLength = std::max (1, (int) std::lround (startFadeSeconds * sampleRate));
}

void TornelixAudioProcessor::reportPreparedLatency (int latency)
{
    latencyHandOver.prepared (latency, [this] (int l) { setLatencySamples (l); });
}

void TornelixAudioProcessor::applyPendingLatency()
{
    latencyHandOver.apply ([this] (int l) { setLatencySamples (l); });
}

void TornelixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypassRamp.setTarget (readRaw (bypassValue, defaults.bypass) > 0.5f ? 1.0f : 0.0f);
    runEffect (buffer);
}

void TornelixAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The whole chain runs, so the latency stays; the bypass blend alone yields the delayed input.
    bypassRamp.setTarget (1.0f);
    runEffect (buffer);
}

void TornelixAudioProcessor::updateSettings (bool force)
{
    namespace voicing = txdsp::voicing;

    const float amount = readRaw (amountValue, defaults.amount);
    const float drive = readRaw (driveValue, defaults.drive);
    const float squash = readRaw (squashValue, defaults.squash);
    const float sub = readRaw (subValue, defaults.sub);
    const float tone = readRaw (toneValue, defaults.tone);
    const float mix = readRaw (mixValue, defaults.mix);
    const float output = readRaw (outputValue, defaults.output);
    const float split = readRaw (splitValue, defaults.split);

    bipolar = readRaw (modeValue, defaults.mode) > 0.5f;
    foldBlendTarget = voicing::foldBlendTarget (amount);
    foldCount = voicing::foldCount (amount);
    const float makeup = voicing::foldMakeupGain (amount, squash, drive, bipolar);
    softClip = readRaw (safetyValue, defaults.safety) > 0.5f;

    const float position = txdsp::splitBankPosition (split);
    const double logSplit = txdsp::splitLogFrequency (split);
    for (int c = 0; c < 2; ++c)
    {
        linearSplit[c].setTarget (position);
        butterworthSplit[c].setTarget (logSplit);
    }

    squashOn = squash > 0.0f;
    if (force || squash != lastSquash)
    {
        lastSquash = squash;
        squashComp.setSquashAmount (squash);
    }

    const float toneHz = voicing::toneFrequency (tone, sampleRate);
    if (force || toneHz != lastToneHz)
    {
        lastToneHz = toneHz;
        for (int c = 0; c < 2; ++c)
        {
            toneFolded[c].setLowPass (toneHz, sampleRate, txdsp::butterworthTwoQ);
            toneClean[c].setLowPass (toneHz, sampleRate, txdsp::butterworthTwoQ);
        }
    }

    const auto set = [force] (txdsp::Ramp& ramp, float value)
    {
        if (force)
            ramp.jump (value);
        else
            ramp.setTarget (value);
    };
    set (driveRamp, voicing::driveGain (drive));
    set (foldActiveRamp, amount > 0.0f ? 1.0f : 0.0f);
    set (makeupRamp, makeup);
    set (blendRamp, foldBlendTarget);
    set (subRamp, gainFromDb (sub));
    set (mixRamp, mix / 100.0f);
    set (outputRamp, gainFromDb (output));
}

void TornelixAudioProcessor::clearAudioState()
{
    for (int c = 0; c < 2; ++c)
    {
        linearSplit[c].clear();
        butterworthSplit[c].clear();
        dcBlocker[c].reset();
        toneFolded[c].clear();
        toneClean[c].clear();
        for (auto* delays : { &linearLowDelay, &linearDryDelay, &linearSplitDryDelay, &lowLatencyLowDelay, &lowLatencyDryDelay })
            (*delays)[(size_t) c].clear();
    }
    iirOversampling.clear();
    firOversampler.clear();
    squashComp.reset();
    leveller.reset();
}

void TornelixAudioProcessor::runEffect (juce::AudioBuffer<float>& buffer)
{
    // Not prepared at a usable rate: the audio passes through untouched.
    if (! audioReady)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int totalChannels = buffer.getNumChannels();
    const int n = std::min (totalChannels, 2);
    const int numSamples = buffer.getNumSamples();

    updateSettings (false);

    if (resetRequested.exchange (false))
    {
        clearAudioState();
        fadePending = true;
        fadeRemaining = 0;
    }

    // Start fade: after a reset or a preparation, a block that starts loud is faded in.
    if (numSamples > 0 && fadePending)
    {
        fadePending = false;
        if (totalChannels > 0)
        {
            float p = std::abs (buffer.getSample (0, 0));
            if (totalChannels > 1)
                p = std::max (p, std::abs (buffer.getSample (1, 0)));
            if (p > startFadeThreshold)
                fadeRemaining = fadeLength;
        }
    }
    if (numSamples > 0 && fadeRemaining > 0)
    {
        const int count = std::min (numSamples, fadeRemaining);
        const int done = fadeLength - fadeRemaining;
        for (int ch = 0; ch < n; ++ch)
        {
            float* x = buffer.getWritePointer (ch);
            for (int i = 0; i < count; ++i)
                x[i] *= (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) (done + i) / (double) fadeLength));
        }
        fadeRemaining -= count;
    }

    // Input peak for the meter: raised here, taken by the panel with an exchange.
    if (numSamples > 0 && ! buffer.hasBeenCleared())
    {
        float peak = 0.0f;
        for (int ch = 0; ch < n; ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
        if (peak > inputPeak.load (std::memory_order_relaxed))
            inputPeak.store (peak, std::memory_order_relaxed);
    }

    // A new split mode is taken once the old one has faded out.
    const bool wantLowLatency = readRaw (phaseValue, defaults.phase) > 0.5f;
    if (switchState == SwitchState::Idle && wantLowLatency != lowLatency)
        switchState = SwitchState::FadingOut;

    for (int pos = 0; pos < numSamples; pos += maxBlock)
    {
        float* io[2] = {};
        for (int ch = 0; ch < n; ++ch)
            io[ch] = buffer.getWritePointer (ch, pos);
        processChunk (io, n, std::min (numSamples - pos, maxBlock));
    }
}

void TornelixAudioProcessor::processChunk (float* const* io, int n, int numSamples)
{
    namespace voicing = txdsp::voicing;

    float* high[2] = { highBuffer.getWritePointer (0), highBuffer.getWritePointer (1) };
    float* low[2] = { lowBuffer.getWritePointer (0), lowBuffer.getWritePointer (1) };
    float* dml[2] = { dryMinusLow[0].data(), dryMinusLow[1].data() };
    float* trace = blendTrace.data();

    // Split into low and high; the folder's blend input is the dry signal minus the low band,
    // taken from the dry signal delayed like the low band.
    for (int c = 0; c < n; ++c)
    {
        const float* x = io[c];
        if (lowLatency)
        {
            auto& split = butterworthSplit[c];
            split.glide (numSamples);
            split.process (x, low[c], high[c], numSamples);
            for (int s = 0; s < numSamples; ++s)
                dml[c][s] = x[s] - low[c][s];
        }
        else
        {
            auto& split = linearSplit[c];
            auto& dryDelay = linearSplitDryDelay[(size_t) c];
            for (int s = 0; s < numSamples; ++s)
            {
                const auto bands = split.process (x[s]);
                high[c][s] = bands.high;
                low[c][s] = bands.low;
                dml[c][s] = dryDelay.process (x[s]) - bands.low;
            }
        }
    }

    // Fold-input blend: below 80 % "amount" the folder is fed partly with dry minus low.
    for (int s = 0; s < numSamples; ++s)
    {
        const float w = blendRamp.next();
        trace[s] = w;
        if (w < 1.0f)
            for (int c = 0; c < n; ++c)
                high[c][s] = high[c][s] * w + dml[c][s] * (1.0f - w);
    }

    // Squash (its detector runs also when it is off) and drive.
    for (int s = 0; s < numSamples; ++s)
    {
        float d = 0.0f;
        for (int c = 0; c < n; ++c)
            d = std::max (d, std::abs (high[c][s]));
        const float g = squashComp.step (d);
        const float gain = (squashOn ? g : 1.0f) * driveRamp.next();
        for (int c = 0; c < n; ++c)
            high[c][s] *= gain;
    }

    // Fold at 16x through the curve of this chunk. A change of "mode" crossfades from the old map to
    // the new one; the output factor follows the blend once the blended signal has passed the
    // oversampler.
    if (bipolar != foldBipolar && modeFadePos < 0)
    {
        fadingCurve = foldCurve;
        foldBipolar = bipolar;
        modeFadePos = 0;
    }
    const float limit = voicing::foldLimit (driveRamp.current);
    const auto shape = [this, limit] (txdsp::FoldCurve& curve, bool bipolarMap)
    {
        curve.setBlend (foldBlendTarget);
        curve.setShape (foldCount, limit, bipolarMap ? txdsp::FoldCurve::Mode::Bipolar : txdsp::FoldCurve::Mode::Unipolar);
    };
    shape (foldCurve, foldBipolar);

    const bool modeFading = modeFadePos >= 0;
    const float newFactor = outputFactorMagnitude (foldBipolar);
    const float oldFactor = outputFactorMagnitude (! foldBipolar);
    const int foldLatency = lowLatency ? iirOversampling.getLatency() : firOversampler.getLatency();
    // Share of the new mode in the output factor, at fade position p (samples since it began).
    const auto fadeShare = [this] (int p) { return juce::jlimit (0.0f, 1.0f, (float) p / (float) modeFadeLength); };
    const auto blendedFactor = [&] (float share) { return oldFactor + (newFactor - oldFactor) * share; };
    if (modeFading)
    {
        shape (fadingCurve, ! foldBipolar);
        // The maps are weighted so that, after the blended output factor, each mode contributes
        // its own level in proportion to the fade.
        for (int s = 0; s < numSamples; ++s)
        {
            const float g = fadeShare (modeFadePos + s);
            modeWeight[(size_t) s] = g * newFactor / blendedFactor (g);
        }
    }

    if (n > 0)
    {
        const txdsp::FoldCurve* previous = modeFading ? &fadingCurve : nullptr;
        if (lowLatency)
            foldAt16x (iirOversampling, foldCurve, previous, modeWeight.data(), high, n, numSamples);
        else
            foldAt16x (firOversampler, foldCurve, previous, modeWeight.data(), high, n, numSamples);
    }

    auto& lowDelay = lowLatency ? lowLatencyLowDelay : linearLowDelay;
    auto& dryDelay = lowLatency ? lowLatencyDryDelay : linearDryDelay;
    auto& rings = capture->rings;
    int index = capture->writeIndex.load (std::memory_order_relaxed);
    const float perChannel = 1.0f / (float) std::max (n, 1);

    for (int s = 0; s < numSamples; ++s)
    {
        // DC blocker (blended in with the fold input), tone, Leveller.
        const float w = trace[s];
        float f[2] = { 0.0f, 0.0f };
        float e = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float t = high[c][s];
            const float y = dcBlocker[c].process (t);
            const float v = w >= 1.0f ? y : t + (y - t) * w;
            f[c] = toneFolded[c].process (v);
            e = std::max (e, std::abs (f[c]));
        }
        const float lv = leveller.step (e);
        const float modeFactor = modeFading ? blendedFactor (fadeShare (modeFadePos + s - foldLatency)) : newFactor;

        const float a = foldActiveRamp.next();
        const float m = makeupRamp.next();
        const float gs = subRamp.next();
        const float mx = mixRamp.next();
        const float go = outputRamp.next();
        const float b = bypassRamp.next();

        // Split-mode switch: fade out, wait for the new path's delayed signal, fade in.
        bool faded = false;
        switch (switchState)
        {
            case SwitchState::Idle:
                faded = switchGain < 1.0f;
                break;
            case SwitchState::FadingOut:
                switchGain = std::max (0.0f, switchGain - switchStep);
                faded = true;
                break;
            case SwitchState::FadingIn:
                if (switchHold > 0)
                {
                    --switchHold;
                    faded = true;
                }
                else
                {
                    switchGain = std::min (1.0f, switchGain + switchStep);
                    faded = switchGain < 1.0f;
                    if (! faded)
                        switchState = SwitchState::Idle;
                }
                break;
        }

        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float folded = txdsp::saturate (f[c] * lv) * modeFactor * m;
            const float lD = lowDelay[(size_t) c].process (low[c][s]);
            const float dD = dryDelay[(size_t) c].process (io[c][s]);
            const float k = dD - lD;
            const float clean = toneClean[c].process (k);
            const float hi = a <= 0.0f ? clean : (a >= 1.0f ? folded : a * folded + (1.0f - a) * clean);

            float out = ((lD * gs + hi) * mx + dD * (1.0f - mx)) * go;
            if (softClip)
                out = txdsp::softClip (out);
            const float r = b <= 0.0f ? out : (b >= 1.0f ? dD : out + (dD - out) * b);
            io[c][s] = faded ? r * switchGain : r;

            s0 += (hi * mx + k * (1.0f - mx)) * go;
            s1 += (lD * gs * mx + lD * (1.0f - mx)) * go;
            s2 += lD;
        }

        const int at = index & CaptureBuffer::ringMask;
        rings[0][(size_t) at].store (s0 * perChannel, std::memory_order_relaxed);
        rings[1][(size_t) at].store (s1 * perChannel, std::memory_order_relaxed);
        rings[2][(size_t) at].store (s2 * perChannel, std::memory_order_relaxed);
        ++index;
    }
    capture->writeIndex.store (index & CaptureBuffer::ringMask, std::memory_order_release);

    if (modeFading)
    {
        modeFadePos += numSamples;
        if (modeFadePos - foldLatency >= modeFadeLength)
            modeFadePos = -1;
    }

    if (switchState == SwitchState::FadingOut && switchGain <= 0.0f)
        completeModeSwitch();
}

void TornelixAudioProcessor::completeModeSwitch()
{
    lowLatency = readRaw (phaseValue, defaults.phase) > 0.5f;
    clearAudioState();
    const int latency = latencyFor[lowLatency ? 1 : 0];
    latencyHandOver.switched (latency);
    // The new path is silent until its delayed signal arrives; the fade-in starts only then.
    switchHold = latency;
    switchState = SwitchState::FadingIn;
}
