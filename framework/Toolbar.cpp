/*
 * Draws a strip of controls and turns pointer input into session actions. The mouse handlers
 * record which part is hovered or pressed, and press() runs that part's action. timerCallback()
 * then copies the session's visible state into the shown... members, advances the hover, flash and
 * slotPos animations, and requests a repaint when something differs. paint() draws from those
 * copies, asking the session directly for whether undo and redo are available. Hit testing and
 * painting share the geometry of partBounds(), so a moved part has to be moved there.
 */
#include "Toolbar.h"

#include <cmath>

namespace ka
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr double tipDelay = 0.7; // seconds the pointer rests on a part before its tooltip shows

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
const juce::String editedSuffix = juce::String::fromUTF8 (" \xe2\x80\x94 ") + "Edited";

// Polylines on the icons' 16 x 16 grid, with arcs as series of points 0.05 radians apart.
class IconPath
{
public:
    // The first point after construction, newStroke() or close() starts a sub-path; later points
    // extend it with lines.
    IconPath& to (float x, float y)
    {
        if (started)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);
        started = true;
        return *this;
    }

    // Points (cx + r sin a, cy - r cos a) from a0 towards a1, a1 itself excluded.
    IconPath& arc (float cx, float cy, float r, float a0, float a1)
    {
        // Either sense of rotation works. With a0 equal to a1 the loop ends at k = 0 and adds no
        // point.
        const float direction = a1 > a0 ? 1.0f : -1.0f;
        for (int k = 0;; ++k)
        {
            // The angle is worked out from k instead of summed step by step, so rounding errors do
            // not build up along the arc.
            const float a = a0 + direction * 0.05f * (float) k;
            // The end is left out because 0.05 steps rarely land on it, so callers add the exact
            // end point themselves. From 0 to pi this gives 63 points, the last at 3.10 radians.
            if (direction > 0.0f ? a >= a1 : a <= a1)
                break;
            to (cx + r * std::sin (a), cy - r * std::cos (a));
        }
        return *this;
    }

    // Adds nothing to the path; it only makes the next to() begin a separate sub-path.
    IconPath& newStroke()
    {
        started = false;
        return *this;
    }

    IconPath& close()
    {
        path.closeSubPath();
        started = false;
        return *this;
    }

    // Open to the icon functions, which add rounded rectangles to it directly; those are sub-paths
    // of their own and leave `started` as it was.
    juce::Path path;

private:
    bool started = false;
};

juce::Path undoIcon()
{
    IconPath p;
    p.to (5.2f, 3.2f).to (2.4f, 6.0f).to (5.2f, 8.8f).newStroke();
    // The arc runs clockwise from the top of a circle around (9.6, 9.6); the point (9.6, 13.2)
    // after it is its exact end, 9.6 + 3.6 down.
    p.to (2.8f, 6.0f).to (9.6f, 6.0f).arc (9.6f, 9.6f, 3.6f, 0.0f, pi).to (9.6f, 13.2f).to (7.0f, 13.2f);
    return p.path;
}

juce::Path previousIcon()
{
    // Also serves as the next icon, which paint() gets by mirroring it.
    IconPath p;
    p.to (10.2f, 3.0f).to (5.2f, 8.0f).to (10.2f, 13.0f);
    return p.path;
}

juce::Path chevronDownIcon()
{
    IconPath p;
    p.to (3.0f, 6.0f).to (8.0f, 11.0f).to (13.0f, 6.0f);
    return p.path;
}

juce::Path copyIcon()
{
    IconPath p;
    p.path.addRoundedRectangle (5.2f, 5.2f, 8.6f, 8.6f, 1.8f);
    // The sheet behind is an open outline that stops short of the front sheet. Its corner arcs run
    // anticlockwise, so their angles fall: pi / 2 is the right of the circle, 0 the top, -pi / 2
    // the left.
    p.to (10.8f, 3.6f).to (10.8f, 3.4f).arc (9.6f, 3.4f, 1.2f, pi / 2, 0.0f);
    p.to (9.6f, 2.2f).to (3.4f, 2.2f).arc (3.4f, 3.4f, 1.2f, 0.0f, -pi / 2);
    p.to (2.2f, 3.4f).to (2.2f, 9.6f).arc (3.4f, 9.6f, 1.2f, -pi / 2, -pi);
    p.to (3.4f, 10.8f).to (3.6f, 10.8f);
    return p.path;
}

juce::Path saveIcon()
{
    IconPath p;
    p.to (3.4f, 2.2f).to (10.6f, 2.2f).to (13.8f, 5.4f).to (13.8f, 12.6f).arc (12.6f, 12.6f, 1.2f, pi / 2, pi);
    p.to (12.6f, 13.8f).to (3.4f, 13.8f).arc (3.4f, 12.6f, 1.2f, pi, 3 * pi / 2);
    p.to (2.2f, 12.6f).to (2.2f, 3.4f).arc (3.4f, 3.4f, 1.2f, 3 * pi / 2, 2 * pi);
    p.close();
    // No newStroke() is needed before this line, as close() has already ended the outline.
    p.to (5.0f, 2.4f).to (5.0f, 5.4f).to (10.0f, 5.4f).to (10.0f, 2.4f).newStroke();
    p.path.addRoundedRectangle (4.8f, 8.6f, 6.4f, 5.0f, 0.6f);
    return p.path;
}

// Exponential approach of a target with time constant tau, snapping when within 0.002.
float approach (float value, float target, double dt, double tau)
{
    // The step depends on elapsed time, not on the number of ticks: with tau 0.04 and dt 1/60 a
    // value goes from 0 to about 0.34 towards 1, and two half steps end at the same place. The
    // snap lets timerCallback() compare with the target exactly; without it the fast timer rate
    // would go on long after the motion can be seen.
    auto next = target + (value - target) * (float) std::exp (-dt / tau);
    if (std::abs (next - target) < 0.002f)
        next = target;
    return next;
}

// Icon box of a part: 14 x 14 for the 26-wide buttons, 11 x 11 for the 24-wide chevrons.
juce::Rectangle<float> iconBox (juce::Rectangle<float> part)
{
    // The offsets centre the icon in a part 22 high at y = 4: (24 - 11) / 2 = 6.5 across and 4 +
    // (22 - 11) / 2 = 9.5 down. The y values are fixed, so the box suits only parts in that row.
    if (part.getWidth() < 25.0f)
        return { part.getX() + 6.5f, 9.5f, 11.0f, 11.0f };
    return { part.getX() + 6.0f, 8.0f, 14.0f, 14.0f };
}
} // namespace

juce::Font makeFont (const juce::ReferenceCountedObjectPtr<juce::Typeface>& typeface, float size)
{
    // The 14 is a placeholder, since the next line sets the height in both cases.
    const auto base = typeface != nullptr ? juce::Font (typeface) : juce::Font (14.0f, juce::Font::plain);
    return base.withPointHeight (size);
}

void strokeIcon (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box, float strokeWidth, bool mirror)
{
    // Mirroring comes first, while the path is still in grid units: x becomes 16 - x, so 5.2 goes
    // to 10.8 and the icon stays within its box.
    auto transform = mirror ? juce::AffineTransform::scale (-1.0f, 1.0f).translated (16.0f, 0.0f) : juce::AffineTransform();
    transform = transform.scaled (box.getWidth() / 16.0f, box.getHeight() / 16.0f).translated (box.getX(), box.getY());

    auto p = path;
    p.applyTransform (transform);
    // The path is already scaled when it is stroked, so the width has to be scaled by hand: 1.5
    // grid units in a 14-wide box make 1.3125.
    g.strokePath (p, juce::PathStrokeType (strokeWidth * box.getWidth() / 16.0f, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

//==================================================================================================
Toolbar::Toolbar (Session& s, Hooks h)
    : session (s), hooks (std::move (h))
{
    // Holds because paint() starts by filling the whole area with an opaque colour; a translucent
    // background would need this removed.
    setOpaque (true);

    // Reads the member, not the parameter `h`, which has been moved from by now.
    tip = std::make_unique<Tip> (hooks.font);
    tip->setInterceptsMouseClicks (false, false);
    tip->setAlwaysOnTop (true);

    {
        const juce::ScopedLock sl (session.lock); // a host thread may be restoring the slots
        // Starts the thumb at its resting place, so opening the window with slot B active shows no
        // slide.
        slotPos = session.active == 1 ? 1.0f : 0.0f;
    }
    // The first tick fills the shown state before anything is painted and, as no timer is running
    // yet, starts it.
    timerCallback();
}

Toolbar::~Toolbar()
{
    // The tip and the card are children of the toolbar's parent but owned here, so both are taken
    // out of the parent before they are deleted.
    if (auto* parent = tip->getParentComponent())
        parent->removeChildComponent (tip.get());
    if (dialog != nullptr)
        if (auto* parent = dialog->getParentComponent())
            parent->removeChildComponent (dialog.get());
    dialog.reset();
}

float Toolbar::logoWidth() const
{
    // Also keeps the division below away from a null image. A 200 x 50 logo gives a width of 60.
    if (! hooks.logo.isValid())
        return 40.0f;
    return (float) hooks.logo.getWidth() * 15.0f / (float) hooks.logo.getHeight();
}

juce::Rectangle<float> Toolbar::partBounds (int part) const
{
    const auto w = (float) getWidth();
    // Undo and redo follow the logo, the preset selector is centred on the width, and the rest is
    // measured from the right edge. With the 40-wide empty logo slot, undo starts at 70.5.
    const auto x1 = logoWidth() + 30.5f;
    switch (part)
    {
        case undoPart:      return { x1, 4.0f, 26.0f, 22.0f };
        case redoPart:      return { x1 + 28.0f, 4.0f, 26.0f, 22.0f };
        case previousPart:  return { w / 2 - 150.0f, 4.0f, 24.0f, 22.0f };
        case presetBoxPart: return { w / 2 - 126.0f, 4.0f, 252.0f, 22.0f };
        case nextPart:      return { w / 2 + 126.0f, 4.0f, 24.0f, 22.0f };
        case slotAPart:     return { w - 154.5f, 6.0f, 24.0f, 18.0f };
        case slotBPart:     return { w - 130.5f, 6.0f, 24.0f, 18.0f };
        case copyPart:      return { w - 100.5f, 4.0f, 26.0f, 22.0f };
        case savePart:      return { w - 62.0f, 4.0f, 26.0f, 22.0f };
        case morePart:      return { w - 34.0f, 4.0f, 26.0f, 22.0f };
        default:            return {};
    }
}

int Toolbar::partAt (juce::Point<float> p) const
{
    for (int part = 1; part < numParts; ++part)
    {
        auto r = partBounds (part);
        // The slots grow by 2 above and below to fill the height of the trough they are drawn in;
        // other parts grow by half a unit at each side, leaving a gap of 1 between undo and redo.
        if (part == slotAPart || part == slotBPart)
            r = r.withTop (r.getY() - 2.0f).withBottom (r.getBottom() + 2.0f);
        else
            r = r.withLeft (r.getX() - 0.5f).withRight (r.getRight() + 0.5f);

        // Right and bottom edges are excluded, so the edge shared by A and B belongs to B. Where
        // widened parts overlap, as the previous button and the preset box do by 1 unit, the lower
        // part number wins.
        if (p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom())
            return part;
    }
    return none;
}

juce::String Toolbar::fitName (const juce::String& name, const juce::Font& font, float suffixWidth)
{
    // The box is 252 wide. Name and suffix get 223 and paint() adds 13 for the gap and chevron,
    // which leaves 8 at each side.
    return fitName (name, 223.0f - suffixWidth, [&font] (const juce::String& text) { return font.getStringWidthFloat (text); });
}

juce::String Toolbar::fitName (const juce::String& name, float room, const std::function<float (const juce::String&)>& width)
{
    if (width (name) <= room)
        return name;

    // The longest start of the name that fits with the ellipsis after it (none when even the
    // ellipsis alone is too wide). A longer start is never narrower, so the lengths that fit
    // are those below a limit, found by halving: a few measurements, not one per character.
    int fits = 0, tooWide = name.length() + 1;
    // `fits` is 0 or a length that was measured to fit; `tooWide` is past the end or a length that
    // did not. For 8 characters of which 5 fit, the lengths tried are 4, 6 and 5.
    while (tooWide - fits > 1)
    {
        const auto length = fits + (tooWide - fits) / 2;
        if (width (name.substring (0, length) + ellipsis) <= room)
            fits = length;
        else
            tooWide = length;
    }
    // Trimming comes after the search and can only narrow the text. With `fits` at 0 the ellipsis
    // is returned alone, even if it is wider than the room.
    return name.substring (0, fits).trimEnd() + ellipsis;
}

//==================================================================================================
void Toolbar::press (int part)
{
    switch (part)
    {
        case undoPart:     session.undo(); break;
        case redoPart:     session.redo(); break;
        case previousPart:
        case nextPart:
            // step() hands back a text when there is something to report; an empty one means no
            // card is opened.
            if (const auto skipped = session.step (part == nextPart ? 1 : -1); skipped.isNotEmpty())
                showMessage ("Preset skipped", skipped);
            break;
        case slotAPart:    session.selectSlot (0); break;
        case slotBPart:    session.selectSlot (1); break;
        case copyPart:     session.copyToOther(); break;
        case presetBoxPart: showPresetMenu(); break;
        case savePart:     showSaveMenu(); break;
        case morePart:     showMoreMenu(); break;
        default:           break;
    }
    // Runs a tick now instead of waiting up to 33 ms for the next. The animations go by the clock,
    // so an extra tick does not speed them up.
    timerCallback();
}

void Toolbar::openDialog (Dialog::Spec spec)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // The tip is kept on top of its siblings, so it is put away before the card goes into the same
    // parent.
    hideTip();

    auto card = std::make_unique<Dialog> (std::move (spec), hooks.font);
    dialog = std::move (card); // a previous card is deleted and so leaves the window

    parent->addAndMakeVisible (dialog.get());
    dialog->setBounds (0, 0, parent->getWidth(), parent->getHeight());
    // The argument asks for keyboard focus as well.
    dialog->toFront (true);
}

void Toolbar::showMessage (const juce::String& title, const juce::String& message)
{
    Dialog::Spec spec;
    spec.title = title;
    spec.message = message;
    spec.confirmLabel = "OK";
    spec.cancelLabel = {};
    openDialog (std::move (spec));
}

void Toolbar::hideTip()
{
    tip->setVisible (false);
    // Reset together with the visibility: timerCallback() shows a tooltip only while this is 0.
    tipPart = 0;
}

void Toolbar::parentHierarchyChanged()
{
    // The tip lives in the toolbar's parent; a toolbar moved elsewhere takes it along when shown.
    if (auto* parent = tip->getParentComponent(); parent != nullptr && parent != getParentComponent())
    {
        parent->removeChildComponent (tip.get());
        hideTip();
    }
}

//==================================================================================================
void Toolbar::timerCallback()
{
    const auto t = now();
    // The first tick has no predecessor and counts as 1/30 s. After a stall of 2 s the animations
    // advance by 0.1 s, and a clock that went back counts as no time.
    const auto dt = lastTick > 0.0 ? juce::jlimit (0.0, 0.1, t - lastTick) : 1.0 / 30.0;
    lastTick = t;

    // Each call takes the session's lock itself, so a host thread restoring the slots is never
    // read half-way.
    auto name = session.presetState().ref.name;
    if (name.isEmpty())
        name = "Untitled";
    // The lock is released between these calls, so a restore may fall between two of them and mix
    // old and new values for one tick; the next tick reads them all again.
    const auto edited = session.isEdited();
    const auto canUndo = session.canUndo();
    const auto canRedo = session.canRedo();
    int active = 0;
    {
        const juce::ScopedLock sl (session.lock);
        active = session.active;
    }
    const int rev = session.revision.load();

    // The revision counts too, so a session change is painted even when the name and flags come
    // out the same.
    const bool changed = name != shownName || edited != shownEdited || canUndo != shownCanUndo
                         || canRedo != shownCanRedo || active != shownActive || rev != shownRevision;
    shownName = name;
    shownEdited = edited;
    shownCanUndo = canUndo;
    shownCanRedo = canRedo;
    shownActive = active;
    shownRevision = rev;

    bool animating = false, moved = false;
    for (int i = 0; i < numParts; ++i)
    {
        float hoverTarget = 0.0f, flashTarget = 0.0f;
        // A hovered part lights up when nothing is pressed, gets both effects when it is the
        // pressed one, and gets neither while another part is held. A pressed part the pointer has
        // left keeps its flash only while a menu is open.
        if (i == hoveredPart)
        {
            flashTarget = pressedPart == hoveredPart ? 1.0f : 0.0f;
            hoverTarget = pressedPart == 0 ? 1.0f : flashTarget;
        }
        else
        {
            flashTarget = i == pressedPart && menuOpen ? 1.0f : 0.0f;
        }

        auto& h = hover[(size_t) i];
        auto& f = flash[(size_t) i];
        const auto oldHover = h, oldFlash = f;

        // Hover comes in faster than it fades. The flash below jumps to full at once and only its
        // fading is gradual.
        h = approach (h, hoverTarget, dt, hoverTarget > h ? 0.04 : 0.09);
        f = flashTarget > f ? flashTarget : approach (f, flashTarget, dt, 0.06);

        animating = animating || h != hoverTarget || f != flashTarget;
        // Compared with the old values, not the targets, so the tick on which a value snaps to its
        // target is still painted.
        moved = moved || h != oldHover || f != oldFlash;
    }

    const auto oldSlot = slotPos;
    const auto slotTarget = active == 1 ? 1.0f : 0.0f;
    slotPos = approach (slotPos, slotTarget, dt, 0.045);

    // 60 ticks a second while something moves; 30 are enough to poll the session.
    const int rate = animating || slotPos != slotTarget ? 60 : 30;

    if (changed || moved || slotPos != oldSlot)
        repaint();

    const bool cardShowing = dialog != nullptr && dialog->isVisible();
    // A parent is required because the tooltip is shown inside it.
    if (hoveredPart != 0 && pressedPart == 0 && ! menuOpen && ! cardShowing && tipPart == 0 && t - hoverSince > tipDelay
        && getParentComponent() != nullptr)
        showTip (hoveredPart);

    // Restarting the timer on every tick would reset its countdown for nothing. Whole-number
    // division gives 16 or 33 ms, the same intervals startTimerHz() sets.
    if (getTimerInterval() != 1000 / rate)
        startTimerHz (rate);
}

//==================================================================================================
void Toolbar::hoverAt (juce::Point<float> p)
{
    const auto part = partAt (p);
    // Moves within one part leave hoverSince alone, so small movements do not put off the tooltip.
    if (part == hoveredPart)
        return;

    hoveredPart = part;
    hoverSince = now();
    if (tip->isVisible() || tipPart != 0)
    {
        hideTip();
        // Going straight from a part with a tooltip to another skips the wait: with hoverSince set
        // back by 0.7 s, the next tick finds the delay over. Passing over a gap hides the tooltip
        // with no such credit, and the next part waits in full.
        if (part != 0)
            hoverSince -= tipDelay;
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// While a menu is open it has the mouse, so the toolbar sees no moves; when it closes, the hover
// is taken from where the pointer is now (on the toolbar, not under another window), and a part
// under it shows its tooltip after the usual rest.
void Toolbar::hoverWherePointerIs()
{
    const auto p = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    hoveredPart = isShowing() && reallyContains (p, true) ? partAt (p) : 0;
    // Also replaces the far-off time mouseDown() left here, without which no tooltip would show.
    hoverSince = now();
}

void Toolbar::mouseMove (const juce::MouseEvent& e) { hoverAt (e.position); }
void Toolbar::mouseEnter (const juce::MouseEvent& e) { hoverAt (e.position); }

void Toolbar::mouseExit (const juce::MouseEvent&)
{
    // pressedPart is left alone, so a part whose menu is open stays lit when the pointer goes to
    // the menu.
    hoveredPart = 0;
    hideTip();
}

void Toolbar::mouseDown (const juce::MouseEvent& e)
{
    hideTip();
    // A time far in the future, in seconds, so the elapsed rest is negative and no tooltip appears
    // until the pointer enters another part or a menu closes.
    hoverSince = 1.0e12;
    hoveredPart = partAt (e.position);
    if (hoveredPart == 0)
        return;

    // An unavailable undo or redo stays hovered but is not recorded as pressed, so mouseUp() finds
    // nothing held and does not act.
    if ((hoveredPart == undoPart && ! session.canUndo()) || (hoveredPart == redoPart && ! session.canRedo()))
        return;

    pressedPart = hoveredPart;
    flash[(size_t) hoveredPart] = 1.0f;
    repaint();

    const auto part = hoveredPart;
    // Menus and slots act on the press; undo, redo, the arrows and copy wait for mouseUp(). A part
    // belongs in one of the two lists, or it would act twice or not at all.
    if (part == presetBoxPart || part == slotAPart || part == slotBPart || part == savePart || part == morePart)
        press (part);
}

void Toolbar::mouseDrag (const juce::MouseEvent& e)
{
    // Only the hover follows the drag. The held part loses its highlight when the pointer leaves
    // it and regains it on return.
    hoveredPart = partAt (e.position);
}

void Toolbar::mouseUp (const juce::MouseEvent& e)
{
    const auto part = partAt (e.position);
    const auto held = pressedPart;
    // The release that follows a menu-opening press must not clear the part, which stays lit for
    // as long as the menu is open.
    if (! menuOpen)
        pressedPart = 0;

    // Releasing elsewhere cancels the action.
    if (held != 0 && held == part
        && (part == undoPart || part == redoPart || part == previousPart || part == nextPart || part == copyPart))
        press (part);

    hoveredPart = part;
}

//==================================================================================================
void Toolbar::drawHighlight (juce::Graphics& g, int part) const
{
    // Hover and flash add up: both at full give 0.11, an alpha of 28 out of 255; hover alone gives
    // 15.
    const auto a = 0.06f * hover[(size_t) part] + 0.05f * flash[(size_t) part];
    if (a <= 0.001f || (part == undoPart && ! session.canUndo()) || (part == redoPart && ! session.canRedo()))
        return;

    const auto alpha = a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (partBounds (part), 6.0f);
}

void Toolbar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto logoW = logoWidth();

    g.fillAll (juce::Colour (0xffececef));
    g.setColour (juce::Colour (0x29000000));
    g.fillRect (juce::Rectangle<float> (0.0f, 29.5f, w, 0.5f));

    if (hooks.logo.isValid())
    {
        const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // The cache scale starts at 0 and `scale` is at least 1, so the first paint fills the
        // cache; after that it is redone only when the display scale changes.
        if (! juce::approximatelyEqual (logoCacheScale, scale))
        {
            const auto targetW = juce::jmax (1, juce::roundToInt (logoW * scale));
            const auto targetH = juce::jmax (1, juce::roundToInt (15.0f * scale));
            auto image = hooks.logo;
            // Halving first keeps detail that one large reduction could lose. For a target of 120,
            // a 1000-wide logo goes 500, 250, 125 and is then resized to 120.
            while (image.getWidth() > 2 * targetW)
                image = image.rescaled (juce::jmax (1, image.getWidth() / 2), juce::jmax (1, image.getHeight() / 2),
                                        juce::Graphics::highResamplingQuality);
            logoCache = image.rescaled (targetW, targetH, juce::Graphics::highResamplingQuality);
            logoCacheScale = scale;
        }
        g.setOpacity (0.88f);
        g.drawImage (logoCache, juce::Rectangle<float> (12.0f, 7.5f, logoW, 15.0f));
        g.setOpacity (1.0f);
    }

    g.setColour (juce::Colour (0x29000000));
    g.fillRect (juce::Rectangle<float> (logoW + 21.0f, 8.0f, 0.5f, 14.0f));
    g.fillRect (juce::Rectangle<float> (w - 68.5f, 8.0f, 0.5f, 14.0f));

    const auto undoPath = undoIcon();
    const auto previousPath = previousIcon();
    const auto chevronPath = chevronDownIcon();
    const auto copyPath = copyIcon();
    const auto savePath = saveIcon();

    drawHighlight (g, undoPart);
    // drawHighlight() may have changed the current colour, so each icon sets its own after it.
    g.setColour (juce::Colour (session.canUndo() ? iconColour : iconOff));
    strokeIcon (g, undoPath, iconBox (partBounds (undoPart)), 1.5f, false);

    drawHighlight (g, redoPart);
    g.setColour (juce::Colour (session.canRedo() ? iconColour : iconOff));
    strokeIcon (g, undoPath, iconBox (partBounds (redoPart)), 1.5f, true);

    g.setColour (juce::Colour (0x0e000000));
    g.fillRoundedRectangle (juce::Rectangle<float> (w / 2 - 150.0f, 4.0f, 300.0f, 22.0f), 6.0f);

    drawHighlight (g, previousPart);
    g.setColour (juce::Colour (iconColour));
    strokeIcon (g, previousPath, iconBox (partBounds (previousPart)), 1.7f, false);
    drawHighlight (g, nextPart);
    g.setColour (juce::Colour (iconColour));
    strokeIcon (g, previousPath, iconBox (partBounds (nextPart)), 1.7f, true);

    {
        // The preset box has a fainter highlight than the buttons, 0.09 at most, and a smaller
        // corner radius, so it does not go through drawHighlight().
        const auto a = 0.05f * hover[(size_t) presetBoxPart] + 0.04f * flash[(size_t) presetBoxPart];
        if (a > 0.001f)
        {
            g.setColour (juce::Colours::black.withAlpha (juce::jmin (1.0f, a)));
            g.fillRoundedRectangle (partBounds (presetBoxPart), 5.0f);
        }
    }

    {
        const auto font = makeFont (hooks.font, 12.5f);
        g.setFont (font);
        const auto suffix = shownEdited ? editedSuffix : juce::String();
        // Measured before the name is fitted, because the suffix takes its width out of the name's
        // room.
        const auto suffixWidth = suffix.isEmpty() ? 0.0f : font.getStringWidthFloat (suffix);
        const auto name = fitName (shownName, font, suffixWidth);
        const auto nameWidth = font.getStringWidthFloat (name);
        // Centres name, suffix and chevron as one group; the 13 is a gap of 5 plus the 8-wide
        // chevron. At 100 and 50 wide they start 81.5 left of the middle.
        const auto x0 = w / 2 - (nameWidth + suffixWidth + 13.0f) / 2;

        g.setColour (juce::Colour (0xff1d1d1f));
        g.drawText (name, juce::Rectangle<float> (x0, 4.0f, nameWidth + 1.0f, 22.0f), juce::Justification::centredLeft, false);
        if (shownEdited)
        {
            g.setColour (juce::Colour (0xff8e8e93));
            g.drawText (suffix, juce::Rectangle<float> (x0 + nameWidth, 4.0f, suffixWidth + 1.0f, 22.0f),
                        juce::Justification::centredLeft, false);
        }
        g.setColour (juce::Colour (softText));
        strokeIcon (g, chevronPath, { x0 + nameWidth + suffixWidth + 5.0f, 12.0f, 8.0f, 8.0f }, 1.9f, false);
    }

    {
        g.setColour (juce::Colour (0x12000000));
        g.fillRoundedRectangle (juce::Rectangle<float> (w - 156.5f, 4.0f, 52.0f, 22.0f), 6.0f);

        // slotPos moves the thumb from A at 0 to B at 1, the slots being 24 apart.
        const auto thumb = juce::Rectangle<float> (w - 154.5f + 24.0f * slotPos, 6.0f, 24.0f, 18.0f);
        juce::Path shape;
        shape.addRoundedRectangle (thumb, 4.5f);
        auto shadow = shape;
        shadow.applyTransform (juce::AffineTransform::translation (0.0f, 0.5f));
        // Drawn before the white thumb, which covers all of the shadow but its rim.
        juce::DropShadow (juce::Colour (0x38000000), 2, {}).drawForPath (g, shadow);
        g.setColour (juce::Colours::white);
        g.fillPath (shape);
        g.setColour (juce::Colour (0x0a000000));
        g.strokePath (shape, juce::PathStrokeType (0.5f));

        g.setFont (makeFont (hooks.font, 11.5f));
        const auto letter = [&] (const char* text, int part, float activeness)
        {
            const auto colour = juce::Colour (softText)
                                    .interpolatedWith (juce::Colour (iconColour), 0.6f * hover[(size_t) part])
                                    .interpolatedWith (juce::Colour (0xff1d1d1f), activeness);
            g.setColour (colour);
            g.drawText (text, partBounds (part), juce::Justification::centred, false);
        };
        // The two weights add up to 1, so the letters cross-fade in step with the sliding thumb.
        letter ("A", slotAPart, 1.0f - slotPos);
        letter ("B", slotBPart, slotPos);
    }

    drawHighlight (g, copyPart);
    g.setColour (juce::Colour (iconColour));
    strokeIcon (g, copyPath, iconBox (partBounds (copyPart)), 1.35f, false);

    drawHighlight (g, savePart);
    g.setColour (juce::Colour (iconColour));
    strokeIcon (g, savePath, iconBox (partBounds (savePart)), 1.35f, false);

    drawHighlight (g, morePart);
    g.setColour (juce::Colour (iconColour));
    constexpr float dot = 2.1875f;
    // w - 28 is the left of the part's 14-wide icon box, with the dots at its middle and 4.2 to
    // either side; y = 15 is the middle of the buttons' height.
    for (auto dx : { 2.8f, 7.0f, 11.2f })
        g.fillEllipse (w - 28.0f + dx - dot / 2, 15.0f - dot / 2, dot, dot);
}
} // namespace ka
