// The panel's moving layer: fader, plug, knobs, meter, lamp, switches and the version corner,
// drawn over the cached static layer.
#include "FunView.h"

#include "editor/ui/Theme.h"
#include "engine/ParameterIds.h"
#include "panel/IntroLogo.h"
#include "panel/OpaqueBlit.h"
#include "panel/PanelText.h"
#include "panel/SpriteTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Colour printedGrey { 0xff62676f };
const juce::Colour nearBlack { 0xff17191d };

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
    // Position 0 gives the first frame and 1 the last; with 101 frames, 0.25 gives frame 25. There
    // must be at least one frame, which the callers check beforehand.
    const auto n = (int) frames;
    return juce::jlimit (0, n - 1, juce::roundToInt (juce::jlimit (0.0f, 1.0f, position) * (float) (n - 1)));
}

const juce::Colour white { 0xffffffff };

juce::String cornerVersion()
{
    return "v" + FunView::shortVersion (JucePlugin_VersionString);
}

// 0x00b7 is the middle dot, built from its code so that the source text needs no character outside
// ASCII.
const juce::String cornerSeparator = juce::String (" ") + juce::String::charToString (0x00b7) + " ";
const char* const updateWords = "update available";
} // namespace

void FunView::drawSprite (juce::Graphics& g, const txhw::Sprite& s, bool oneToOne, juce::Point<float> offset)
{
    if (! s.image.isValid())
        return;
    const auto at = s.origin + offset;
    // Outside the clip it would draw nothing, but JUCE would still clip its picture's outline.
    const juce::Rectangle<float> area { at.x, at.y, (float) s.image.getWidth() / 2.0f, (float) s.image.getHeight() / 2.0f };
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (1)))
        return;
    if (oneToOne)
        spriteCache.draw (g, s.image, at, cacheScale);
    else
        g.drawImageTransformed (s.image, juce::AffineTransform::scale (0.5f).translated (at.x, at.y));
}

float FunView::cornerPrefixWidth() const
{
    // Measured in the same 14-point font that paintVersionCorner draws with; another font in one
    // of them would put the update words away from their click area.
    return txpanel::textWidth (cornerVersion() + cornerSeparator, txui::uiFont (14.0f));
}

juce::Rectangle<float> FunView::updateArea() const
{
    const auto w = txpanel::textWidth (updateWords, txui::uiFont (14.0f));
    // Both the click area and the anchor for the dot that paintVersionCorner draws. The 20 units
    // beyond the words make room for that dot.
    return { cornerPrefixWidth() + 22.0f, 471.0f, w + 20.0f, 24.0f };
}

void FunView::paintPanel (juce::Graphics& g, bool oneToOne, Laid laid)
{
    // The fill goes under the layer where the layer is resampled to another display scale (the
    // 0.75 interface size on a standard screen): that leaves its edge pixels slightly translucent,
    // and the panel is opaque. Laid 1:1 on the display's pixels, the layer covers every pixel.
    // Laid 1:1 on the display's pixels, the disc's square is drawn as one opaque picture, and the
    // layer is not drawn under it. Resampled, the layers are drawn one by one, as blending them
    // first would change the disc's rim.
    bool discComposed = false;
    if (oneToOne && art->disc.isValid())
    {
        prepareCd (displayScale);
        discComposed = composeDisc();
    }
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (laid == Laid::nothing)
    {
        juce::Graphics::ScopedSaveState state (g);
        if (discComposed)
            g.excludeClipRegion (discBounds().reduced (2));
        if (backgroundCache.isNull() || ! oneToOne)
            g.fillAll (juce::Colour (emptyFill));
        if (backgroundCache.isValid())
            g.drawImage (backgroundCache, getLocalBounds().toFloat());
    }

    paintFader (g, oneToOne);
    if (laid != Laid::staticLayerAndPlug)
        paintPlug (g, oneToOne);
    if (laid != Laid::staticLayerAndDisc)
    {
        if (! discComposed)
            refreshDiscImage();
        paintDisc (g, discComposed);
    }
    paintHubLettering (g);

    // Fader reading in the disc.
    if (param (ParamIds::amount) != nullptr)
    {
        const auto& s = valueText (ParamIds::amount);
        auto size = 12.5f;
        const auto w = txpanel::textWidth (s, txui::uiFont (15.125f));
        if (w > 64.0f)
            size = 12.5f * 64.0f / w;
        txpanel::text (g, s, 452.0f, 294.0f + size * 0.727f * 0.5f, size, nearBlack, 0);
    }

    paintKnobs (g, oneToOne);

    g.setOpacity (1.0f);
    if (! introPlaying && logo.isValid() && logo.getHeight() > 0)
        drawLogo (g, txpanel::intro::restingArea (logo.getWidth(), logo.getHeight()));

    paintMeter (g);
    paintSoftClipLamp (g);

    const auto awake = leftActive < 0.0f ? 0.0f : std::min (1.0f, leftActive);
    drawSwitch (g, modeBox, modeShown, "unipolar", "bipolar", value (ParamIds::mode) > 0.5f, 0.35f + 0.65f * awake);
    drawSwitch (g, phaseBox, phaseShown, "linear phase", "low latency", value (ParamIds::phase) > 0.5f, 1.0f);

    txpanel::text (g, "linear phase recommended for sound design", 24.0f, 464.0f, 8.25f, printedGrey, -1);

    paintVersionCorner (g, service->latest.available);

    paintIntro (g);
}

void FunView::paintFader (juce::Graphics& g, bool oneToOne)
{
    const auto& frames = art->fader;
    if (frames.empty())
        return;

    // Drawn from amountShown, on a scale of 0 to 100, and not from the parameter itself, so the
    // cap can glide after a jump.
    const auto a = juce::jlimit (0.0f, 1.0f, amountShown / 100.0f);
    const auto capY = faderCapY (100.0f * a);
    const auto f = frameFor (a, frames.size());
    // What is left between the cap's place in the chosen frame and the wanted one. faderY is
    // indexed by frame, so it needs an entry for each fader picture.
    const auto dy = capY - txhw::spr::faderY[f];

    g.setOpacity (1.0f);
    drawSprite (g, art->faderShadow, oneToOne, { 0.0f, capY });
    // The nearest photographed position, moved so the cap's centre sits exactly at capY.
    drawSprite (g, frames[(size_t) f], oneToOne, { 0.0f, dy });
}

void FunView::paintCable (juce::Graphics& g, bool oneToOne)
{
    drawSprite (g, art->plugShadow, oneToOne);
    drawSprite (g, art->plugCord, oneToOne);
    drawSprite (g, art->plugHead, oneToOne);
}

void FunView::paintPlug (juce::Graphics& g, bool oneToOne)
{
    g.setOpacity (1.0f);
    if (plugIn > 0.001f)
        paintCable (g, oneToOne);
    else if (hover == -6 && art->plugGhost.image.isValid())
    {
        // The layer is as large as the clip: keep that to the cable's and the ghost's pictures.
        juce::Graphics::ScopedSaveState clipToPlug (g);
        g.reduceClipRegion (plugArea().getSmallestIntegerContainer());
        // The cord and the ghost are blended as one group at 0.38. Drawn separately at that
        // opacity, they would show through each other where they overlap.
        g.beginTransparencyLayer (0.38f);
        {
            juce::Graphics::ScopedSaveState state (g);
            // The cord shows from y 183 downwards. This clip ends with its own block, so the ghost
            // drawn next is not cut by it.
            g.reduceClipRegion (juce::Rectangle<float> (0.0f, 183.0f, 900.0f, 10000.0f).toNearestInt());
            drawSprite (g, art->plugCord, oneToOne);
        }
        drawSprite (g, art->plugGhost, oneToOne);
        g.endTransparencyLayer();
    }
    g.setOpacity (1.0f);
}

void FunView::paintHubLettering (juce::Graphics& g)
{
    // The letters are laid out once and kept. Their widths come from the theme's font, so a new
    // theme version lays them out again.
    if (hubLettersTheme != txui::themeVersion || hubLetters.empty())
    {
        const juce::String word ("wavefold");
        const auto font = txui::uiFont (13.915f);
        constexpr float radius = 44.6f, gap = 1.4f;

        std::vector<float> widths;
        // The length of the word along the arc: the letter widths plus a gap between neighbours.
        // Eight letters have seven gaps, 9.8 units in all.
        float run = gap * (float) (word.length() - 1);
        for (int i = 0; i < word.length(); ++i)
        {
            widths.push_back (txpanel::textWidth (word.substring (i, i + 1), font));
            run += widths.back();
        }

        hubLetters.clear();
        // Starting half the length before zero centres the word at the top of the hub.
        float s = -run / 2.0f;
        for (int i = 0; i < word.length(); ++i)
        {
            const auto w = widths[(size_t) i];
            // Arc length divided by radius is the angle, and the quarter turn taken off puts zero
            // at the top. A letter whose middle lies at 0 stands upright there; one at 44.6 would
            // stand a full radian further clockwise.
            const auto a = (s + w / 2.0f) / radius - juce::MathConstants<float>::halfPi;
            juce::GlyphArrangement letter;
            // Starting at minus half its width puts the origin in the middle of the letter's
            // baseline, so the rotation turns it about that point.
            letter.addLineOfText (font, word.substring (i, i + 1), -w / 2.0f, 0.0f);
            hubLetters.emplace_back (std::move (letter),
                                     juce::AffineTransform::rotation (a + juce::MathConstants<float>::halfPi)
                                         .translated (discCentre.x + radius * std::cos (a), discCentre.y + radius * std::sin (a)));
            s += w + gap;
        }
        hubLettersTheme = txui::themeVersion;
    }

    g.setColour (printedGrey);
    for (const auto& [letter, placed] : hubLetters)
        letter.draw (g, placed);
}

void FunView::paintKnobs (juce::Graphics& g, bool oneToOne)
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
            drawSprite (g, frames[(size_t) frameFor (k.value, frames.size())], oneToOne);
        }

        g.setOpacity (1.0f);
        auto* prm = param (k.paramId);
        if (prm == nullptr)
            continue;
        const auto& s = valueText (k.paramId);
        const auto at = txpanel::readingPlace (k.centre, k.big);
        auto colour = printedGrey;
        if (k.big)
        {
            const auto a = leftActive < 0.0f ? 0.3f : 0.3f + 0.7f * std::min (1.0f, leftActive);
            colour = colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (a * 255.0f)));
        }
        txpanel::text (g, s, at.x, at.baselineY, txpanel::readingSize, colour, at.justification);
    }
}

void FunView::paintMeter (juce::Graphics& g)
{
    // JUCE sizes each shape's edge table to the whole clip's bounds, which while the disc turns
    // span the disc and the meter: clipped to the meter, its many small dots cost rows of the
    // meter alone.
    juce::Graphics::ScopedSaveState state (g);
    if (! g.reduceClipRegion (meterArea))
        return;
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
    // The glow falls to nothing at 9 units, the radius of the ellipse below, so no edge shows. The
    // ellipses are fixed about (826, 34) while this gradient follows safetyLamp, so a lamp that is
    // moved needs both changed.
    g.setGradientFill (juce::ColourGradient (c0.withAlpha ((juce::uint8) 0x80), safetyLamp,
                                             c0.withAlpha ((juce::uint8) 0), safetyLamp + juce::Point<float> (9.0f, 0.0f), true));
    g.fillEllipse (817.0f, 25.0f, 18.0f, 18.0f);

    // The core's gradient is centred 0.6 left of and 0.8 above the middle of its ellipse, for the
    // same lit look as the meter's dots.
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
    // A transparency layer is as large as the clip: keep the clip to the switch and its shadow.
    const auto around = box.expanded (txpanel::ThumbShadow::margin).getSmallestIntegerContainer();
    if (! g.clipRegionIntersects (around))
        return;
    juce::Graphics::ScopedSaveState clipToSwitch (g);
    g.reduceClipRegion (around);
    const bool layered = alpha < 0.999f;
    if (layered)
        g.beginTransparencyLayer (alpha);

    const juce::Rectangle<float> thumb { x + 3.0f + pos * w / 2.0f, y + 3.0f, w / 2.0f - 6.0f, h - 6.0f };
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, (h - 6.0f) / 2.0f);

    thumbShadow.draw (g, thumb, (h - 6.0f) / 2.0f, cacheScale);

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
    // The words start where the version and separator end, by the width that updateArea also uses,
    // so the text and its click area move together when the version gets longer.
    g.drawText (updateWords, juce::Rectangle<float> (versionX + cornerPrefixWidth(), rowY, 200.0f, 20.0f),
                juce::Justification::centredLeft, false);

    // Counted back from the right edge of the click area: the glow, 6 units in radius, ends half a
    // unit inside it.
    const juce::Point<float> c { updateArea().getRight() - 6.5f, 485.0f };
    g.setColour (juce::Colour (0x4785d7fe));
    g.fillEllipse (c.x - 6.0f, c.y - 6.0f, 12.0f, 12.0f);
    juce::ColourGradient dot (juce::Colour (0xfffdbced), c - juce::Point<float> (3.5f, 3.5f),
                              juce::Colour (0xff02e1bd), c + juce::Point<float> (3.5f, 3.5f), false);
    dot.addColour (0.5, juce::Colour (0xff85d7fe));
    g.setGradientFill (dot);
    g.fillEllipse (c.x - 3.5f, c.y - 3.5f, 7.0f, 7.0f);
}
