// The panel's static layer: chassis, plate, printed knob scales and fader labels drawn once at the
// display's pixel density, and the dormant-look patches of the three big knobs derived from it.
#include "FunView.h"

#include "editor/ui/Theme.h"
#include "panel/PanelText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The printed marks of one knob scale. Values are in the parameter's own units, not angles:
// scaleMarks() turns them into places through the parameter's range, so a skewed range spaces the
// marks unevenly without any change here.
struct ScaleDef
{
    struct Mark
    {
        float value;
        const char* label;
    };

    std::vector<Mark> major;
    std::vector<float> minor;
};

// The tables are built once and handed out by reference, so the result stays valid between calls.
// An id not named below falls through to the percent scale, so a parameter with another kind of
// range needs a branch of its own.
const ScaleDef& scaleFor (const char* paramId)
{
    static const ScaleDef drive { { { -12, "-12" }, { -6, "-6" }, { 0, "0" }, { 6, "6" }, { 12, "12" }, { 18, "18" }, { 24, "24" } },
                                  { -9, -3, 3, 9, 15, 21 } };
    static const ScaleDef pct { { { 0, "0" }, { 25, "25" }, { 50, "50" }, { 75, "75" }, { 100, "100" } },
                                { 12.5f, 37.5f, 62.5f, 87.5f } };
    static const ScaleDef split { { { 50, "50" }, { 65, "65" }, { 80, "80" }, { 100, "100" }, { 125, "125" }, { 160, "160" }, { 200, "200" } },
                                  { 55, 72, 90, 112, 142, 180 } };
    static const ScaleDef tone { { { 1500, "1.5k" }, { 2000, "2k" }, { 3000, "3k" }, { 5000, "5k" }, { 8000, "8k" }, { 12000, "12k" }, { 16000, "16k" } },
                                 { 2500, 4000, 6500, 10000 } };
    static const ScaleDef gain { { { -24, "-24" }, { -18, "-18" }, { -12, "-12" }, { -6, "-6" }, { 0, "0" }, { 6, "6" }, { 12, "12" } },
                                 { -21, -15, -9, -3, 3, 9 } };

    const juce::String id (paramId);
    if (id == "drive")
        return drive;
    if (id == "split")
        return split;
    if (id == "tone")
        return tone;
    if (id == "sub" || id == "output")
        return gain;
    return pct;
}

// One box filter of radius r along the rows, then one down the columns, edges clamped; running
// sums in double precision, so the cost does not depend on r.
void boxBlur (std::vector<float>& data, int w, int h, int r)
{
    if (w <= 0 || h <= 0 || r <= 0)
        return;

    // The row pass needs its own buffer: the running sum later subtracts input values that writing
    // in place would already have replaced. The column pass reads this buffer, so it can write
    // back into data.
    std::vector<float> rows (data.size());
    const double norm = 1.0 / (2 * r + 1);

    for (int y = 0; y < h; ++y)
    {
        const float* in = data.data() + (size_t) y * (size_t) w;
        float* out = rows.data() + (size_t) y * (size_t) w;
        double sum = 0.0;
        // The window around x = 0, with the edge value standing in for places outside the row. For
        // the row 3, 6, 9 and r = 1 the sum starts at 3 + 3 + 6 = 12, then slides to 18 and 24,
        // giving 4, 6, 8.
        for (int k = -r; k <= r; ++k)
            sum += in[juce::jlimit (0, w - 1, k)];
        for (int x = 0; x < w; ++x)
        {
            out[x] = (float) (sum * norm);
            sum += in[std::min (x + r + 1, w - 1)];
            sum -= in[std::max (x - r, 0)];
        }
    }

    for (int x = 0; x < w; ++x)
    {
        auto at = [&] (int y) { return rows[(size_t) y * (size_t) w + (size_t) x]; };
        double sum = 0.0;
        for (int k = -r; k <= r; ++k)
            sum += at (juce::jlimit (0, h - 1, k));
        for (int y = 0; y < h; ++y)
        {
            data[(size_t) y * (size_t) w + (size_t) x] = (float) (sum * norm);
            sum += at (std::min (y + r + 1, h - 1));
            sum -= at (std::max (y - r, 0));
        }
    }
}

// Eases 0..1 with a flat slope at both ends; input outside that range is clamped, so callers may
// pass a raw distance ratio.
float smoothstep (float t) noexcept
{
    t = juce::jlimit (0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

const juce::Colour printedGrey { 0xff62676f };
} // namespace

// Keeps a brightness difference of up to 5 levels and quarters what exceeds it, with the sign
// kept: 25 becomes 5 + 20 * 0.25 = 10, and -25 becomes -10. The two pieces meet at 5, so no step
// shows in the result.
float FunView::compressedContrast (float d) noexcept
{
    const auto m = std::abs (d);
    return m <= 5.0f ? d : std::copysign (5.0f + (m - 5.0f) * 0.25f, d);
}

namespace
{
// The ink of a line's glyphs laid out with its baseline at (0, 0).
juce::Rectangle<float> inkOf (const juce::String& s, const juce::Font& font)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, s, 0.0f, 0.0f);
    juce::Path outline;
    line.createPath (outline);
    return outline.getBounds();
}

// The distance from a line segment to a rectangle (0 where they meet), from points along the line.
float distance (const juce::Line<float>& line, const juce::Rectangle<float>& box)
{
    // Seventeen evenly spaced points stand for the line, so the result can be slightly larger than
    // the true distance but never smaller; on ticks a few units long the gap between points is a
    // fraction of a unit.
    auto nearest = std::numeric_limits<float>::max();
    for (int i = 0; i <= 16; ++i)
    {
        const auto p = line.getPointAlongLineProportionally ((float) i / 16.0f);
        const auto dx = std::max ({ box.getX() - p.x, 0.0f, p.x - box.getRight() });
        const auto dy = std::max ({ box.getY() - p.y, 0.0f, p.y - box.getBottom() });
        nearest = std::min (nearest, std::hypot (dx, dy));
    }
    return nearest;
}
} // namespace

std::vector<FunView::ScaleMark> FunView::scaleMarks() const
{
    std::vector<ScaleMark> marks;
    for (const auto& knob : knobs)
    {
        auto* prm = param (knob.paramId);
        if (prm == nullptr)
            continue;

        const auto& def = scaleFor (knob.paramId);
        const auto c = knob.centre;
        // The small knobs' ticks, line widths and numbers are all 0.82 of the big ones'; only the
        // radius where the ticks begin is given separately.
        const auto k = knob.big ? 1.0f : 0.82f;
        const auto R = knob.big ? 43.8f : 28.4f;
        auto direction = [prm] (float v) {
            // A sweep of 270 degrees from 135 degrees. With y pointing down, 0 lies at the lower
            // left, 0.5 straight up (135 + 135 = 270 degrees) and 1 at the lower right.
            const auto th = prm->convertTo0to1 (v) * 4.712389f + 2.3561945f;
            return juce::Point<float> { std::cos (th), std::sin (th) };
        };

        for (auto v : def.minor)
        {
            const auto u = direction (v);
            // The empty label marks a tick without a number; paintScaleMarks() skips the text for
            // it.
            marks.push_back ({ { c + u * R, c + u * (R + 2.2f * k) }, 0.75f * k, juce::Colour (0x8c62676f), {}, {}, 0.0f, {} });
        }

        for (const auto& mark : def.major)
        {
            const auto u = direction (mark.value);
            const juce::Line<float> tick { c + u * R, c + u * (R + 3.8f * k) };
            const auto size = 7.2f * k;
            const auto font = txui::uiFont (size * 1.21f);
            const auto half = txpanel::textWidth (mark.label, font) / 2.0f;
            const auto ink = inkOf (mark.label, font).translated (-half, 0.363f * size); // about the number's centre

            // Out along the tick from where the number's box would touch its end, until the ink is a
            // space away from the tick's edge and its smoothed fringe (a pixel at the smallest
            // density), so the tick never reads as a minus sign before the number.
            const auto clearance = font.getStringWidthFloat (" ") + 0.525f * k + 1.0f;
            // The starting distance adds the half extents of the number's box as seen along the
            // tick, so a wide number beside the knob starts farther out than one above it. The
            // loop then moves outwards in steps of 0.05, overshooting the wanted clearance by less
            // than one step.
            auto r = R + 5.5f * k + std::abs (u.x) * half + std::abs (u.y) * 0.36f * size;
            while (distance (tick, ink + (c + u * r)) < clearance)
                r += 0.05f;

            const auto centre = c + u * r;
            // The anchor is a baseline, 0.363 of the size below the number's centre. The ink was
            // shifted by the same amount above, so the stored ink box matches the drawn number
            // only while both use that factor.
            marks.push_back ({ tick, 1.05f * k, printedGrey, mark.label, { centre.x, centre.y + 0.363f * size }, size, ink + centre });
        }
    }
    return marks;
}

void FunView::paintScaleMarks (juce::Graphics& g, const std::vector<ScaleMark>& marks, bool ticks, bool numbers)
{
    for (const auto& mark : marks)
    {
        if (ticks)
        {
            g.setColour (mark.tickColour);
            g.drawLine (mark.tick, mark.tickWidth);
        }
        if (numbers && mark.label.isNotEmpty())
            txpanel::text (g, mark.label, mark.anchor.x, mark.anchor.y, mark.size, printedGrey, 0);
    }
}

void FunView::makeCaches (float scale)
{
    // The state that depends on the scale is reset before the size check, so a panel with no area
    // still drops its old sprites and layers.
    cacheScale = scale;
    shownThemeVersion = txui::themeVersion;
    restingLogo = {}; // shrunk again for the new scale when it is next drawn
    thumbShadow.clear();
    spriteCache.clear();
    // preparePluggedLayer() returns early while this image is valid, so without the reset the
    // cable would stay on a cut-out of the old background.
    pluggedLayer = {};
    compositeValid = false; // blended from the layers rebuilt here
    pictureStale.assign (1, getLocalBounds());

    const auto W = (int) std::ceil ((float) getWidth() * scale);
    const auto H = (int) std::ceil ((float) getHeight() * scale);
    if (W < 1 || H < 1)
        return;

    backgroundCache = juce::Image (juce::Image::RGB, W, H, true);
    {
        juce::Graphics g (backgroundCache);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The image has no alpha, so this colour is what remains wherever the chassis picture is
        // missing or see-through.
        g.fillAll (juce::Colour (0xffeeefee));

        if (art->chassis.isValid())
        {
            g.setOpacity (1.0f);
            g.drawImage (art->chassis, { 0.0f, 0.0f, 900.0f, 500.0f });
        }

        // The pale plate under the disc, lit from the upper left.
        juce::ColourGradient plate (juce::Colours::white, 395.4f, 166.1f, juce::Colour (0xffcbced5), 613.8f, 166.1f, true);
        plate.addColour (0.55, juce::Colour (0xffe6e8ec));
        g.setGradientFill (plate);
        g.fillEllipse (268.0f, 66.0f, 364.0f, 364.0f);

        // The printed scales: ticks and numbers where each parameter's own range puts the values.
        paintScaleMarks (g, scaleMarks(), true, true);

        // The fader's end labels, each centred on the cap's height at that end.
        txpanel::text (g, "100%", 655.0f, 100.6136f, 7.2f, printedGrey, 1);
        // The baseline drop is again 0.363 * 7.2 = 2.6136, which centres this label on y = 398 and
        // the upper one on y = 98, 300 units apart.
        txpanel::text (g, "0%", 655.0f, 400.6136f, 7.2f, printedGrey, 1);
    }

    for (int i = 0; i < 3; ++i)
        makeKnobPatch (i, scale);

    makeHubOverlay (scale);
}

// Copies the background around a big knob with its contrast flattened, fading out at the rim so it
// can be laid over the original. It reads backgroundCache, so the background must be finished
// first, at the same scale s.
void FunView::makeKnobPatch (int index, float s)
{
    const auto c = knobs[(size_t) index].centre;
    // Reaches 72 units from the knob's centre, and 172 to the right: the core below ends at 158
    // and fades over 14 more. Both fades thus reach zero inside this area; widening either one
    // without the area would cut a hard edge.
    const juce::Rectangle<float> area { c.x - 72.0f, c.y - 72.0f, 244.0f, 144.0f };

    const auto W = backgroundCache.getWidth(), H = backgroundCache.getHeight();
    const auto x0 = std::max (0, (int) std::floor (s * area.getX()));
    const auto y0 = std::max (0, (int) std::floor (s * area.getY()));
    const auto x1 = std::min (W, (int) std::ceil (s * area.getRight()));
    const auto y1 = std::min (H, (int) std::ceil (s * area.getBottom()));
    if (x1 <= x0 || y1 <= y0)
    {
        knobPatches[index] = {};
        return;
    }

    const auto w = x1 - x0, h = y1 - y0;
    // The rectangle is taken back from the whole pixels, not from the area, so that the patch
    // drawn there covers exactly the pixels it was made from. At scale 1.5 a left edge at 29
    // becomes pixel 43, or 28.67 units.
    knobPatchRects[index] = { (float) x0 / s, (float) y0 / s, (float) w / s, (float) h / s };

    const auto n = (size_t) w * (size_t) h;
    std::vector<float> red (n), green (n), blue (n), L (n);
    {
        const juce::Image::BitmapData pixels (backgroundCache, x0, y0, w, h, juce::Image::BitmapData::readOnly);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
            {
                const auto colour = pixels.getPixelColour (col, row); // unpremultiplied
                const auto i = (size_t) row * (size_t) w + (size_t) col;
                red[i] = colour.getRed();
                green[i] = colour.getGreen();
                blue[i] = colour.getBlue();
                // The weights add up to 1, so adding one amount to all three channels changes the
                // brightness by that same amount. The shift below relies on this.
                L[i] = 0.2126f * red[i] + 0.7152f * green[i] + 0.0722f * blue[i];
            }
    }

    auto Lb = L;
    boxBlur (Lb, w, h, juce::roundToInt (8.0f * s));

    // The broad brightness of the flat pixels only, so ticks, edges and the knob's detail do not pull it.
    std::vector<float> m (n), mL (n);
    for (size_t i = 0; i < n; ++i)
    {
        // A pixel counts as flat when it lies within 6 levels of its close surroundings.
        m[i] = std::abs (L[i] - Lb[i]) < 6.0f ? 1.0f : 0.0f;
        mL[i] = m[i] * L[i];
    }
    const auto rw = juce::roundToInt (45.0f * s);
    boxBlur (m, w, h, rw);
    boxBlur (mL, w, h, rw);

    const juce::Rectangle<float> core { c.x + 74.0f, c.y - 22.0f, 84.0f, 44.0f };
    juce::Image patch (juce::Image::ARGB, w, h, true);
    {
        juce::Image::BitmapData out (patch, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
            {
                const auto i = (size_t) row * (size_t) w + (size_t) col;
                // Blurred masked brightness over blurred mask is the mean of the flat pixels
                // alone: with half the window flat at 200, 100 / 0.5 = 200. Where almost none are
                // flat the division would be meaningless, so the narrow blur is used.
                const auto S = m[i] > 0.001f ? mL[i] / m[i] : Lb[i];
                const auto d = L[i] - S;
                // A tick of brightness 100 on a surface of 230 has d = -130, compressed to -36.25,
                // so every channel rises by 93.75. One shift for all three keeps their
                // differences, and so the tint, unless a channel is clamped.
                const auto shift = compressedContrast (d) - d;

                const juce::Point<float> p { (float) x0 / s + ((float) col + 0.5f) / s, (float) y0 / s + ((float) row + 0.5f) / s };
                // Full strength up to 58 units from the knob's centre, none from 72.
                const auto a1 = smoothstep ((72.0f - p.getDistanceFrom (c)) / 14.0f);
                const auto dx = std::max ({ core.getX() - p.x, 0.0f, p.x - core.getRight() });
                const auto dy = std::max ({ core.getY() - p.y, 0.0f, p.y - core.getBottom() });
                const auto a2 = smoothstep (1.0f - std::hypot (dx, dy) / 14.0f);
                // The larger of the two, not their sum, so the overlap of disc and core never
                // exceeds 1.
                const auto alpha = std::max (a1, a2);

                // PixelARGB holds premultiplied colour, so each channel is clamped first and then
                // scaled by alpha; that keeps it from exceeding the alpha stored beside it.
                auto channel = [&] (float v) { return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 255.0f, v + shift) * alpha); };
                auto* px = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (col, row));
                px->setARGB ((juce::uint8) juce::roundToInt (255.0f * alpha), channel (red[i]), channel (green[i]), channel (blue[i]));
            }
    }
    knobPatches[index] = patch;
}

// Builds the background with the cable plugged in when it is first wanted and keeps it until
// makeCaches() clears it. False means that the plug's area misses the background, or that there is
// no background yet.
bool FunView::preparePluggedLayer()
{
    if (pluggedLayer.isValid())
        return true;
    pluggedArea = (plugArea() * cacheScale).getSmallestIntegerContainer().getIntersection (backgroundCache.getBounds());
    if (pluggedArea.isEmpty())
        return false;

    // A clipped image shares its pixels with the image it came from; without the copy the cable
    // would be painted into the background itself.
    pluggedLayer = backgroundCache.getClippedImage (pluggedArea).createCopy();
    juce::Graphics g (pluggedLayer);
    // Scale first, then move by whole pixels, so that panel coordinates land in the cut-out: at
    // scale 2 with the area starting at pixel 100, x = 60 becomes 120 and then 20.
    g.addTransform (juce::AffineTransform::scale (cacheScale).translated ((float) -pluggedArea.getX(), (float) -pluggedArea.getY()));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    paintCable (g, true);
    return true;
}
