// Which parts of the panel to paint again: the per-frame step compares how each moving part looks
// now with how it looked at the last repaint request and repaints only the areas of those that
// changed (their old and new places), not the whole panel.
#include "FunView.h"

#include "engine/ParameterIds.h"
#include "panel/SpriteTables.h"

#include <cmath>

namespace
{
// A sprite's place on the panel: drawn at half its pixel size from its origin.
juce::Rectangle<float> areaOf (const txhw::Sprite& s, juce::Point<float> offset = {})
{
    // A sprite without a valid picture gives an empty rectangle, which joined() and the dirty list
    // both pass over.
    if (! s.image.isValid())
        return {};
    return { s.origin.x + offset.x, s.origin.y + offset.y, (float) s.image.getWidth() / 2.0f, (float) s.image.getHeight() / 2.0f };
}

juce::Rectangle<float> joined (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.isEmpty() ? b : b.isEmpty() ? a : a.getUnion (b);
}

// Nearest frame for a position, clamped to 0..1: with 5 frames, 0.6 gives 0.6 x 4 = 2.4, so frame
// 2. No frames at all gives -1, which callers must check before indexing.
int frameOf (float position, size_t frames) noexcept
{
    const auto n = (int) frames;
    return n <= 0 ? -1 : juce::jlimit (0, n - 1, juce::roundToInt (juce::jlimit (0.0f, 1.0f, position) * (float) (n - 1)));
}

const juce::Rectangle<float> amountReading { 400.0f, 280.0f, 104.0f, 24.0f };
const juce::Rectangle<float> lampArea { 815.0f, 23.0f, 22.0f, 22.0f };
} // namespace

// Covers the plugged-in and the ghost pictures together, so one area serves whichever of them
// appears or goes.
juce::Rectangle<float> FunView::plugArea() const
{
    return joined (joined (areaOf (art->plugShadow), areaOf (art->plugCord)), joined (areaOf (art->plugHead), areaOf (art->plugGhost)));
}

// Follows the cap, so the caller needs it for the old and the new amount (0 to 100, clamped here).
juce::Rectangle<float> FunView::faderArea (float shownAmount) const
{
    const auto a = juce::jlimit (0.0f, 1.0f, shownAmount / 100.0f);
    const auto capY = faderCapY (100.0f * a);
    const auto& frames = art->fader;
    auto area = areaOf (art->faderShadow, { 0.0f, capY });
    // The -1 of an empty frame list must stop here, before it indexes the frames or the offset
    // table.
    if (const auto f = frameOf (a, frames.size()); f >= 0)
        area = joined (area, areaOf (frames[(size_t) f], { 0.0f, capY - txhw::spr::faderY[f] }));
    return area;
}

juce::Rectangle<float> FunView::knobArea (size_t index) const
{
    const auto& k = knobs[index];
    const auto c = k.centre;
    // A big knob's patch covers the knob and its reading; a small knob reads to its left.
    if (k.big)
        return { c.x - 72.0f, c.y - 72.0f, 244.0f, 144.0f };
    // With the centre at (200, 100) the square spans x 154 to 246 and the reading 70 to 150, so
    // the union is x 70 to 246, y 54 to 146.
    return juce::Rectangle<float> (c.x - 46.0f, c.y - 46.0f, 92.0f, 92.0f).getUnion ({ c.x - 130.0f, c.y, 80.0f, 22.0f });
}

txpanel::PaintedLook FunView::currentLook() const
{
    txpanel::PaintedLook look;
    look.valid = true;
    look.amount = juce::jlimit (0.0f, 100.0f, amountShown);
    look.amountText = valueText (ParamIds::amount);

    for (size_t i = 0; i < knobs.size() && i < (size_t) look.knobCount; ++i)
    {
        const auto frames = i < std::size (art->grooves) ? art->grooves[i].size() : 0;
        look.knobFrame[i] = frameOf (knobs[i].value, frames);
        look.knobText[i] = valueText (knobs[i].paramId);
    }
    look.awake = leftActive < 0.0f ? -1.0f : std::min (1.0f, leftActive);

    look.modePos = modeShown;
    look.phasePos = phaseShown;
    look.modeOn = value (ParamIds::mode) > 0.5f;
    look.phaseOn = value (ParamIds::phase) > 0.5f;

    look.cable = plugIn > 0.001f;
    look.ghost = ! look.cable && hover == -6;
    look.pillHovered = hover == -4;

    for (int i = 0; i < look.segments; ++i)
    {
        const auto b = juce::jlimit (0.0f, 1.0f, meter - (float) i) * (0.82f + 0.18f * (float) i / 22.0f);
        look.segment[i] = b < 0.03f ? 0.0f : b; // as the meter draws it: a dark segment not at all
        look.ledColour[i] = ledColour[i].getARGB();
    }
    look.tint = tint;
    look.lamp = value (ParamIds::safety) > 0.5f;
    look.lampColour = softClipColour.getARGB();
    return look;
}

void FunView::repaintChanged()
{
    const auto look = currentLook();
    const auto& was = painted;
    if (! was.valid)
    {
        painted = look;
        markChanged();
        return;
    }

    auto& dirty = dirtyAreas;
    dirty.clear(); // keeps its storage: a frame allocates nothing
    if (look.amount != was.amount)
        dirty.add (joined (faderArea (look.amount), faderArea (was.amount)));
    if (look.amountText != was.amountText)
        dirty.add (amountReading);

    for (size_t i = 0; i < knobs.size() && i < (size_t) look.knobCount; ++i)
        if (look.knobFrame[i] != was.knobFrame[i] || look.knobText[i] != was.knobText[i] || (knobs[i].big && look.awake != was.awake))
            dirty.add (knobArea (i));

    if (look.modePos != was.modePos || look.modeOn != was.modeOn || look.awake != was.awake)
        dirty.add (modeBox.expanded (txpanel::ThumbShadow::margin));
    if (look.phasePos != was.phasePos || look.phaseOn != was.phaseOn)
        dirty.add (phaseBox.expanded (txpanel::ThumbShadow::margin));

    if (look.cable != was.cable || look.ghost != was.ghost)
        dirty.add (plugArea());
    if (look.pillHovered != was.pillHovered)
        dirty.add (updateArea());

    // The disc's colours show only in lit segments.
    bool meterChanged = false;
    for (int i = 0; i < look.segments && ! meterChanged; ++i)
        meterChanged = look.segment[i] != was.segment[i]
                    || (look.segment[i] > 0.0f && (look.ledColour[i] != was.ledColour[i] || look.tint != was.tint));
    if (meterChanged)
        dirty.add (meterArea.toFloat());
    if (look.lamp != was.lamp || (look.lamp && (look.lampColour != was.lampColour || look.tint != was.tint)))
        dirty.add (lampArea);

    painted = look;
    for (const auto& r : dirty)
        markChanged (r.expanded (1.0f).getSmallestIntegerContainer());
}
