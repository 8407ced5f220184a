// The disc's picture: preparing the still disc at the display scale, rendering each frame that
// changes it in slices on the panel's thread pool, and drawing it under the hub overlay.
#include "FunView.h"

#include "panel/DiscLens.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The hub picture covers the circle of radius 60 round the disc centre.
const juce::Rectangle<float> hubArea { 389.0f, 187.0f, 122.0f, 122.0f };

// An ellipse as a path, and two of them as a ring filled by the even-odd rule.
juce::Path ring (juce::Rectangle<float> outer, juce::Rectangle<float> inner)
{
    juce::Path p;
    p.addEllipse (outer);
    p.addEllipse (inner);
    p.setUsingNonZeroWinding (false);
    return p;
}
} // namespace

juce::Rectangle<int> FunView::discBounds() const
{
    // The picture is shown at half its pixel size, so one 400 pixels wide covers 200 logical
    // pixels. Its width serves for both sides, and without a valid picture the side is 0.
    const auto d = art->disc.isValid() ? (float) art->disc.getWidth() / 2.0f : 0.0f;
    return juce::Rectangle<float> (discCentre.x - d / 2.0f, discCentre.y - d / 2.0f, d, d).getSmallestIntegerContainer();
}

// Finds the square of device pixels the disc can be copied to one to one. An empty result makes
// composeDisc return false.
juce::Rectangle<int> FunView::discPixelArea() const
{
    const auto s = cacheScale;
    if (! staticDisc.isValid() || backgroundCache.isNull() || std::abs (preparedScale - s) > 1.0e-6f)
        return {};
    const auto area = discBounds().toFloat() * s;
    const auto whole = area.toNearestInt();
    // A disc edge between two device pixels would need resampling, so it is refused: at scale 1.5
    // an edge at 201 falls on 301.5. The size check keeps the row offsets in composeDisc right,
    // and the bounds check keeps its background read inside the cache.
    if (area != whole.toFloat() || staticDisc.getWidth() != whole.getWidth() || staticDisc.getHeight() != whole.getHeight()
        || ! backgroundCache.getBounds().contains (whole))
        return {};
    return whole;
}

void FunView::prepareCd (float scale)
{
    const auto& picture = art->disc;
    if (! picture.isValid())
        return;
    if (std::abs (preparedScale - scale) < 1.0e-6f && staticDisc.isValid())
        return;

    preparedScale = scale;
    const auto o = (int) std::nearbyint ((float) picture.getWidth() * scale * 0.5f); // halves to even
    staticDisc = (picture.getWidth() == o ? picture : picture.rescaled (o, o, juce::Graphics::highResamplingQuality))
                     .convertedToFormat (juce::Image::ARGB);

    discSource.resize ((size_t) o * (size_t) o);
    {
        const juce::Image::BitmapData pixels (staticDisc, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < o; ++y)
            for (int x = 0; x < o; ++x)
                discSource[(size_t) y * (size_t) o + (size_t) x] = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getNativeARGB();
    }
    discImage = juce::Image (juce::Image::ARGB, o, o, true);
    discPixels = discSource; // the optics write only the annulus: the rest stays the still picture

    const auto pictureScale = (float) o / ((float) picture.getWidth() / 2.0f);
    optics.prepare (discSource.data(), o, pictureScale, (float) o / pictureScale / 2.0f);
    discValid = false;
    compositeValid = false;
}

bool FunView::renderOptics (bool lens)
{
    const bool moving = spinSpeed > 0.0f || spinAngle != 0.0 || shownSpeed > 0.0f || lens || discAngle != 0.0;
    if (! moving)
    {
        // At rest and unbent: the still picture returns once, then the panel's policy decides.
        if (! discValid)
            return false;
        discValid = false;
        compositeValid = false;
        lastRender = now;
        markChanged (discBounds());
        return true;
    }

    prepareCd (displayScale);
    if (optics.rowQuads.empty())
        return false; // no disc picture: nothing to render or show

    const auto A = lens ? std::pow (juce::jlimit (0.0f, 1.0f, amountShown / 100.0f), 1.15f) : 0.0f;

    // A blur of a whole turn looks the same at every angle: once shown, nothing changes.
    const bool fast = std::min (spinSpeed * 0.05f, 1.0f) >= 1.0f && ! lens;
    if (fast && fastLast && discValid)
        return false;
    fastLast = fast;

    if (lens)
        fundisc::buildLensSource (discRings, radialBlur, lensSource);

    auto& o = optics;
    o.rotation = (float) (discAngle - std::floor (discAngle));
    if (o.rotation >= 1.0f)
        o.rotation = 0.0f;
    o.smear = juce::jlimit (0.0f, 1.0f, spinSpeed * 0.05f); // the angle the disc turns in 50 ms
    o.rotCos = std::cos (twoPi * o.rotation);
    o.rotSin = std::sin (twoPi * o.rotation);
    o.smearOn = o.smear * twoPi * o.scale * fundisc::Optics::outerRadius > 0.8f;
    o.smearDirty = false;
    if (o.smearOn)
    {
        const auto cells = (size_t) o.polarRows * (size_t) o.polarAngles;
        if (o.smearBuilt > 0.0f && std::abs (o.smear - o.smearBuilt) <= 0.004f * o.smearBuilt && o.smearPixels.size() == cells)
        {
            o.smear = o.smearBuilt; // within 0.4 %: the blur built before still serves
        }
        else
        {
            o.smearPixels.resize (cells);
            o.smearBuilt = o.smear;
            o.smearDirty = true;
        }
        o.intensity = fundisc::smoothstep ((o.smear - 0.004f) / 0.066f);
        const auto g = 1.0f + 0.25f * o.intensity;
        if (std::abs (g - o.gamma) >= 0.002f)
            o.buildSrgb (g);
    }

    o.lensOn = lens && A > 0.0f;
    if (o.lensOn)
    {
        fundisc::buildLensField (o.lens, lensSource,
                                 { A, juce::jlimit (0.0f, 1.0f, energySlow), modeShown, fieldPhase / twoPi, o.smearOn ? o.intensity : 0.0f });
        o.prepareLensSteps();
    }

    if (o.smearOn && o.smearDirty)
        sliceRunner.run (o.smearSlices, [&o] (int from, int to) { o.buildSmear (from, to); });
    sliceRunner.run (o.renderSlices, [&o, out = discPixels.data()] (int from, int to) { o.renderRows (out, from, to); });

    discImageCurrent = false; // copied into discImage only for a paint that draws it
    discValid = true;
    compositeValid = false;
    lastRender = now;
    markChanged (discBounds());
    return true;
}

// Pass composed as true only after composeDisc has returned true.
void FunView::paintDisc (juce::Graphics& g, bool composed)
{
    if (art->disc.isValid())
    {
        prepareCd (displayScale);
        if (composed)
        {
            // The composite already contains the background and the hub, so drawing the hub again
            // would blend its translucent parts twice.
            g.setOpacity (1.0f);
            g.drawImage (discComposite, discBounds().toFloat());
            return;
        }
        const auto& picture = discValid && discImage.isValid() ? discImage : staticDisc;
        g.setOpacity (1.0f);
        g.drawImage (picture, discBounds().toFloat());
    }
    if (hubOverlay.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (hubOverlay, hubOverlayArea);
    }
}

void FunView::makeHubOverlay (float scale)
{
    // Built at the hub's own bounds, widened to whole device pixels so it is drawn one to one.
    const auto x0 = std::floor (hubArea.getX() * scale), y0 = std::floor (hubArea.getY() * scale);
    const auto x1 = std::ceil (hubArea.getRight() * scale), y1 = std::ceil (hubArea.getBottom() * scale);
    // At scale 1.5 the left edge 583.5 widens to 583 and the right edge 766.5 to 767, giving 184
    // pixels. Dividing by the scale makes later drawing land on those same pixels.
    hubOverlayArea = { x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale };
    hubOverlay = juce::Image (juce::Image::ARGB, (int) (x1 - x0), (int) (y1 - y0), true);

    juce::Graphics g (hubOverlay);
    // Shifting before scaling lets the drawing below keep the panel's logical coordinates.
    g.addTransform (juce::AffineTransform::translation (-hubOverlayArea.getX(), -hubOverlayArea.getY()).scaled (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const juce::Rectangle<float> rim { 390.0f, 188.0f, 120.0f, 120.0f };
    const juce::Rectangle<float> cap { 422.0f, 220.0f, 56.0f, 56.0f };
    const juce::Rectangle<float> hole { 435.0f, 233.0f, 30.0f, 30.0f };
    const auto white = juce::Colours::white;
    auto black = [] (int alpha) { return juce::Colours::black.withAlpha ((juce::uint8) alpha); };

    g.setGradientFill (juce::ColourGradient (white, 438.0f, 232.0f, juce::Colour (0xffd9dbe1), 498.0f, 232.0f, true));
    g.fillPath (ring (rim, cap));

    g.setColour (black (0x0f));
    g.drawEllipse ({ 419.0f, 217.0f, 62.0f, 62.0f }, 1.0f);
    g.setColour (black (0x1f));
    // Inset by half the line's width, so the stroke ends on the rim's edge at 390 and 510.
    g.drawEllipse ({ 390.5f, 188.5f, 119.0f, 119.0f }, 1.0f);

    if (art->chassis.isValid())
    {
        // The saved state ends the clip with this block; otherwise the rings drawn later would be
        // cut to the cap.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path inside;
        inside.addEllipse (cap);
        g.reduceClipRegion (inside);
        g.setOpacity (1.0f);
        g.drawImage (art->chassis, { 0.0f, 0.0f, 900.0f, 500.0f });
    }

    g.setColour (white.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (ring (cap, hole));

    g.setColour (black (0x1f));
    g.drawEllipse (cap, 1.0f);
    g.drawEllipse (hole, 1.0f);

    juce::ColourGradient bevel (white, 390.0f, 188.0f, black (0x33), 510.0f, 308.0f, false);
    // The midpoint is the hub's centre, 450, 248: the bevel fades from white at the upper left
    // through nothing to dark at the lower right.
    bevel.addColour (0.5, white.withAlpha ((juce::uint8) 0));
    g.setGradientFill (bevel);
    g.drawEllipse ({ 391.5f, 189.5f, 117.0f, 117.0f }, 3.0f);

    juce::ColourGradient sheen (white.withAlpha ((juce::uint8) 0x4c), 268.0f, 66.0f, white.withAlpha ((juce::uint8) 0x08), 632.0f, 430.0f, false);
    sheen.addColour (0.45, white.withAlpha ((juce::uint8) 0));
    g.setGradientFill (sheen);
    // The hole is left out of the sheen, so the chassis shows there without it.
    g.fillPath (ring (rim, hole));
}
