// The panel's per-frame step: glides of the displayed values, the meter, the cable and the repaint rule.
#include "FunView.h"

#include "engine/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{
// Moves v toward target at rate k per second, the same feel at any frame rate.
float glide (float v, float target, float k, double dt) noexcept
{
    return v + (target - v) * (1.0f - std::exp (-k * (float) dt));
}
} // namespace

void FunView::advance (double frameTime, double dt)
{
    now = frameTime;

    // The version corner shows the update pill while the service reports an update.
    if (shownRevision != service->updateRevision)
    {
        shownRevision = service->updateRevision;
        markChanged();
    }

    advanceIntro();
    analyseDisc (dt);

    // Switches.
    const auto m = value (ParamIds::mode) > 0.5f ? 1.0f : 0.0f;
    const auto p = value (ParamIds::phase) > 0.5f ? 1.0f : 0.0f;
    const auto oldMode = modeShown, oldPhase = phaseShown;
    modeShown = glide (modeShown, m, 12.0f, dt);
    phaseShown = glide (phaseShown, p, 12.0f, dt);
    float movement = std::max (std::abs (modeShown - oldMode), std::abs (phaseShown - oldPhase));

    // Fader: the cap follows a drag exactly, and glides after a jump and after host changes.
    const auto a = value (ParamIds::amount);
    const auto oldAmount = amountShown;
    if (dragState == hitFader && ! faderJump)
        amountShown = a;
    else
        amountShown = glide (amountShown, a, 26.0f, dt);
    movement = std::max (movement, std::abs (amountShown - oldAmount) / 100.0f);
    if (faderJump && std::abs (a - amountShown) < 1.0f)
        faderJump = false;

    // Touch markers fade; nothing draws them, so they keep nothing repainting.
    const auto fade = std::exp (-1.4f * (float) dt);
    for (auto& t : touchMarkers)
        t *= fade;

    // The big knobs wake with the effect; the first frame shows them as they are, without a fade.
    const auto awake = a > 0.0f ? 1.0f : 0.0f;
    const auto oldActive = leftActive;
    leftActive = leftActive < 0.0f ? awake : glide (leftActive, awake, 12.0f, dt);
    if (oldActive >= 0.0f)
        movement = std::max (movement, std::abs (leftActive - oldActive));

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& k = knobs[i];
        auto* prm = param (k.paramId);
        if (prm == nullptr)
            continue;
        const auto target = prm->getValue();
        const auto old = k.value;
        k.value = (dragState == hitKnob && dragIndex == (int) i) ? target : glide (k.value, target, 26.0f, dt);
        movement = std::max (movement, std::abs (k.value - old));
        if (now - k.lastTouch < 0.6)
            movement = 1.0f;
    }

    if (now - lastInteraction < 2.0 || dragState != 0)
        movement = 1.0f;

    // The cable is there or not.
    const auto plugTarget = value (ParamIds::bypass) > 0.5f ? 0.0f : 1.0f;
    if (plugTarget != plugIn)
    {
        plugIn = plugTarget;
        movement = 1.0f;
    }

    // LED meter: each audio peak counted once; rises at once, falls smoothly. -42..0 dBFS over
    // the 22 segments.
    const auto peak = processor.inputPeak.exchange (0.0f);
    const auto level = 20.0f * std::log10 (std::max (peak, 1.0e-6f));
    const auto meterTarget = (float) meterSegments * juce::jlimit (0.0f, 1.0f, (level + 42.0f) / 42.0f);
    meter = meterTarget > meter ? meterTarget : glide (meter, meterTarget, 7.67f, dt);

    const bool quiet = std::abs (modeShown - m) < 0.002f && std::abs (phaseShown - p) < 0.002f && discQuiet();

    // The disc repaints its own bounds when its picture changes, and that counts as this frame's
    // repaint while nothing else moves.
    stepSpin (dt);
    stepReflections (dt);
    renderOptics (discLens());

    // A panel at rest looks again 12 times a second, anything moving or lit every frame; each
    // look repaints only the parts that changed. A frame on which the disc repainted its own
    // bounds looks at the rest too, or a lamp switched on while the disc turns would wait for it.
    const auto interval = (movement < 0.0005f && quiet && meter <= 0.02f) ? 1.0 / 12.0 : 0.0;
    if (lastRender < 0.0 || lastRender == now || now - lastRender >= interval)
    {
        lastRender = now;
        repaintChanged();
    }
}
