#include "panel/OpaqueBlit.h"

#include <gtest/gtest.h>

#include <functional>

// The straight copy of an opaque picture gives the pixels JUCE's own image drawing gives, wherever
// it takes the copy, and leaves to JUCE (drawing nothing itself) whatever it cannot copy exactly.
namespace
{
juce::Image filled (juce::Image::PixelFormat format, int w, int h, int seed)
{
    juce::Image image (format, w, h, false);
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    return image;
}

// Where the first pixel of a differs from b, or (-1, -1).
juce::Point<int> firstDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return { x, y };
    return { -1, -1 };
}

struct Case
{
    const char* name;
    juce::Image::PixelFormat target;
    float scale;           // of the context, as a display's
    juce::Point<float> at; // where the picture goes, in the context's units
    std::function<void (juce::Graphics&)> setUp;
    bool copied; // else left to JUCE
};
} // namespace

TEST (OpaqueBlit, CopiesWhatJuceWouldDrawAndLeavesTheRestToIt)
{
    const auto clipToRectangles = [] (juce::Graphics& g) {
        juce::RectangleList<int> areas;
        areas.add ({ 2, 1, 9, 4 });
        areas.add ({ 30, 6, 40, 3 }); // past the picture's right edge
        areas.add ({ 0, 12, 5, 30 }); // past the target's bottom
        g.reduceClipRegion (areas);
    };
    const Case cases[] {
        { "whole, ARGB window", juce::Image::ARGB, 1.0f, { 3.0f, 2.0f }, {}, true },
        { "whole, RGB window", juce::Image::RGB, 1.0f, { 3.0f, 2.0f }, {}, true },
        { "display scale 2", juce::Image::ARGB, 2.0f, { 1.5f, 4.0f }, {}, true },
        { "clipped to rectangles", juce::Image::ARGB, 1.0f, { 1.0f, 0.0f }, clipToRectangles, true },
        { "clipped to rectangles at scale 2", juce::Image::ARGB, 2.0f, { 0.5f, 0.0f }, clipToRectangles, true },
        { "partly off the window", juce::Image::ARGB, 1.0f, { -7.0f, 25.0f }, {}, true },
        { "nothing left of the clip", juce::Image::ARGB, 1.0f, {}, [] (juce::Graphics& g) { g.reduceClipRegion ({ 60, 0, 1, 1 }); g.excludeClipRegion ({ 60, 0, 1, 1 }); }, true },
        { "between pixels", juce::Image::ARGB, 1.0f, { 3.5f, 2.0f }, {}, false },
        { "translucent", juce::Image::ARGB, 1.0f, {}, [] (juce::Graphics& g) { g.setOpacity (0.5f); }, false },
        { "clipped to a curve", juce::Image::ARGB, 1.0f, {}, [] (juce::Graphics& g) { juce::Path p; p.addEllipse (4.0f, 3.0f, 30.0f, 20.0f); g.reduceClipRegion (p); }, false },
    };

    // Odd widths, and rows too short for more than the plain loop.
    for (const auto size : { juce::Point<int> (37, 23), juce::Point<int> (5, 3), juce::Point<int> (1, 1) })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", picture " + juce::String (size.x) + "x" + juce::String (size.y));
            const auto picture = filled (juce::Image::RGB, size.x, size.y, 7);
            const auto before = filled (c.target, 64, 30, 3);
            const auto placement = juce::AffineTransform::scale (1.0f / c.scale).translated (c.at);

            auto draw = [&] (juce::Image& target, bool fast) {
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                if (c.setUp)
                    c.setUp (g);
                if (! fast)
                {
                    g.drawImageTransformed (picture, placement);
                    return true;
                }
                return txpanel::copyOpaque (g, picture, placement);
            };

            auto juceDrawn = before.createCopy(), copied = before.createCopy();
            draw (juceDrawn, false);
            EXPECT_EQ (draw (copied, true), c.copied);
            if (c.copied)
                EXPECT_EQ (firstDifference (copied, juceDrawn), juce::Point<int> (-1, -1));
            else
                EXPECT_EQ (firstDifference (copied, before), juce::Point<int> (-1, -1)) << "drew though it left the picture to JUCE";
        }
}
