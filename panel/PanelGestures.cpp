// The panel's mouse handling: hit test, hover cursors, drags, clicks, double clicks and the wheel.
#include "FunView.h"

#include "engine/ParameterIds.h"

#include <algorithm>
#include <cmath>

// The tests run in a fixed order and the first match wins, so an area tested earlier takes the
// points it shares with a later one. The second value is an index into knobs for a knob and -1 for
// anything else.
std::pair<int, int> FunView::hitTest (juce::Point<float> p) const
{
    if (p.getDistanceFrom (plugSocket) < plugSocketRadius)
        return { hitPlug, -1 };
    // This rectangle answers while the plug is more than half in; at 0.5 or below, the circle
    // round the socket is all that can be hit.
    if (plugIn > 0.5f && p.x >= 862.0f && p.x < 888.0f && p.y >= 20.0f && p.y < 62.0f)
        return { hitPlug, -1 };
    if (p.x >= 802.0f && p.y >= 6.0f && p.y < 44.0f && p.x < 850.0f)
        return { hitSafety, -1 };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& k = knobs[i];
        const auto d = p.getDistanceFrom (k.centre);
        // The readout row is 44 units high and centred 4 units below the knob's centre: for a knob
        // at y 100 it runs from 82 to 126.
        const auto onReadoutRow = std::abs (p.y - k.centre.y - 4.0f) < 22.0f;
        // A knob is hit on its body or on its readout. A big knob's readout lies to its right, 66
        // to 170 units from the centre; another knob's lies to its left, from x 700 up to 44 units
        // before the centre.
        const bool hit = k.big ? (d < 50.0f || (p.x > k.centre.x + 66.0f && p.x < k.centre.x + 170.0f && onReadoutRow))
                               : (d < 34.0f || (p.x > 700.0f && p.x < k.centre.x - 44.0f && onReadoutRow));
        if (hit)
            return { hitKnob, (int) i };
    }

    // The whole strip counts, 18 units to either side of faderX, and not just the cap; mouseDown
    // tells a press on the cap from one beside it.
    if (p.y > 82.0f && p.y < 414.0f && std::abs (p.x - faderX) < 18.0f)
        return { hitFader, -1 };
    if (modeBox.contains (p))
        return { hitMode, -1 };
    if (phaseBox.contains (p))
        return { hitPhase, -1 };
    if (service->latest.available && updateArea().contains (p))
        return { hitUpdate, -1 };
    return { hitNone, -1 };
}

void FunView::mouseMove (const juce::MouseEvent& e)
{
    if (introPlaying)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    // hover holds a knob's index from 0 up, or a negative code. The painting code compares it with
    // -6 for the plug and -4 for the update words, so these numbers must stay in step with it.
    const auto [kind, index] = hitTest (e.position);
    switch (kind)
    {
        case hitKnob: hover = index; setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case hitFader: hover = -5; setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case hitPlug: hover = -6; setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        // The update words are painted darker while hover is -4, which takes a redraw of the
        // panel's stored picture.
        case hitUpdate: hover = -4; setMouseCursor (juce::MouseCursor::PointingHandCursor); markChanged(); break;
        case hitMode:
        case hitSafety:
        case hitPhase: hover = -1; setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        default: hover = -1; setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void FunView::mouseExit (const juce::MouseEvent&)
{
    // The pointer may leave the panel in the middle of a drag; the dragged control keeps its hover
    // until the drag is over.
    if (dragState == 0)
        hover = -1;
}

void FunView::hideCursor (const juce::MouseEvent& e)
{
    // A finger has no pointer to hide, so cursorHidden stays as it was and mouseUp has nothing to
    // restore.
    if (e.source.isTouch())
        return;
    auto source = e.source; // a handle to the shared source
    savedScreenPos = source.getScreenPosition();
    // Without this the drag would stop at the screen's edge, since a full sweep of a control needs
    // 1000 units of travel or more. The position saved just before is where mouseUp puts the
    // pointer back after a knob drag.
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
        markChanged();
        return;
    }

    // A press while a drag holds its gesture open (another button, another finger): the drag's
    // gesture ends before anything else starts, so the host never keeps the parameter held.
    endDragGesture();

    const auto a = value (ParamIds::amount);
    // Drags work on differences between events, so the starting point has to be set before the
    // first mouseDrag.
    lastPos = e.position;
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
        // getValue is normalised to 0..1, as dragValue is, while value() gives the amount on its
        // 0..100 scale; hence the factor of 100 before faderCapY.
        dragValue = prm->getValue();
        // This gesture stays open for the whole drag. mouseUp closes it, or endDragGesture does
        // when another press arrives first.
        prm->beginChangeGesture();
        const auto capY = faderCapY (100.0f * juce::jlimit (0.0f, 1.0f, dragValue));
        // The distance from the cap's centre to the press, positive below it. A press 5 units
        // below keeps the value and remembers 5; one 30 units below is off the cap, moves the
        // value there and leaves an offset of 0.
        grabOffset = e.position.y - capY;
        if (std::abs (grabOffset) > 11.0f)
        {
            // A press off the cap jumps the value to the press point; the cap glides there.
            setCurve (juce::jlimit (0.0f, 1.0f, faderValueAt (e.position.y)));
            faderJump = true;
            grabOffset = 0.0f;
        }
        // The fader drag uses vertical travel alone, so mouseUp needs this x to put the pointer
        // back on the cap.
        pressX = e.position.x;
        hideCursor (e);
        touchMarkers[amount] = 1.0f;
        lastInteraction = now;
        return;
    }

    if (kind == hitKnob)
    {
        auto& k = knobs[(size_t) index];
        // A dormant big knob takes nothing, its menu included.
        if (k.big && a <= 0.0f)
            return;
        if (popup)
        {
            showResetMenu (k.id);
            return;
        }
        auto* prm = param (k.paramId);
        if (prm == nullptr)
            return;
        // dragState and dragIndex together name the held knob. mouseDrag and mouseUp go by them
        // and do no hit test, so the knob stays held wherever the pointer goes.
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
        // The disc's menu opens on a ring between 60 and 182 units from the centre, and just where
        // hitTest found no control, so a control lying over the disc keeps its own menu.
        const auto fromDisc = e.position.getDistanceFrom (discCentre);
        switch (kind)
        {
            case hitNone:
                if (fromDisc > 60.0f && fromDisc < 182.0f)
                    showDiscMenu();
                break;
            // A null parameter ID leaves the reset item out of the menu. The amount passed along
            // is then a mere filler, as no reset can be picked.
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
            // At an amount of zero the mode switch takes no click, just as the big knobs take no
            // press.
            if (a > 0.0f)
                if (auto* prm = param (ParamIds::mode))
                {
                    prm->beginChangeGesture();
                    // setValueNotifyingHost wants a normalised value, so the new choice, 0 or 1 in
                    // the parameter's own units, goes through convertTo0to1 first.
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
        // Upward travel has a negative dy and raises the value: 120 units up add 0.1, or 0.02 with
        // Shift held.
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
        // A full sweep takes 1000 units. A move of 10 right and 9 up counts as vertical, as 8 is
        // not above 9, and adds 0.009; with 7 up it counts as horizontal and adds 0.01.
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

    // Remembered here because dragState is cleared before the pointer is put back, and the fader
    // restores it differently from a knob.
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
            const auto capY = faderCapY (juce::jlimit (0.0f, 100.0f, value (ParamIds::amount)));
            // The place comes from the parameter's value and not from the mouse, which has
            // travelled much further than the cap. After a jump grabOffset is 0, so the pointer
            // lands on the cap's centre.
            savedScreenPos = localPointToGlobal (juce::Point<float> (pressX, capY + grabOffset));
        }
        // Only a panel on the screen has a pointer to put back.
        if (getPeer() != nullptr)
            source.setScreenPosition (savedScreenPos);
        cursorHidden = false;
    }

    // The release may be over something other than the pressed control, so hover and cursor are
    // worked out afresh.
    mouseMove (e);
}

void FunView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The double click is how the mouse skips the intro; presses, drags, releases and the wheel
    // return early while it plays.
    if (introPlaying)
    {
        introPlaying = false;
        markChanged();
        return;
    }
    if (e.mods.isPopupMenu())
        return;

    const auto [kind, index] = hitTest (e.position);
    // The target stays null for anything but the fader and an awake knob, so a double click on a
    // switch, the plug or the disc resets nothing.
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
    // The fader fits this test too: hitTest gives it -1, and mouseUp leaves dragIndex at -1, which
    // a fader press does not change.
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
    // A drag that is still held goes on from the default; with the old dragValue its next event
    // would undo the reset.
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
    // A dormant big knob gets no target, so the wheel event goes on to the base class, which
    // offers it to the parent component.
    if (kind == hitKnob && ! (knobs[(size_t) index].big && value (ParamIds::amount) <= 0.0f))
    {
        target = knobs[(size_t) index].paramId;
        id = knobs[(size_t) index].id;
    }
    else if (kind == hitFader)
    {
        target = ParamIds::amount;
    }

    // During a drag the parameter's gesture is already open, so the wheel must not open another
    // inside it.
    if (target == nullptr || dragState != 0)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // A host may deliver one wheel event twice.
    if (e.eventTime == lastWheelTime)
        return;
    // Stored before the checks below, so the repeat of an event that changed nothing is dropped as
    // well.
    lastWheelTime = e.eventTime;

    // The axis with the larger movement counts, and a horizontal one has its sign turned.
    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    auto* prm = param (target);
    if (prm == nullptr || delta == 0.0f)
        return;
    // With the system's reversed scrolling the sign is turned back, so that the same movement of
    // the wheel always changes the value the same way.
    if (wheel.isReversed)
        delta = -delta;

    const auto fine = e.mods.isShiftDown() ? 0.2f : 1.0f;
    prm->beginChangeGesture();
    const auto v = prm->getValue();
    // A delta of 1 moves the normalised value by 0.085, or by 0.017 with Shift held.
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
