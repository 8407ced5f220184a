// What the chain sounds like, measured through the whole processor and compared with values worked
// out from the voicing by hand: small-signal levels of the folded band in both split and fold
// modes, the level dip that the fold-input blend causes against the Butterworth bands' phase, the
// raw low band shown on the panel, and the aliasing of the 16x fold.

#include "ChainHarness.h"
#include "engine/dsp/ButterworthSplit.h"
#include "engine/dsp/FoldCurve.h"
#include "engine/dsp/LinearPhaseSplit.h"
#include "engine/dsp/SplitBank.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>

namespace
{
using namespace chain;
using Complex = std::complex<double>;

constexpr double pi = 3.141592653589793;
constexpr double rate = 48000.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
double gainToDb (double g) { return 20.0 * std::log10 (g); }

// Amplitude of the component at hz in x[from, to), by correlation over a whole number of cycles.
double componentAt (const std::vector<float>& x, double hz, int from, int to)
{
    Complex sum;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -2.0 * pi * hz * i / rate);
    return 2.0 * std::abs (sum) / (to - from);
}

// Frequency responses at hz of the 8th-order Butterworth low and high pass at the split frequency:
// four sections with the pole pairs' quality factors, bilinear form.
Complex butterworth (bool high, double splitHz, double hz)
{
    const double q[4] = { 0.5097955791, 0.6013448869, 0.8999762231, 2.5629154477 };
    const double w0 = 2.0 * pi * splitHz / rate, c = std::cos (w0);
    const Complex zi = std::polar (1.0, -2.0 * pi * hz / rate); // z^-1
    Complex h = 1.0;
    for (double qk : q)
    {
        const double alpha = std::sin (w0) / (2.0 * qk), n = 1.0 + alpha;
        const double b0 = (high ? 1.0 + c : 1.0 - c) / 2.0 / n, b1 = (high ? -2.0 : 2.0) * b0;
        h *= (b0 + b1 * zi + b0 * zi * zi) / (1.0 + (-2.0 * c / n) * zi + ((1.0 - alpha) / n) * zi * zi);
    }
    return h;
}

// One setting and one test tone, quiet enough that every stage is linear (below the Squash
// threshold, in the Unipolar map's linear start region or on the Bipolar curve's middle segment,
// below the Leveller's knee and the saturation).
struct LevelRow
{
    const char* name;
    int phase;
    bool bipolar;
    float amount, squash; // percent
    double hz;
    float level;
    double makeupDb; // distortion makeup + drift - (1 - blend) (squash / 2 + drive - kept squash makeup)
};

// The output level, worked out stage by stage: the folded band plus, in Low Latency, the low band
// (the Linear Phase low band is negligible at the rows' frequencies).
double expectedGain (const LevelRow& row)
{
    const double u = row.amount / 80.0; // fold-input blend, below 1 in every row
    // Fold input: the high band blended with the dry signal minus the low band. Linear Phase bands
    // are exact complements far above the split; the Butterworth high band is not in phase with
    // dry minus low.
    const Complex low = butterworth (false, 100.0, row.hz);
    const Complex blend = row.phase == lowLatency ? u * butterworth (true, 100.0, row.hz) + (1.0 - u) * (1.0 - low) : 1.0;
    const double squash = row.squash > 0.0f ? dbToGain (row.squash / 2.0) : 1.0; // makeup, below threshold
    const double drive = dbToGain (6.02);
    // Unipolar: input gain 1.156 x 2^(-4 (1 - u)) over the start region's width (1 - u)^2.
    // Bipolar: input gain 1.156 x 0.00625^((1 - u)^1.5) onto the middle segment of the voiced grid
    // (from 0.45 to 0.55, slope -10), times 2 around the centre; the map inverts, and its negative
    // output factor turns it back.
    const double fold = row.bipolar ? 1.156 * std::pow (0.00625, std::pow (1.0 - u, 1.5)) * 10.0
                                    : 1.156 * std::pow (2.0, -4.0 * (1.0 - u)) / ((1.0 - u) * (1.0 - u));
    const double leveller = dbToGain (3.9);
    const double factor = row.bipolar ? 0.10916666 : 0.13902406;
    const double folded = squash * drive * fold * leveller * factor * dbToGain (row.makeupDb);
    return std::abs (blend * folded + (row.phase == lowLatency ? low : 0.0));
}

TEST (ChainSound, QuietLevelsFollowTheVoicing)
{
    // Makeup at 25 %: Unipolar 19.0 + 0.5 (12.8 - 19.0) = 15.9 dB, Bipolar 15.5 + 0.5 (9.0 - 15.5)
    // = 12.25 dB; at 50 %: 4.9 and 3.4 dB. Squash 50 % at 25 %: drift 0.5 (-3.6 - 2.5) = -3.05 dB,
    // minus (1 - 0.3125) (25 - 11.3) dB.
    const LevelRow rows[] = {
        { "Linear Phase, Unipolar, 25 %", linearPhase, false, 25.0f, 0.0f, 1000.0, 0.1f, 15.9 },
        { "Linear Phase, Bipolar, 25 %", linearPhase, true, 25.0f, 0.0f, 1000.0, 0.1f, 12.25 },
        { "Linear Phase, Unipolar, 50 %", linearPhase, false, 50.0f, 0.0f, 3000.0, 0.02f, 4.9 },
        { "Linear Phase, Bipolar, 50 %", linearPhase, true, 50.0f, 0.0f, 3000.0, 0.02f, 3.4 },
        { "Linear Phase, Unipolar, 25 %, Squash 50 %", linearPhase, false, 25.0f, 50.0f, 1000.0, 0.01f,
          15.9 - 3.05 - 0.6875 * (25.0 - 11.3) },
        { "Low Latency, Unipolar, 25 %", lowLatency, false, 25.0f, 0.0f, 1000.0, 0.1f, 15.9 },
        { "Low Latency, Bipolar, 50 %", lowLatency, true, 50.0f, 0.0f, 3000.0, 0.02f, 3.4 },
        { "Low Latency, Unipolar, 25 %, at 220 Hz", lowLatency, false, 25.0f, 0.0f, 220.0, 0.1f, 15.9 },
        { "Low Latency, Bipolar, 25 %, at 180 Hz", lowLatency, true, 25.0f, 0.0f, 180.0, 0.1f, 12.25 },
    };
    for (const auto& row : rows)
    {
        TornelixAudioProcessor p;
        set (p, ParamIds::amount, row.amount);
        set (p, ParamIds::squash, row.squash);
        set (p, ParamIds::mode, row.bipolar ? 1.0f : 0.0f);
        set (p, ParamIds::split, 100.0f);
        set (p, ParamIds::phase, (float) row.phase);
        p.prepareToPlay (rate, 512);

        const int length = 24000;
        const auto out = process (p, sine (1, length, row.hz, rate, row.level), 512);
        const int window = (int) std::lround (std::ceil (0.1 * row.hz) * rate / row.hz); // whole cycles
        const double measured = componentAt (out[0], row.hz, length - window, length) / row.level;
        EXPECT_NEAR (gainToDb (measured), gainToDb (expectedGain (row)), 0.15) << row.name;
    }
}

// Low Latency at a low "amount" dips where the Butterworth high band turns against the dry signal
// minus the low band (about 6 dB at 220 Hz with the split at 100 Hz and 25 %), Linear Phase stays
// flat; this pins both responses above the split.
TEST (ChainSound, FoldInputBlendResponseAboveTheSplit)
{
    for (int phase : { linearPhase, lowLatency })
        for (double hz : { 150.0, 180.0, 220.0, 300.0, 600.0 })
        {
            const LevelRow row { "", phase, false, 25.0f, 0.0f, hz, 0.1f, 15.9 };
            TornelixAudioProcessor p;
            set (p, ParamIds::amount, row.amount);
            set (p, ParamIds::split, 100.0f);
            set (p, ParamIds::phase, (float) phase);
            p.prepareToPlay (rate, 512);
            const int length = 24000;
            const auto out = process (p, sine (1, length, hz, rate, row.level), 512);
            const int window = (int) std::lround (std::ceil (0.1 * hz) * rate / hz);
            const double measured = componentAt (out[0], hz, length - window, length) / row.level;
            EXPECT_NEAR (gainToDb (measured), gainToDb (expectedGain (row)), 0.15)
                << modeName (phase) << " at " << hz << " Hz";
        }
}

// Ring 2 is the raw low band, delayed like the output; ring 1 is that band after "sub", "mix" and
// "output".
TEST (ChainSound, RawLowBandRing)
{
    for (int phase : { linearPhase, lowLatency })
    {
        TornelixAudioProcessor p;
        set (p, ParamIds::amount, 60.0f);
        set (p, ParamIds::sub, -6.0f);
        set (p, ParamIds::mix, 70.0f);
        set (p, ParamIds::output, -3.0f);
        set (p, ParamIds::split, 100.0f);
        set (p, ParamIds::phase, (float) phase);
        p.prepareToPlay (rate, 512);
        const int latency = p.getLatencySamples();

        const int length = latency + 8000;
        Signal in = sine (1, length, 60.0, rate, 0.4f);
        const auto treble = sine (1, length, 3000.0, rate, 0.4f);
        for (int i = 0; i < length; ++i)
            in[0][(size_t) i] += treble[0][(size_t) i];
        process (p, in, 512);

        // The same low band, split apart from the processor.
        std::vector<float> low ((size_t) length);
        txdsp::ButterworthSplit butterworth;
        txdsp::SplitBank bank;
        txdsp::LinearPhaseSplit linear;
        ASSERT_TRUE (butterworth.prepare (rate, 100.0));
        ASSERT_TRUE (bank.prepare (rate));
        ASSERT_TRUE (linear.prepare (bank, txdsp::splitBankPosition (100.0)));
        for (int i = 0; i < length; ++i)
            low[(size_t) i] = phase == lowLatency ? butterworth.process (in[0][(size_t) i]).low : linear.process (in[0][(size_t) i]).low;
        const int bandDelay = phase == lowLatency ? latency : latency - linear.latency();

        const float sideGain = (float) (dbToGain (-6.0) * 0.7 + 0.3) * (float) dbToGain (-3.0);
        float worst = 0.0f, worstSide = 0.0f;
        for (int i = bandDelay; i < length; ++i)
        {
            const float raw = p.capture->rings[CaptureBuffer::lowRaw][(size_t) i].load();
            const float side = p.capture->rings[CaptureBuffer::lowOut][(size_t) i].load();
            worst = std::max (worst, std::abs (raw - low[(size_t) (i - bandDelay)]));
            worstSide = std::max (worstSide, std::abs (side - sideGain * raw));
        }
        EXPECT_LT (worst, 1.0e-5f) << modeName (phase);
        EXPECT_LT (worstSide, 1.0e-5f) << modeName (phase);
    }
}
// Spectrum of one period of a periodic signal (x.size() samples at fs), in bins of fs / size below
// 24 kHz: the power of the 5 kHz harmonics and of every other line below 20 kHz, each line weighted
// by `weight` (power gain at its frequency), and the power above 24 kHz.
struct Lines
{
    double harmonic = 0.0, other = 0.0, above = 0.0;
};

Lines analyse (const std::vector<double>& x, double fs, const std::function<double (double)>& weight)
{
    const int n = (int) x.size();
    double mean = 0.0, total = 0.0, below = 0.0;
    for (double v : x)
        mean += v / n;
    for (double v : x)
        total += (v - mean) * (v - mean) / n;

    Lines r;
    const double binHz = fs / n;
    for (int k = 1; k * binHz < 24000.0 - 1.0; ++k)
    {
        Complex sum;
        for (int i = 0; i < n; ++i)
            sum += x[(size_t) i] * std::polar (1.0, -2.0 * pi * k * (double) i / n);
        const double power = 2.0 * std::norm (sum) / ((double) n * n);
        below += power;
        const double hz = k * binHz;
        if (hz < 20000.0)
            (std::fmod (hz, 5000.0) < 1.0e-6 ? r.harmonic : r.other) += power * weight (hz);
    }
    r.above = total - below;
    return r;
}

// The tone low-pass at its top frequency, 16 kHz: a second-order Butterworth section.
double tonePower (double hz)
{
    const double w0 = 2.0 * pi * 16000.0 / rate, c = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0);
    const double b0 = (1.0 - c) / 2.0 / (1.0 + alpha), a1 = -2.0 * c / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
    const Complex zi = std::polar (1.0, -2.0 * pi * hz / rate);
    return std::norm ((b0 + 2.0 * b0 * zi + b0 * zi * zi) / (1.0 + a1 * zi + a2 * zi * zi));
}

// A hard fold of a 5 kHz sine ("amount" 100 %, 15 segments) at 48 kHz. The lines that are not
// harmonics of 5 kHz are aliases, and the 16x path may add no more of them than the stage table
// allows. Their RMS below 20 kHz is bounded by the sum of three parts (the triangle inequality),
// each relative to the harmonics below 20 kHz:
//   - the fold's own aliasing at 16 times the rate: the curve's map run on an exact sine at 768 kHz;
//   - what the down filters let through: everything the fold puts above 24 kHz, at the weakest
//     down stage's stop band (-45 dB, stage 4);
//   - the images the up filters leave (-90, -80, -70 and -60 dB, stages 1 to 4) as the map passes
//     them on: no more than its steepest slope times their RMS, the map being continuous.
// The tone low-pass at 16 kHz weights the exact fold's lines as it does the output's.
TEST (ChainSound, AliasingOfTheHardFoldStaysWithinTheStageTable)
{
    const double downStopBand = std::pow (10.0, -45.0 / 10.0);
    const double upStopBand = std::pow (10.0, -9.0) + std::pow (10.0, -8.0) + std::pow (10.0, -7.0) + std::pow (10.0, -6.0);
    const float driveGain = 1.9998618f; // +6.02 dB

    for (bool bipolar : { false, true })
        for (float level : { 0.5f, 0.9f })
        {
            txdsp::FoldCurve curve;
            curve.setBlend (1.0f);
            curve.setShape (15.0f, 1.0f, bipolar ? txdsp::FoldCurve::Mode::Bipolar : txdsp::FoldCurve::Mode::Unipolar);
            std::vector<double> exact (7680); // 10 periods of 1 kHz, the lines' spacing
            for (size_t i = 0; i < exact.size(); ++i)
                exact[i] = curve.fold (driveGain * level * (float) std::sin (2.0 * pi * 5000.0 * (double) i / (16.0 * rate)));
            const auto ideal = analyse (exact, 16.0 * rate, tonePower);

            float steepest = 0.0f;
            for (int i = 0; i + 1 < curve.points; ++i)
                steepest = std::max (steepest, std::abs (curve.slope[i]));
            const double mapGain = steepest * txdsp::FoldCurve::inputGain * curve.scale * driveGain;
            const double inputPower = 0.5 * level * level;

            const double bound = std::pow (std::sqrt (ideal.other) + std::sqrt (ideal.above * downStopBand)
                                               + std::sqrt (inputPower * upStopBand) * mapGain,
                                           2.0)
                               / ideal.harmonic;

            for (int phase : { linearPhase, lowLatency })
            {
                TornelixAudioProcessor p;
                set (p, ParamIds::amount, 100.0f);
                set (p, ParamIds::mode, bipolar ? 1.0f : 0.0f);
                set (p, ParamIds::phase, (float) phase);
                p.prepareToPlay (rate, 512);
                const auto out = process (p, sine (1, 24000, 5000.0, rate, level), 512);
                const std::vector<double> period (out[0].end() - 2400, out[0].end()); // 50 ms
                const auto measured = analyse (period, rate, [] (double) { return 1.0; });
                const double ratio = measured.other / measured.harmonic;
                EXPECT_LT (10.0 * std::log10 (ratio), 10.0 * std::log10 (bound))
                    << modeName (phase) << (bipolar ? ", Bipolar" : ", Unipolar") << ", level " << level
                    << ", exact fold " << 10.0 * std::log10 (ideal.other / ideal.harmonic) << " dB";
            }
        }
}
} // namespace
