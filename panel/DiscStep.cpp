// The disc's simulation inside the panel's frame step: the sound it reads, how loud that is, the
// spin with its coast to rest on a whole turn, and the colours its reflections throw on the meter
// and the soft-clip lamp.
#include "FunView.h"

#include "engine/ParameterIds.h"
#include "panel/DiscColours.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Moves x toward y with time constant tau over h seconds.
void follow (float& x, float y, float h, float tau) noexcept
{
    x += (y - x) * (1.0f - std::exp (-h / tau));
}

// The frame interval as the spin model and the colours take it: 0 .. 0.1 s.
float clampedStep (double dt) noexcept
{
    return dt > 0.0 ? (float) std::min (dt, 0.1) : 0.0f;
}

// Where the meter and the soft-clip lamp lie from the disc centre, and the lamp the latter reads.
constexpr float meterDx = 244.0f, meterDy = 224.5f;
constexpr float softClipDx = 376.0f, softClipDy = -214.0f;
constexpr int softClipLamp = 16;
} // namespace

void FunView::analyseDisc (double dt)
{
    // A stopped transport or a bypassed processor stops the capture, and with it the rings,
    // within 0.15 s.
    const auto& capture = *processor.capture;
    const auto index = capture.writeIndex.load (std::memory_order_acquire);
    if (index != lastCaptureIndex)
    {
        lastCaptureIndex = index;
        lastCaptureChange = now;
    }
    captureLive = lastCaptureChange >= 0.0 && now - lastCaptureChange < 0.15;

    // Without the switch the rings and the energy keep their last values.
    if (soundBends)
        discRings.analyse (capture, captureLive, dt);

    const auto e = discRings.energy;
    energyFast += (e - energyFast) * (1.0f - (float) std::exp ((e > energyFast ? -30.0 : -7.0) * dt));
    energySlow += (energyFast - energySlow) * (1.0f - (float) std::exp ((energyFast > energySlow ? -12.0 : -3.5) * dt));

    // The sound field turns slowly. Kept within one turn: the lens reads it modulo a turn, and a
    // value that only grew would lose its fraction to float precision over a long session.
    const auto phase = std::fmod ((double) fieldPhase + 0.1 * dt, twoPi);
    fieldPhase = (float) (phase < 0.0 ? phase + twoPi : phase);
    if (fieldPhase >= (float) twoPi)
        fieldPhase = 0.0f;
}

bool FunView::discQuiet() const noexcept
{
    return energyFast < 0.002f && discRings.loudestLevel() <= 1.0e-4f;
}

bool FunView::discLens() const noexcept
{
    return amountShown > 0.05f && soundBends && (discRings.loudestLevel() > 1.0e-5f || energyFast > 1.0e-4f);
}

void FunView::stepSpin (double dt)
{
    const auto h = clampedStep (dt);
    if (! spinOn)
    {
        // Stopped at once, back at the angle the picture shows.
        settling = false;
        spinAngle = discAngle = 0.0;
        spinSpeed = spinBoost = shownSpeed = limitFollow = limitSmooth = engage = engageTarget = 0.0f;
        return;
    }

    const auto a = juce::jlimit (0.0f, 1.0f, amountShown / 100.0f);

    // The amount kicks the disc (a full amount about 7 turns per second); raising the fader adds
    // a boost that decays.
    const auto kick = a > 0.0005f ? (std::exp (5.0f * a) - 1.0f) * 0.0475f : 0.0f;
    if (lastAmount < 0.0f)
        lastAmount = amountShown;
    const auto delta = (amountShown - lastAmount) / 100.0f;
    lastAmount = amountShown;

    spinBoost = std::min (spinBoost + 4.0f * std::max (delta, 0.0f), 6.0f) * std::exp (-h / (kick > 0.0f ? 1.4f : 0.6f));
    if (spinBoost < 0.001f)
        spinBoost = 0.0f;

    // Raising the amount or moving the fader interrupts a coast.
    if (settling && (kick > 0.0f || std::abs (delta) > 1.0e-5f))
        settling = false;

    // From about a = 0.28 up the shown speed glides into the soft-limited one.
    const auto s = fundisc::smoothstep ((a - 0.28f) / 0.37f);
    if (settling)
        follow (engageTarget, 0.0f, h, 0.15f);
    else
        follow (engageTarget, s, h, s > engageTarget ? 0.2f : 0.35f);
    follow (engage, engageTarget, h, (settling || engageTarget > engage) ? 0.15f : 0.35f);
    if ((s == 0.0f || settling) && engageTarget < 1.0e-4f && engage < 1.0e-4f)
        engage = engageTarget = 0.0f;

    if (! settling)
    {
        const auto T = spinBoost + kick;
        follow (spinSpeed, T, h, T > spinSpeed ? 0.5f : 0.75f);
        spinAngle += spinSpeed * h;

        // A soft limit that approaches 0.175 turns per second.
        const auto L = spinSpeed <= 0.118f ? spinSpeed : 0.118f + 0.057f * (1.0f - std::exp (-(spinSpeed - 0.118f) / 0.057f));
        follow (limitFollow, L, h, L > limitFollow ? 0.6f : 1.2f);
        follow (limitSmooth, limitFollow, h, limitFollow > limitSmooth ? 0.3f : 0.6f);

        shownSpeed = std::max (0.0f, spinSpeed + (limitSmooth - spinSpeed) * engage);
        discAngle += shownSpeed * h;

        // Nothing drives the disc any more: coast to the next whole turn that is far enough
        // ahead to stop in.
        if (kick == 0.0f && spinSpeed < 1.2f && spinBoost < 0.25f * spinSpeed + 0.02f && (spinSpeed > 0.0f || discAngle != 0.0))
        {
            settling = true;
            spinBoost = 0.0f;
            settleMax = std::max (0.6f, spinSpeed);
            settleDecel = 0.9f;
            settleTarget = std::ceil (discAngle);
            while ((double) settleMax * settleMax / (2.0 * 0.9) > settleTarget - discAngle)
                settleTarget += 1.0;
        }
    }

    if (settling)
    {
        const auto remaining = settleTarget - discAngle;
        const auto vStop = (float) std::sqrt (2.0 * settleDecel * std::max (remaining, 0.0));
        const auto cap = std::min (vStop, settleMax);
        if (cap > spinSpeed)
            follow (spinSpeed, cap, h, 0.4f);
        else
            spinSpeed = cap;
        spinAngle += spinSpeed * h;
        shownSpeed = juce::jlimit (0.0f, vStop, spinSpeed + (limitSmooth - spinSpeed) * engage);

        bool arrived = vStop <= 1.0e-4f;
        if (! arrived)
        {
            discAngle += std::min ((double) shownSpeed * h, remaining);
            arrived = settleTarget - discAngle <= 1.0e-6;
        }
        if (arrived)
        {
            // The disc stands exactly as the picture shows it.
            spinAngle = discAngle = 0.0;
            spinSpeed = shownSpeed = limitFollow = limitSmooth = engage = engageTarget = 0.0f;
            settling = false;
            return;
        }
    }

    spinAngle -= std::floor (spinAngle);
    const auto turns = std::floor (discAngle);
    discAngle -= turns;
    settleTarget -= turns;
}

void FunView::stepReflections (double dt)
{
    const auto h = clampedStep (dt);
    if (spectrum == nullptr)
        spectrum = fundisc::sharedSpectrum (art->disc);

    const auto oldTint = tint;
    const auto oldLamp = softClipColour;

    const auto a = amountShown / 100.0f;
    const auto target = a < 0.0f ? 0.0f : fundisc::smoothstep ((std::min (a, 1.0f) - 0.04f) / 0.96f) * 0.9f;
    follow (tint, target, h, 0.6f);
    if (tint < 1.0e-4f && target == 0.0f)
        tint = 0.0f;

    // The lamps see the rainbow move at 0.4 of the disc's rotation.
    auto d = discAngle - lastDiscAngle;
    d -= std::floor (d + 0.5);
    ledPhase += 0.4 * d;
    ledPhase -= std::floor (ledPhase);
    lastDiscAngle = discAngle;

    if (ledPhase != targetPhase)
    {
        for (int j = 0; j < meterSegments; ++j)
            ledTarget[j] = fundisc::reflectionColour (*spectrum, ledPhase, meterDx, meterDy, j);
        softClipTarget = fundisc::reflectionColour (*spectrum, ledPhase, softClipDx, softClipDy, softClipLamp);
        targetPhase = ledPhase;
    }
    const auto share = 1.0f - std::exp (-h / 0.6f);
    for (int j = 0; j < meterSegments; ++j)
        ledColour[j] = fundisc::glideColour (ledColour[j], ledTarget[j], share);
    softClipColour = fundisc::glideColour (softClipColour, softClipTarget, share);

    // The lit lamp lies outside the disc: when only its colour changed it is repainted alone.
    // The meter's colours only show while the meter is lit, and then the whole panel repaints.
    if ((tint != oldTint || softClipColour != oldLamp) && value (ParamIds::safety) > 0.5f)
        markChanged (juce::Rectangle<float> (817.0f, 25.0f, 18.0f, 18.0f).getSmallestIntegerContainer());
}
