#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "panel/SpriteCache.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

// Sprites drawn from pictures resampled once give the pixels JUCE gives resampling them on every
// paint: for one sprite at any scale and place between pixels, and for the whole panel in every
// state that moves a sprite.
namespace
{
// The largest difference of one channel between two pictures of the same size, and where.
struct Difference
{
    int most = 0;
    juce::Point<int> where;
};

Difference difference (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y).getPixelARGB(), cb = pb.getPixelColour (x, y).getPixelARGB();
            const auto m = std::max ({ std::abs (ca.getAlpha() - cb.getAlpha()), std::abs (ca.getRed() - cb.getRed()),
                                       std::abs (ca.getGreen() - cb.getGreen()), std::abs (ca.getBlue() - cb.getBlue()) });
            if (m > d.most)
                d = { m, { x, y } };
        }
    return d;
}

// A sprite with soft and hard edges, stripes one pixel wide and translucent parts.
juce::Image testSprite (int w, int h)
{
    juce::Image sprite (juce::Image::ARGB, w, h, true);
    juce::Graphics g (sprite);
    for (int x = 0; x < w; x += 2)
    {
        g.setColour (juce::Colour::fromHSV ((float) x / (float) w, 0.8f, 0.9f, 1.0f));
        g.fillRect (x, 0, 1, h);
    }
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (sprite.getBounds().toFloat().reduced (3.3f));
    return sprite;
}

// A background of pixels that differ from their neighbours, so that a shifted sprite shows.
juce::Image canvas (float scale)
{
    juce::Image out (juce::Image::RGB, (int) std::ceil (120 * scale), (int) std::ceil (80 * scale), false);
    juce::Image::BitmapData px (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < out.getHeight(); ++y)
        for (int x = 0; x < out.getWidth(); ++x)
            px.setPixelColour (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3)));
    return out;
}

juce::Image painted (float scale, float opacity, const std::function<void (juce::Graphics&)>& draw)
{
    auto out = canvas (scale);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (opacity);
    draw (g);
    return out;
}

juce::Image resampled (const juce::Image& sprite, juce::Point<float> at, float scale, float opacity)
{
    return painted (scale, opacity, [&] (juce::Graphics& g) {
        g.drawImageTransformed (sprite, juce::AffineTransform::scale (0.5f).translated (at.x, at.y));
    });
}
} // namespace

TEST (SpriteCache, GivesThePixelsOfTheResampledSprite)
{
    const auto sprite = testSprite (60, 44);
    struct Row
    {
        const char* name;
        float scale;
        juce::Point<float> at;
        float opacity;
    };
    const Row rows[] {
        { "standard density, whole pixels", 1.0f, { 20.0f, 10.0f }, 1.0f },
        { "standard density, half pixels", 1.0f, { 20.5f, 10.5f }, 1.0f },
        { "standard density, between pixels, translucent", 1.0f, { 20.3f, 11.71f }, 0.4f },
        { "high density, whole pixels", 2.0f, { 20.5f, 10.0f }, 1.0f },
        { "high density, between pixels", 2.0f, { 20.2f, 10.37f }, 1.0f },
        { "interface size 125 %", 1.25f, { 20.5f, 10.5f }, 1.0f },
        { "interface size 150 %, between pixels", 1.5f, { 33.13f, 7.9f }, 0.7f },
    };
    for (const auto& r : rows)
    {
        txpanel::SpriteCache cache;
        const auto expected = resampled (sprite, r.at, r.scale, r.opacity);
        for (const char* pass : { "made", "kept" })
        {
            const auto d = difference (painted (r.scale, r.opacity, [&] (juce::Graphics& g) { cache.draw (g, sprite, r.at, r.scale); }),
                                       expected);
            EXPECT_LE (d.most, 2) << r.name << ", " << pass << ", at " << d.where.toString();
        }
    }
}

TEST (SpriteCache, KeepsEachSpriteAndPlaceApart)
{
    // More places than pictures kept: the ones replaced are made again, in the memory of others.
    const auto a = testSprite (60, 44), b = testSprite (44, 60);
    txpanel::SpriteCache cache;
    for (size_t i = 0; i < txpanel::SpriteCache::capacity + 4; ++i)
        for (const auto* sprite : { &a, &b })
        {
            const juce::Point<float> at { 10.0f + 0.37f * (float) i, 12.0f + 0.21f * (float) i };
            const auto d = difference (painted (1.0f, 1.0f, [&] (juce::Graphics& g) { cache.draw (g, *sprite, at, 1.0f); }),
                                       resampled (*sprite, at, 1.0f, 1.0f));
            EXPECT_LE (d.most, 2) << "place " << i << (sprite == &a ? ", wide" : ", tall") << ", at " << d.where.toString();
        }
}

TEST (SpriteCache, PanelOnItsPixelsLooksAsItsLayersResampled)
{
    // The panel painted one to one (sprites from the cache, the disc's square composed) against
    // every layer drawn and resampled as on a display of another density.
    testsupport::ProcessorHarness harness { "sprites" };
    FunView view { harness.processor };
    view.setSize (900, 500);

    struct Row
    {
        const char* name;
        std::function<void()> set;
    };
    const Row rows[] {
        { "at rest", [] {} },
        { "fader between frames, knobs turned", [&] {
              view.amountShown = 37.3f;
              for (size_t i = 0; i < view.knobs.size(); ++i)
                  view.knobs[i].value = 0.13f + 0.11f * (float) i;
          } },
        { "knobs awake", [&] { view.leftActive = 0.6f; } },
        { "cable out, its ghost shown", [&] { view.plugIn = 0.0f; view.hover = -6; } },
    };
    for (auto scale : { 1.0f, 1.25f, 2.0f })
        for (const auto& r : rows)
        {
            r.set();
            auto paint = [&] (bool oneToOne) {
                juce::Image out (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
                juce::Graphics g (out);
                g.addTransform (juce::AffineTransform::scale (scale));
                if (view.cacheScale != scale)
                    view.makeCaches (scale);
                view.displayScale = scale;
                view.paintPanel (g, oneToOne);
                return out;
            };
            const auto d = difference (paint (true), paint (false));
            EXPECT_LE (d.most, 2) << r.name << ", scale " << scale << ", at " << d.where.toString();
        }
}
