// The intro: its clock in the per-frame step, its curves and its layer, the last of the paint.
#include "panel/IntroLogo.h"

#include "editor/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace txpanel::intro
{
float opacity (double t) noexcept
{
    const auto r = 1.0 - std::min (1.0, 4.0 * t);
    return (float) (1.0 - r * r * r);
}

float foldAmount (double t) noexcept
{
    if (t < 0.35)
        return 0.0f;
    if (t < 1.45)
    {
        const auto r = (t - 0.35) / 1.1;
        return (float) (r * r);
    }
    if (t < 1.65)
        return 1.0f;
    if (t < 1.85)
    {
        const auto r = 1.0 - (t - 1.65) / 0.2;
        return (float) (r * r * r);
    }
    return 0.0f;
}

float glide (double t) noexcept
{
    const auto c = juce::jlimit (0.0, 1.0, (t - 2.1) / 0.4);
    const auto r = 2.0 - 2.0 * c;
    return (float) (c < 0.5 ? 4.0 * c * c * c : 1.0 - r * r * r / 2.0);
}

juce::Rectangle<float> restingArea (int lw, int lh) noexcept
{
    const auto w24 = 24.0f * (float) lw / (float) lh;
    return { 24.0f, 14.0f, w24, 24.0f };
}

juce::Rectangle<float> logoArea (float e, int lw, int lh) noexcept
{
    // 330 wide centred at (450, 225) at the start. The centre and the width both move linearly
    // with e, so every edge does: a blend of the two rectangles, exact at either end.
    const auto h0 = 330.0f * (float) lh / (float) lw;
    const juce::Rectangle<float> start { 450.0f - 165.0f, 225.0f - h0 / 2.0f, 330.0f, h0 };
    const auto end = restingArea (lw, lh);
    const auto mix = [e] (float a, float b) { return a * (1.0f - e) + b * e; };
    return { mix (start.getX(), end.getX()), mix (start.getY(), end.getY()),
             mix (start.getWidth(), end.getWidth()), mix (start.getHeight(), end.getHeight()) };
}

juce::Rectangle<float> foldedArea (juce::Rectangle<float> a) noexcept
{
    const auto c = a.getCentre();
    return { c.x - 0.95f * a.getWidth(), c.y - a.getHeight() / 2.0f - 20.0f, 1.9f * a.getWidth(), a.getHeight() + 40.0f };
}
} // namespace txpanel::intro

void FunView::startIntro()
{
    introPlaying = true;
    introStart = -1.0;
    introTime = 0.0;
    if (introLogo == nullptr)
        introLogo = std::make_unique<IntroLogo>();
    markChanged();
}

void FunView::advanceIntro()
{
    if (! introPlaying)
        return;

    // The intro starts at the first frame after it was asked for, and only a frame that is shown
    // counts as having played it: an editor built and closed unseen leaves it for the next one.
    if (introStart < 0.0)
    {
        introStart = now;
        processor.markIntroPlayed();
    }
    introTime = now - introStart;
    if (introTime >= txpanel::intro::length)
        introPlaying = false;

    // Also on the frame that ended it, so that the static logo is drawn at once.
    repaintIntro();
}

void FunView::paintIntro (juce::Graphics& g)
{
    if (! introPlaying || introLogo == nullptr || ! logo.isValid())
        return;

    namespace intro = txpanel::intro;
    const auto t = introTime;
    const auto area = intro::logoArea (intro::glide (t), logo.getWidth(), logo.getHeight());
    const auto fold = intro::foldAmount (t);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (intro::opacity (t));
    if (fold > 0.003f)
    {
        // The mask at the display's density; built again only when that size changes.
        auto& mask = introLogo->mask;
        const auto mw = juce::roundToInt (displayScale * area.getWidth());
        const auto mh = juce::roundToInt (displayScale * area.getHeight());
        if (mask.width != mw || mask.height != mh)
            mask = txui::makeFoldMask (logo, mw, mh);

        txui::renderFolded (mask, fold, t, displayScale, txui::ink, introLogo->frame);
        g.drawImage (introLogo->frame.image, intro::foldedArea (area));
    }
    else
    {
        drawLogo (g, area);
    }
    g.setOpacity (1.0f);
}

void FunView::repaintIntro()
{
    // What the intro covers now (the static logo's place once it has ended), joined with what it
    // covered at the last repaint, so that nothing of the previous frame stays behind.
    juce::Rectangle<float> covered;
    if (logo.isValid() && logo.getHeight() > 0)
    {
        namespace intro = txpanel::intro;
        const auto area = intro::logoArea (introPlaying ? intro::glide (introTime) : 1.0f, logo.getWidth(), logo.getHeight());
        covered = introPlaying && intro::foldAmount (introTime) > 0.003f ? intro::foldedArea (area) : area;
    }
    const auto dirty = introPainted.isEmpty() ? covered : covered.getUnion (introPainted);
    introPainted = introPlaying ? covered : juce::Rectangle<float>();
    if (! dirty.isEmpty())
        markChanged (dirty.expanded (1.0f).getSmallestIntegerContainer());
}
