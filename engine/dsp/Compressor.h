#pragma once

#include <algorithm>
#include <cmath>

namespace txdsp
{
// Feed-forward peak compressor with a quadratic soft knee. The detector is a one-pole envelope
// follower (double) with separate attack and release coefficients; the static curve leaves levels
// more than half a knee below the threshold untouched, reduces levels more than half a knee above
// it by the ratio, and joins the two with a parabola. `step` advances the detector by one sample
// and returns the linear gain including the makeup. A non-finite detector input leaves the
// envelope as it was.
struct Compressor
{
    struct Settings
    {
        float threshold;       // dB
        float ratio;
        float knee;            // dB
        float makeup;          // dB
        double attackSeconds;  // time constant while the input rises above the envelope
        double releaseSeconds; // time constant otherwise
    };

    // Squash, ahead of the fold: practically a hard-knee 8.4:1 compressor. Its threshold and
    // makeup follow the "squash" amount (setSquashAmount).
    static constexpr Settings squash { 0.0f, 8.4f, 0.01f, 0.0f, 0.00005, 0.009 };

    // Leveller, after the fold and the tone filter.
    static constexpr Settings leveller { 5.4f, 4.0f, 6.0f, 3.9f, 0.001, 0.150 };

    // Coefficient of a one-pole smoother with time constant `seconds`: the envelope covers
    // 1 - 1/e of a step in that time.
    static double coefficientFor (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
    }

    // Writes all settings and coefficients and zeroes the envelope.
    void prepare (const Settings& s, double sampleRate) noexcept
    {
        threshold = s.threshold;
        ratio = s.ratio;
        knee = s.knee;
        makeup = s.makeup;
        attack = coefficientFor (s.attackSeconds, sampleRate);
        release = coefficientFor (s.releaseSeconds, sampleRate);
        envelope = 0.0;
    }

    // Squash at `percent` (the "squash" amount): the threshold falls and the makeup rises by half
    // a decibel per percent, so 50 % compresses from -25 dB and adds 25 dB back.
    void setSquashAmount (float percent) noexcept
    {
        threshold = -percent * 50.0f / 100.0f;
        makeup = percent * 50.0f / 100.0f;
    }

    void reset() noexcept { envelope = 0.0; }

    // Gain reduction (dB, zero or negative) of the static curve for a detector level of
    // `overDb` above the threshold.
    inline float gainReductionDb (float overDb) const noexcept
    {
        const float s = 1.0f / ratio - 1.0f;
        if (2.0f * overDb < -knee)
            return 0.0f;
        if (2.0f * std::abs (overDb) <= knee && knee > 0.0f)
        {
            const float k = overDb + knee / 2.0f;
            return s * k * k / (2.0f * knee);
        }
        return s * overDb;
    }

    // Advances the detector on this sample's peak (largest magnitude over the channels) and
    // returns the linear gain. Below the knee the gain is the makeup alone, known without a
    // logarithm or a power.
    inline float step (float peak) noexcept
    {
        if (std::isfinite (peak))
        {
            const double p = peak;
            envelope += (p - envelope) * (p > envelope ? attack : release);
        }
        if (threshold != quiet.threshold || knee != quiet.knee || makeup != quiet.makeup)
            quiet = QuietRange::of (threshold, knee, makeup);
        if (envelope < quiet.below)
            return quiet.gain;
        const float overDb = (float) (20.0 * std::log10 (std::max (1.0e-9, envelope))) - threshold;
        return std::pow (10.0f, (gainReductionDb (overDb) + makeup) / 20.0f);
    }

    float threshold = 0.0f;
    float ratio = 1.0f;
    float knee = 0.0f;
    float makeup = 0.0f;
    double attack = 1.0;
    double release = 1.0;
    double envelope = 0.0;

private:
    // Envelopes below `below` lie more than half a knee under the threshold (with a margin of
    // 1e-4, far more than the rounding of the decibel figure), where the gain is `gain`, the
    // makeup's; made again whenever a setting it depends on changes.
    struct QuietRange
    {
        float threshold = 0.0f, knee = -1.0f, makeup = 0.0f; // the settings it was made for
        double below = 0.0;
        float gain = 1.0f;

        static QuietRange of (float threshold, float knee, float makeup) noexcept
        {
            const double edgeDb = (double) threshold - 0.5 * (double) knee;
            return { threshold, knee, makeup, (1.0 - 1.0e-4) * std::pow (10.0, edgeDb / 20.0),
                     std::pow (10.0f, (0.0f + makeup) / 20.0f) };
        }
    };
    QuietRange quiet;
};
} // namespace txdsp
