#include "FunView.h"

#include "editor/ui/Theme.h"
#include "engine/ParameterIds.h"
#include "panel/PanelText.h"
#include "panel/SpriteTables.h"

#include <algorithm>
#include <cmath>

const juce::Rectangle<float> FunView::modeBox { 360.0f, 462.0f, 180.0f, 30.0f };
const juce::Rectangle<float> FunView::phaseBox { 20.0f, 420.0f, 220.0f, 30.0f };
const juce::Rectangle<float> FunView::safetyButton { 802.0f, 6.0f, 48.0f, 38.0f };

namespace
{
struct KnobPlace
{
    FunView::Id id;
    const char* paramId;
    juce::Point<float> centre;
    bool big;
};

const KnobPlace knobTable[] {
    { FunView::drive, ParamIds::drive, { 92.0f, 140.0f }, true },
    { FunView::squash, ParamIds::squash, { 92.0f, 248.0f }, true },
    { FunView::split, ParamIds::split, { 92.0f, 356.0f }, true },
    { FunView::tone, ParamIds::tone, { 818.0f, 136.0f }, false },
    { FunView::sub, ParamIds::sub, { 818.0f, 218.0f }, false },
    { FunView::mix, ParamIds::mix, { 818.0f, 300.0f }, false },
    { FunView::output, ParamIds::output, { 818.0f, 382.0f }, false },
};

const juce::Colour printedGrey { 0xff62676f };
const juce::Colour nearBlack { 0xff17191d };
const juce::Colour emptyFill { 0xffeeefee };

// A sprite at half its pixel size, its top-left at its origin moved by the offset.
void drawSprite (juce::Graphics& g, const txhw::Sprite& s, juce::Point<float> offset = {})
{
    if (! s.image.isValid())
        return;
    const auto at = s.origin + offset;
    g.drawImageTransformed (s.image, juce::AffineTransform::scale (0.5f).translated (at.x, at.y));
}

// An alpha of 0..1 as a colour byte.
juce::uint8 alphaByte (float a) noexcept
{
    if (a <= 0.0f)
        return 0;
    if (a >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (a * 255.0f);
}

int frameFor (float position, size_t frames) noexcept
{
    const auto n = (int) frames;
    return juce::jlimit (0, n - 1, juce::roundToInt (juce::jlimit (0.0f, 1.0f, position) * (float) (n - 1)));
}

const juce::Colour white { 0xffffffff };
} // namespace

int FunView::workerThreadsFor (int cpus) noexcept
{
    return cpus < 2 ? 1 : std::min (cpus, 4) - 1;
}

FunView::FunView (TornelixAudioProcessor& p)
    : processor (p),
      // JUCE's default stack size and priority; the message thread renders one slice itself.
      pool (workerThreadsFor (juce::SystemStats::getNumCpus()))
{
    setOpaque (true);

    knobs.reserve (std::size (knobTable));
    for (const auto& k : knobTable)
        knobs.push_back ({ k.id, k.paramId, k.centre, k.big, 0.0f, -9.0, false });

    // A newly opened panel shows every control where its parameter stands, without gliding there.
    for (auto& k : knobs)
        if (auto* prm = param (k.paramId))
            k.value = prm->getValue();

    amountShown = value (ParamIds::amount);
    modeShown = value (ParamIds::mode) > 0.5f ? 1.0f : 0.0f;
    phaseShown = value (ParamIds::phase) > 0.5f ? 1.0f : 0.0f;
    plugIn = value (ParamIds::bypass) > 0.5f ? 0.0f : 1.0f;
}

FunView::~FunView()
{
    // A panel closed in the middle of a drag closes the gesture it opened, so that the host does
    // not keep the parameter held.
    const char* held = dragState == hitFader ? ParamIds::amount
                     : (dragState == hitKnob && dragIndex >= 0) ? knobs[(size_t) dragIndex].paramId
                                                               : nullptr;
    if (held != nullptr)
        if (auto* prm = param (held))
            prm->endChangeGesture();

    // No render job may touch the panel's buffers once members start to go.
    pool.removeAllJobs (true, 2000);
}

juce::RangedAudioParameter* FunView::param (const char* id) const
{
    return processor.parameters.getParameter (id);
}

float FunView::value (const char* id) const
{
    if (auto* raw = processor.parameters.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void FunView::setNormalised (const char* id, float v)
{
    auto* prm = param (id);
    if (prm == nullptr)
        return;

    const auto& range = prm->getNormalisableRange();
    // The range's own snapping when it has one, else the nearest interval step, within start..end.
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
    prm->setValueNotifyingHost (range.convertTo0to1 (plain));
}

void FunView::toggleChoice (const char* id)
{
    auto* prm = param (id);
    if (prm == nullptr)
        return;
    prm->beginChangeGesture();
    prm->setValueNotifyingHost (prm->getValue() > 0.5f ? 0.0f : 1.0f);
    prm->endChangeGesture();
}

void FunView::toggleBypass()
{
    auto* prm = param (ParamIds::bypass);
    if (prm == nullptr)
        return;
    prm->beginChangeGesture();
    prm->setValueNotifyingHost (value (ParamIds::bypass) > 0.5f ? 0.0f : 1.0f);
    prm->endChangeGesture();
}

void FunView::setCurve (float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    const auto delta = v - dragValue;
    dragValue = v;
    setNormalised (ParamIds::amount, v);
    // The disc turns with the fader: a full travel turns the field by 1.5 pi.
    fieldPhase += delta * juce::MathConstants<float>::pi * 1.5f;
}

void FunView::setLogos (const juce::Image& productLogo)
{
    logo = productLogo;
    repaint();
}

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
    // The update notice and the intro clock join here with the update service and the intro; the
    // disc's analysis and spin join with the disc.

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

    const auto fade = std::exp (-1.4f * (float) dt);
    for (auto& t : touchMarkers)
    {
        t *= fade;
        if (t > 0.01f)
            movement = 1.0f;
    }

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

    // Until the disc exists, only the switches can be unsettled.
    const bool quiet = std::abs (modeShown - m) < 0.002f && std::abs (phaseShown - p) < 0.002f;

    // A panel at rest repaints 12 times a second, anything moving or lit every frame.
    const auto interval = (movement < 0.0005f && quiet && meter <= 0.02f) ? 1.0 / 12.0 : 0.0;
    if (lastRender < 0.0 || now - lastRender >= interval)
    {
        lastRender = now;
        repaint();
    }
}

std::pair<int, int> FunView::hitTest (juce::Point<float> p) const
{
    if (p.getDistanceFrom (plugSocket) < plugSocketRadius)
        return { hitPlug, -1 };
    if (plugIn > 0.5f && p.x >= 862.0f && p.x < 888.0f && p.y >= 20.0f && p.y < 62.0f)
        return { hitPlug, -1 };
    if (p.x >= 802.0f && p.y >= 6.0f && p.y < 44.0f && p.x < 850.0f)
        return { hitSafety, -1 };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& k = knobs[i];
        const auto d = p.getDistanceFrom (k.centre);
        const auto onReadoutRow = std::abs (p.y - k.centre.y - 4.0f) < 22.0f;
        const bool hit = k.big ? (d < 50.0f || (p.x > k.centre.x + 66.0f && p.x < k.centre.x + 170.0f && onReadoutRow))
                               : (d < 34.0f || (p.x > 700.0f && p.x < k.centre.x - 44.0f && onReadoutRow));
        if (hit)
            return { hitKnob, (int) i };
    }

    if (p.y > 82.0f && p.y < 414.0f && std::abs (p.x - faderX) < 18.0f)
        return { hitFader, -1 };
    if (modeBox.contains (p))
        return { hitMode, -1 };
    if (phaseBox.contains (p))
        return { hitPhase, -1 };
    // The update pill joins here with the update service.
    return { hitNone, -1 };
}

void FunView::mouseMove (const juce::MouseEvent& e)
{
    if (introPlaying)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    const auto [kind, index] = hitTest (e.position);
    switch (kind)
    {
        case hitKnob: hover = index; setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case hitFader: hover = -5; setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case hitPlug: hover = -6; setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case hitUpdate: hover = -4; setMouseCursor (juce::MouseCursor::PointingHandCursor); repaint(); break;
        case hitMode:
        case hitSafety:
        case hitPhase: hover = -1; setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        default: hover = -1; setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void FunView::mouseExit (const juce::MouseEvent&)
{
    if (dragState == 0)
        hover = -1;
}

void FunView::hideCursor (const juce::MouseEvent& e)
{
    if (e.source.isTouch())
        return;
    auto source = e.source; // a handle to the shared source
    savedScreenPos = source.getScreenPosition();
    source.enableUnboundedMouseMovement (true);
    cursorHidden = true;
}

void FunView::mouseDown (const juce::MouseEvent& e)
{
    if (introPlaying)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    const auto [kind, index] = hitTest (e.position);
    if (kind == hitUpdate)
    {
        if (onUpdateClick)
            onUpdateClick();
        repaint();
        return;
    }

    const auto a = value (ParamIds::amount);
    lastPos = e.position;
    dragState = 0;
    dragIndex = -1;
    faderJump = false;
    const bool popup = e.mods.isPopupMenu();

    if (kind == hitFader)
    {
        if (popup)
        {
            showResetMenu (amount);
            return;
        }
        auto* prm = param (ParamIds::amount);
        if (prm == nullptr)
            return;
        dragState = hitFader;
        dragValue = prm->getValue();
        prm->beginChangeGesture();
        const auto capY = dragValue < 0.0f ? 398.0f : 398.0f - 300.0f * std::min (dragValue, 1.0f);
        grabOffset = e.position.y - capY;
        if (std::abs (grabOffset) > 11.0f)
        {
            // A press off the cap jumps the value to the press point; the cap glides there.
            setCurve (juce::jlimit (0.0f, 1.0f, (398.0f - e.position.y) / 300.0f));
            faderJump = true;
            grabOffset = 0.0f;
        }
        pressX = e.position.x;
        hideCursor (e);
        touchMarkers[amount] = 1.0f;
        lastInteraction = now;
        return;
    }

    if (kind == hitKnob)
    {
        auto& k = knobs[(size_t) index];
        if (popup)
        {
            showResetMenu (k.id);
            return;
        }
        if (k.big && a <= 0.0f)
            return;
        auto* prm = param (k.paramId);
        if (prm == nullptr)
            return;
        dragState = hitKnob;
        dragIndex = index;
        dragValue = prm->getValue();
        prm->beginChangeGesture();
        k.pressed = true;
        k.lastTouch = now;
        touchMarkers[k.id] = 1.0f;
        lastInteraction = now;
        hideCursor (e);
        return;
    }

    if (popup)
    {
        const auto fromDisc = e.position.getDistanceFrom (discCentre);
        switch (kind)
        {
            case hitNone:
                if (fromDisc > 60.0f && fromDisc < 182.0f)
                    showDiscMenu();
                break;
            case hitPlug: showControlMenu (txlearn::bypassTitle, nullptr, amount, txlearn::bypassLines()); break;
            case hitMode: showControlMenu (txlearn::modeTitle, nullptr, amount, txlearn::modeLines()); break;
            case hitSafety: showControlMenu (txlearn::softClipTitle, nullptr, amount, txlearn::softClipLines()); break;
            case hitPhase: showControlMenu (txlearn::phaseTitle, nullptr, amount, txlearn::phaseLines()); break;
            default: break;
        }
        return;
    }

    switch (kind)
    {
        case hitPlug: toggleBypass(); break;
        case hitMode:
            if (a > 0.0f)
                if (auto* prm = param (ParamIds::mode))
                {
                    prm->beginChangeGesture();
                    prm->setValueNotifyingHost (prm->convertTo0to1 (value (ParamIds::mode) > 0.5f ? 0.0f : 1.0f));
                    prm->endChangeGesture();
                }
            break;
        case hitSafety: toggleChoice (ParamIds::safety); break;
        case hitPhase: toggleChoice (ParamIds::phase); break;
        default: break;
    }
}

void FunView::mouseDrag (const juce::MouseEvent& e)
{
    if (introPlaying)
        return;

    const auto fine = e.mods.isShiftDown() ? 0.2f : 1.0f;
    if (dragState == hitFader)
    {
        const auto dy = e.position.y - lastPos.y;
        lastPos = e.position;
        const auto v = juce::jlimit (0.0f, 1.0f, dragValue + dy / -1200.0f * fine);
        // A full sweep takes 1200 units of mouse travel, four times the cap's own travel.
        setCurve (v);
        touchMarkers[amount] = 1.0f;
        lastInteraction = now;
    }
    else if (dragState == hitKnob && dragIndex >= 0)
    {
        auto& k = knobs[(size_t) dragIndex];
        const auto dx = e.position.x - lastPos.x, dy = e.position.y - lastPos.y;
        lastPos = e.position;
        // Each event takes its dominant axis, vertical preferred; up and right increase.
        const auto d = std::abs (dx) * 0.8f <= std::abs (dy) ? -dy : dx;
        const auto v = juce::jlimit (0.0f, 1.0f, dragValue + d / 1000.0f * fine);
        dragValue = v;
        setNormalised (k.paramId, v);
        touchMarkers[k.id] = 1.0f;
        lastInteraction = now;
    }
}

void FunView::mouseUp (const juce::MouseEvent& e)
{
    if (introPlaying)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    const auto wasFader = dragState == hitFader;
    if (wasFader)
    {
        if (auto* prm = param (ParamIds::amount))
            prm->endChangeGesture();
    }
    else if (dragState == hitKnob && dragIndex >= 0)
    {
        auto& k = knobs[(size_t) dragIndex];
        k.pressed = false;
        if (auto* prm = param (k.paramId))
            prm->endChangeGesture();
    }
    dragState = 0;
    dragIndex = -1;
    faderJump = false;

    if (cursorHidden)
    {
        auto source = e.source;
        source.enableUnboundedMouseMovement (false);
        if (wasFader)
        {
            // The pointer reappears on the cap where it grabbed it.
            const auto capY = 398.0f - 300.0f * juce::jlimit (0.0f, 1.0f, value (ParamIds::amount) / 100.0f);
            savedScreenPos = localPointToGlobal (juce::Point<float> (pressX, capY + grabOffset));
        }
        // Only a panel on the screen has a pointer to put back.
        if (getPeer() != nullptr)
            source.setScreenPosition (savedScreenPos);
        cursorHidden = false;
    }

    mouseMove (e);
}

void FunView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (introPlaying)
    {
        introPlaying = false;
        repaint();
        return;
    }
    if (e.mods.isPopupMenu())
        return;

    const auto [kind, index] = hitTest (e.position);
    const char* target = nullptr;
    Id id = amount;
    if (kind == hitFader)
    {
        target = ParamIds::amount;
    }
    else if (kind == hitKnob)
    {
        auto& k = knobs[(size_t) index];
        if (k.big && value (ParamIds::amount) <= 0.0f)
            return;
        k.lastTouch = now;
        target = k.paramId;
        id = k.id;
    }

    auto* prm = target != nullptr ? param (target) : nullptr;
    if (prm == nullptr)
        return;

    const auto def = prm->getDefaultValue();
    if (dragState == kind && dragIndex == index)
    {
        // The press that began this double click is dragging the same control: the reset goes
        // into that drag's open gesture, so the host sees one gesture.
        prm->setValueNotifyingHost (def);
    }
    else
    {
        prm->beginChangeGesture();
        prm->setValueNotifyingHost (def);
        prm->endChangeGesture();
    }
    dragValue = def;
    faderJump = false;
    touchMarkers[id] = 1.0f;
    lastInteraction = now;
}

void FunView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (introPlaying)
        return;

    const auto [kind, index] = hitTest (e.position);
    const char* target = nullptr;
    Id id = amount;
    if (kind == hitKnob && ! (knobs[(size_t) index].big && value (ParamIds::amount) <= 0.0f))
    {
        target = knobs[(size_t) index].paramId;
        id = knobs[(size_t) index].id;
    }
    else if (kind == hitFader)
    {
        target = ParamIds::amount;
    }

    if (target == nullptr || dragState != 0)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // A host may deliver one wheel event twice.
    if (e.eventTime == lastWheelTime)
        return;
    lastWheelTime = e.eventTime;

    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    auto* prm = param (target);
    if (prm == nullptr || delta == 0.0f)
        return;
    if (wheel.isReversed)
        delta = -delta;

    const auto fine = e.mods.isShiftDown() ? 0.2f : 1.0f;
    prm->beginChangeGesture();
    const auto v = prm->getValue();
    const auto step = delta * 0.085f * fine;
    if (kind == hitKnob)
    {
        setNormalised (target, v + step);
    }
    else
    {
        dragValue = v;
        setCurve (v + step);
    }
    prm->endChangeGesture();
    touchMarkers[id] = 1.0f;
    lastInteraction = now;
}

juce::String FunView::shortVersion (const juce::String& version)
{
    if (version.length() >= 3 && version.retainCharacters (".").length() == 2 && version.endsWith (".0"))
        return version.dropLastCharacters (2);
    return version;
}

namespace
{
juce::String cornerVersion()
{
    return "v" + FunView::shortVersion (JucePlugin_VersionString);
}

const juce::String cornerSeparator = juce::String (" ") + juce::String::charToString (0x00b7) + " ";
const char* const updateWords = "update available";
} // namespace

float FunView::cornerPrefixWidth() const
{
    return txpanel::textWidth (cornerVersion() + cornerSeparator, txui::uiFont (14.0f));
}

juce::Rectangle<float> FunView::updateArea() const
{
    const auto w = txpanel::textWidth (updateWords, txui::uiFont (14.0f));
    return { cornerPrefixWidth() + 22.0f, 471.0f, w + 20.0f, 24.0f };
}

void FunView::paint (juce::Graphics& g)
{
    displayScale = juce::jlimit (1.0f, 2.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (displayScale != cacheScale || txui::themeVersion != shownThemeVersion || backgroundCache.isNull())
        makeCaches (displayScale);

    // The fill goes under the layer too: a layer resampled to a smaller display scale (the 0.75
    // interface size on a standard screen) leaves its edge pixels slightly translucent, and the
    // panel is opaque.
    g.fillAll (emptyFill);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (backgroundCache.isValid())
        g.drawImage (backgroundCache, getLocalBounds().toFloat());

    paintFader (g);
    paintPlug (g);
    // The disc and its hub overlay are drawn here once the disc renderer exists.
    paintHubLettering (g);

    // Fader reading in the disc.
    if (auto* prm = param (ParamIds::amount))
    {
        const auto s = prm->getCurrentValueAsText();
        auto size = 12.5f;
        const auto w = txpanel::textWidth (s, txui::uiFont (15.125f));
        if (w > 64.0f)
            size = 12.5f * 64.0f / w;
        txpanel::text (g, s, 452.0f, 294.0f + size * 0.727f * 0.5f, size, nearBlack, 0);
    }

    paintKnobs (g);

    g.setOpacity (1.0f);
    if (! introPlaying && logo.isValid() && logo.getHeight() > 0)
    {
        const auto w = 24.0f * (float) logo.getWidth() / (float) logo.getHeight();
        g.drawImage (logo, { 24.0f, 14.0f, w, 24.0f });
    }

    paintMeter (g);
    paintSoftClipLamp (g);

    const auto awake = leftActive < 0.0f ? 0.0f : std::min (1.0f, leftActive);
    drawSwitch (g, modeBox, modeShown, "unipolar", "bipolar", value (ParamIds::mode) > 0.5f, 0.35f + 0.65f * awake);
    drawSwitch (g, phaseBox, phaseShown, "linear phase", "low latency", value (ParamIds::phase) > 0.5f, 1.0f);

    txpanel::text (g, "linear phase recommended for sound design", 24.0f, 464.0f, 8.25f, printedGrey, -1);

    // The update service is not part of the plug-in yet: the corner shows the version alone.
    paintVersionCorner (g, false);
}

void FunView::paintFader (juce::Graphics& g)
{
    const auto& frames = art->fader;
    if (frames.empty())
        return;

    const auto a = juce::jlimit (0.0f, 1.0f, amountShown / 100.0f);
    const auto capY = 398.0f - 300.0f * a;
    const auto f = frameFor (a, frames.size());
    const auto dy = capY - txhw::spr::faderY[f];

    g.setOpacity (1.0f);
    drawSprite (g, art->faderShadow, { 0.0f, capY });
    // The nearest photographed position, moved so the cap's centre sits exactly at capY.
    drawSprite (g, frames[(size_t) f], { 0.0f, dy });
}

void FunView::paintPlug (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    if (plugIn > 0.001f)
    {
        drawSprite (g, art->plugShadow);
        drawSprite (g, art->plugCord);
        drawSprite (g, art->plugHead);
    }
    else if (hover == -6 && art->plugGhost.image.isValid())
    {
        g.beginTransparencyLayer (0.38f);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<float> (0.0f, 183.0f, 900.0f, 10000.0f).toNearestInt());
            drawSprite (g, art->plugCord);
        }
        drawSprite (g, art->plugGhost);
        g.endTransparencyLayer();
    }
    g.setOpacity (1.0f);
}

void FunView::paintHubLettering (juce::Graphics& g)
{
    const juce::String word ("wavefold");
    const auto font = txui::uiFont (13.915f);
    constexpr float radius = 44.6f, gap = 1.4f;

    std::vector<float> widths;
    float run = gap * (float) (word.length() - 1);
    for (int i = 0; i < word.length(); ++i)
    {
        widths.push_back (txpanel::textWidth (word.substring (i, i + 1), font));
        run += widths.back();
    }

    g.setColour (printedGrey);
    float s = -run / 2.0f;
    for (int i = 0; i < word.length(); ++i)
    {
        const auto w = widths[(size_t) i];
        const auto a = (s + w / 2.0f) / radius - juce::MathConstants<float>::halfPi;
        juce::GlyphArrangement letter;
        letter.addLineOfText (font, word.substring (i, i + 1), -w / 2.0f, 0.0f);
        letter.draw (g, juce::AffineTransform::rotation (a + juce::MathConstants<float>::halfPi)
                            .translated (discCentre.x + radius * std::cos (a), discCentre.y + radius * std::sin (a)));
        s += w + gap;
    }
}

void FunView::paintKnobs (juce::Graphics& g)
{
    for (size_t index = 0; index < knobs.size(); ++index)
    {
        const auto& k = knobs[index];
        auto dim = 0.0f;
        if (k.big)
            dim = leftActive < 0.0f ? 1.0f : 1.0f - juce::jlimit (0.0f, 1.0f, leftActive);

        // While the effect is idle the big knobs' surroundings fade to their dormant look.
        if (k.big && dim > 0.001f && knobPatches[index].isValid())
        {
            g.setOpacity (dim);
            g.drawImage (knobPatches[index], knobPatchRects[index]);
        }

        if (index < std::size (art->grooves) && ! art->grooves[index].empty())
        {
            const auto& frames = art->grooves[index];
            g.setOpacity (1.0f - 0.75f * dim);
            drawSprite (g, frames[(size_t) frameFor (k.value, frames.size())]);
        }

        g.setOpacity (1.0f);
        auto* prm = param (k.paramId);
        if (prm == nullptr)
            continue;
        const auto s = prm->getCurrentValueAsText();
        if (k.big)
        {
            const auto a = leftActive < 0.0f ? 0.3f : 0.3f + 0.7f * std::min (1.0f, leftActive);
            const auto alpha = std::min (255, juce::roundToInt (a * 255.0f));
            txpanel::text (g, s, k.centre.x + 76.0f, k.centre.y + 16.0f, 13.5f, printedGrey.withAlpha ((juce::uint8) alpha), -1);
        }
        else
        {
            txpanel::text (g, s, k.centre.x - 54.0f, k.centre.y + 16.0f, 13.5f, printedGrey, 1);
        }
    }
}

void FunView::paintMeter (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    for (int i = 0; i < meterSegments; ++i)
    {
        const auto b = juce::jlimit (0.0f, 1.0f, meter - (float) i) * (0.82f + 0.18f * (float) i / 22.0f);
        if (b < 0.03f)
            continue;

        const auto c = ledColour[i];
        const auto t = tint;
        const auto colourA = white.interpolatedWith (c, t);
        const auto colourB = white.interpolatedWith (c, 0.45f * t);
        const auto colourC = white.interpolatedWith (c, 0.75f * t);
        const auto colourD = juce::Colour (0xffe2e6ec).interpolatedWith (c, t);

        const auto x = meterX + 8.6f * (float) i;
        const juce::Point<float> dots[] { { x, 462.0f }, { x + 4.3f, 469.0f }, { x, 476.0f }, { x + 4.3f, 483.0f } };
        for (const auto& p : dots)
        {
            g.setColour (colourA.withAlpha (alphaByte (0.1f * b)));
            g.fillEllipse (p.x - 2.3f, p.y - 2.3f, 4.6f, 4.6f);

            const juce::Point<float> centre { p.x - 0.2f, p.y - 0.3f };
            juce::ColourGradient core (colourB.withAlpha (alphaByte (b)), centre,
                                       colourD.withAlpha (alphaByte (0.9f * b)), centre + juce::Point<float> (1.45f, 0.0f), true);
            core.addColour (0.7, colourC.withAlpha (alphaByte (b)));
            g.setGradientFill (core);
            g.fillEllipse (p.x - 1.35f, p.y - 1.35f, 2.7f, 2.7f);
        }
    }
}

void FunView::paintSoftClipLamp (juce::Graphics& g)
{
    if (value (ParamIds::safety) <= 0.5f)
        return;

    const auto lamp = softClipColour;
    const auto c0 = white.interpolatedWith (lamp, tint);
    g.setOpacity (1.0f);
    g.setGradientFill (juce::ColourGradient (c0.withAlpha ((juce::uint8) 0x80), safetyLamp,
                                             c0.withAlpha ((juce::uint8) 0), safetyLamp + juce::Point<float> (9.0f, 0.0f), true));
    g.fillEllipse (817.0f, 25.0f, 18.0f, 18.0f);

    const juce::Point<float> centre { 825.4f, 33.2f };
    juce::ColourGradient core (white.interpolatedWith (lamp, 0.4f * tint), centre,
                               juce::Colour (0xffd6dbe2).interpolatedWith (lamp, tint), centre + juce::Point<float> (3.9f, 0.0f), true);
    core.addColour (0.6, juce::Colour (0xfff8f9fc).interpolatedWith (lamp, 0.75f * tint));
    g.setGradientFill (core);
    g.fillEllipse (822.4f, 30.4f, 7.2f, 7.2f);
}

void FunView::drawSwitch (juce::Graphics& g, juce::Rectangle<float> box, float pos, const char* leftLabel,
                          const char* rightLabel, bool on, float alpha) const
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const bool layered = alpha < 0.999f;
    if (layered)
        g.beginTransparencyLayer (alpha);

    const juce::Rectangle<float> thumb { x + 3.0f + pos * w / 2.0f, y + 3.0f, w / 2.0f - 6.0f, h - 6.0f };
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, (h - 6.0f) / 2.0f);

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x2e), 4, { 0, 2 }).drawForPath (g, thumbPath);

    g.setGradientFill (juce::ColourGradient (white, 0.0f, y + 3.0f, juce::Colour (0xffeceef1), 0.0f, y + h - 3.0f, false));
    g.fillPath (thumbPath);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (thumbPath);
        juce::Path highlight;
        highlight.addRoundedRectangle (thumb.getX() + 3.0f, y + 3.6f, w / 2.0f - 12.0f, (h - 6.0f) / 2.0f, 0.25f * (h - 6.0f));
        g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 0xe5), 0.0f, y + 3.0f,
                                                 white.withAlpha ((juce::uint8) 0), 0.0f, y + 3.0f + 0.55f * (h - 6.0f), false));
        g.fillPath (highlight);
    }

    juce::Path outline;
    outline.addRoundedRectangle (thumb.getX() + 0.4f, y + 3.4f, w / 2.0f - 6.8f, h - 6.8f, (h - 6.8f) / 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x14));
    g.strokePath (outline, juce::PathStrokeType (0.6f));

    const auto baseline = y + h / 2.0f + 0.5f + 4.356f;
    txpanel::text (g, leftLabel, x + w / 4.0f, baseline, 12.0f, on ? printedGrey : nearBlack, 0);
    txpanel::text (g, rightLabel, x + 3.0f * w / 4.0f, baseline, 12.0f, on ? nearBlack : printedGrey, 0);

    if (layered)
        g.endTransparencyLayer();
}

void FunView::paintVersionCorner (juce::Graphics& g, bool updateAvailable)
{
    const auto font = txui::uiFont (14.0f);
    const auto rowY = (float) getHeight() - 25.0f;
    g.setFont (font);
    g.setColour (printedGrey);
    g.setOpacity (1.0f);

    if (! updateAvailable)
    {
        g.drawText (cornerVersion(), juce::Rectangle<float> (versionX, rowY, 200.0f, 20.0f), juce::Justification::centredLeft, false);
        return;
    }

    g.drawText (cornerVersion() + cornerSeparator, juce::Rectangle<float> (versionX, rowY, 200.0f, 20.0f),
                juce::Justification::centredLeft, false);
    g.setColour (hover == -4 ? nearBlack : juce::Colour (0xeb17191d));
    g.drawText (updateWords, juce::Rectangle<float> (versionX + cornerPrefixWidth(), rowY, 200.0f, 20.0f),
                juce::Justification::centredLeft, false);

    const juce::Point<float> c { updateArea().getRight() - 6.5f, 485.0f };
    g.setColour (juce::Colour (0x4785d7fe));
    g.fillEllipse (c.x - 6.0f, c.y - 6.0f, 12.0f, 12.0f);
    juce::ColourGradient dot (juce::Colour (0xfffdbced), c - juce::Point<float> (3.5f, 3.5f),
                              juce::Colour (0xff02e1bd), c + juce::Point<float> (3.5f, 3.5f), false);
    dot.addColour (0.5, juce::Colour (0xff85d7fe));
    g.setGradientFill (dot);
    g.fillEllipse (c.x - 3.5f, c.y - 3.5f, 7.0f, 7.0f);
}
