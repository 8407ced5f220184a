/*
 * Checks the panel's pictures against the sprite tables, and then checks the drawn pixels
 * themselves. The fixture holds the shared Art, whose images and origins the tests only read. One
 * group of tests compares sizes, atlas positions and origins with pinned numbers and with the
 * tables, which count in half panel units. Another group sums alpha-weighted moments of a frame to
 * find where its groove, cap or plug really lies, and compares that with the angle or row the
 * table promises. The last test counts holders of Art, so it needs the fixture's to be the only
 * one.
 */
#include "panel/Art.h"
#include "panel/SpriteTables.h"

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct ArtTest : ::testing::Test
{
    // Declared before art, so JUCE is running before the pictures load and shuts down only after
    // they are released.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::SharedResourcePointer<txhw::Art> art;
};

// Knob centres on the panel, in knob-table order.
const juce::Point<double> knobCentres[7] = { { 92, 140 }, { 92, 248 }, { 92, 356 },
                                             { 818, 136 }, { 818, 218 }, { 818, 300 }, { 818, 382 } };

// Step 0 points at 135 degrees and step 255 at 405, a sweep of 270. With y growing downwards that
// runs clockwise on screen, from lower left over the top to lower right.
double stepAngle (int f) { return 0.75 * pi + 1.5 * pi * f / 255.0; }

// Pointer to the first pixel of an image's bitmap, for telling whether two images share pixels.
const juce::uint8* firstPixel (const juce::Image& image, int x = 0, int y = 0)
{
    // The returned address outlives this BitmapData, so it serves for comparison only and is not
    // to be read through.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return data.getPixelPointer (x, y);
}

TEST_F (ArtTest, EveryPictureAndFrameListIsThere)
{
    ASSERT_TRUE (art->chassis.isValid());
    EXPECT_EQ (1800, art->chassis.getWidth());
    EXPECT_EQ (1000, art->chassis.getHeight());
    EXPECT_FALSE (art->chassis.hasAlphaChannel());

    int frames = 0;
    for (int k = 0; k < 7; ++k)
    {
        ASSERT_EQ (256u, art->grooves[k].size()) << k;
        for (const auto& s : art->grooves[k])
        {
            EXPECT_EQ (txhw::spr::grooveAtlas[k].frameWidth, s.image.getWidth());
            EXPECT_EQ (txhw::spr::grooveAtlas[k].frameHeight, s.image.getHeight());
        }
        frames += (int) art->grooves[k].size();
    }
    ASSERT_EQ (61u, art->fader.size());
    frames += (int) art->fader.size();
    // 7 knobs of 256 grooves make 1792, and 61 fader caps bring it to 1853.
    EXPECT_EQ (1853, frames);

    // Sizes are in image pixels and origins in panel units, two pixels to the unit. The cord's 893
    // rows from y 53.5 therefore end at 53.5 + 446.5 = 500, the panel's bottom edge.
    struct Row { const txhw::Sprite* sprite; int w, h; float x, y; };
    const Row rows[] = {
        { &art->faderShadow, 86, 67, 656.5f, -16.5f }, { &art->plugHead, 34, 66, 865.5f, 26.0f },
        { &art->plugCord, 31, 893, 871.0f, 53.5f },    { &art->plugShadow, 83, 963, 858.5f, 18.5f },
        { &art->plugGhost, 64, 324, 860.0f, 24.0f },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (r.w, r.sprite->image.getWidth());
        EXPECT_EQ (r.h, r.sprite->image.getHeight());
        EXPECT_EQ (juce::Point<float> (r.x, r.y), r.sprite->origin);
    }
    EXPECT_EQ (736, art->disc.getWidth());
    EXPECT_EQ (736, art->disc.getHeight());
}

TEST_F (ArtTest, GrooveAtlasTableMatchesThePictures)
{
    const int sizes[7][2] = { { 42, 43 }, { 42, 42 }, { 42, 43 }, { 30, 30 }, { 30, 29 }, { 30, 29 }, { 30, 30 } };
    for (int k = 0; k < 7; ++k)
    {
        const auto& a = txhw::spr::grooveAtlas[k];
        EXPECT_EQ (sizes[k][0], a.frameWidth);
        EXPECT_EQ (sizes[k][1], a.frameHeight);
        EXPECT_EQ (16, a.columns);
        EXPECT_EQ (256, a.frames);
    }
}

TEST_F (ArtTest, FramesAreSubImagesOfTheirAtlasAtTheTablesPlaces)
{
    // Drive frame 17 is the sub-image (42, 43, 42, 43) of its atlas, sharing its pixels.
    const auto drive = juce::ImageCache::getFromMemory (BinaryData::hw_groove0_png, BinaryData::hw_groove0_pngSize);
    // With 16 columns, frame 17 is column 17 % 16 = 1 of row 17 / 16 = 1. The pointers can match
    // only if Art took its atlas from the same ImageCache entry, since a second decode would have
    // pixels of its own.
    const auto& f17 = art->grooves[0][17];
    EXPECT_EQ (42, f17.image.getWidth());
    EXPECT_EQ (43, f17.image.getHeight());
    EXPECT_EQ (firstPixel (drive, 42, 43), firstPixel (f17.image));

    // A value of 0 shows frame 0 at grooveOrigin[0][0] / 2, (63, 144) for the drive knob.
    EXPECT_EQ (juce::Point<float> (63.0f, 144.0f), art->grooves[0][0].origin);

    // Fader frame 13: the sub-image (410, 62, 82, 62) placed at (659, 317.5), cap centre 333.
    const auto caps = juce::ImageCache::getFromMemory (BinaryData::hw_fadercap_png, BinaryData::hw_fadercap_pngSize);
    // The fader atlas has 8 columns: frame 13 is column 5, row 1, hence x = 5 * 82 = 410 and y =
    // 62.
    const auto& c13 = art->fader[13];
    EXPECT_EQ (82, c13.image.getWidth());
    EXPECT_EQ (62, c13.image.getHeight());
    EXPECT_EQ (firstPixel (caps, 410, 62), firstPixel (c13.image));
    EXPECT_EQ (juce::Point<float> (659.0f, 317.5f), c13.origin);
    EXPECT_FLOAT_EQ (333.0f, txhw::spr::faderY[13]);

    // Every groove frame, row by row.
    for (int k = 0; k < 7; ++k)
    {
        const char* data[7] = { BinaryData::hw_groove0_png, BinaryData::hw_groove1_png, BinaryData::hw_groove2_png,
                                BinaryData::hw_groove3_png, BinaryData::hw_groove4_png, BinaryData::hw_groove5_png,
                                BinaryData::hw_groove6_png };
        const int sizes[7] = { BinaryData::hw_groove0_pngSize, BinaryData::hw_groove1_pngSize, BinaryData::hw_groove2_pngSize,
                               BinaryData::hw_groove3_pngSize, BinaryData::hw_groove4_pngSize, BinaryData::hw_groove5_pngSize,
                               BinaryData::hw_groove6_pngSize };
        const auto atlas = juce::ImageCache::getFromMemory (data[k], sizes[k]);
        const auto& a = txhw::spr::grooveAtlas[k];
        // Steps of 17 walk the atlas diagonal, 0, 17, 34 up to 255, so 16 frames per knob touch
        // each column and each row once.
        for (int f = 0; f < 256; f += 17)
        {
            const auto& s = art->grooves[k][(size_t) f];
            EXPECT_EQ (firstPixel (atlas, (f % 16) * a.frameWidth, (f / 16) * a.frameHeight), firstPixel (s.image)) << k << " " << f;
            EXPECT_EQ (juce::Point<float> (txhw::spr::grooveOrigin[k][f].x * 0.5f, txhw::spr::grooveOrigin[k][f].y * 0.5f), s.origin);
        }
    }
}

TEST_F (ArtTest, FaderTablesFollowTheCapsTravel)
{
    for (int f = 0; f < 61; ++f)
    {
        EXPECT_EQ (1318, txhw::spr::faderOrigin[f].x);
        // Ten table pixels are 5 panel units, so the 60 steps from frame 0 to frame 60 carry the
        // cap 300 units up, from 398 to 98.
        EXPECT_EQ (765 - 10 * f, txhw::spr::faderOrigin[f].y);
        EXPECT_FLOAT_EQ (398.0f - 5.0f * (float) f, txhw::spr::faderY[f]);
        // A frame is 62 pixels or 31 units high, so its middle lies 15.5 units below its origin.
        EXPECT_FLOAT_EQ (txhw::spr::faderOrigin[f].y * 0.5f + 15.5f, txhw::spr::faderY[f]);
        EXPECT_EQ (juce::Point<float> (659.0f, txhw::spr::faderOrigin[f].y * 0.5f), art->fader[(size_t) f].origin);
    }
    // 50.4 % shows frame 30, moved by 246.8 - 248.
    const float capY = 398.0f - 300.0f * 0.504f;
    // 0.504 * 60 = 30.24 rounds to 30. Rounding to the nearest frame leaves at most half a step,
    // 2.5 units, to be made up by moving the picture.
    const int frame = (int) std::lround (0.504 * 60);
    EXPECT_EQ (30, frame);
    EXPECT_NEAR (-1.2f, capY - txhw::spr::faderY[frame], 1e-4f);
}

TEST_F (ArtTest, GrooveOriginsHitTheirPinnedRows)
{
    // Only knobs 0 and 3, the top of each column, are pinned here; the offsets below tie the other
    // five to them.
    struct Row { int knob; int frame; int x, y; };
    const Row rows[] = {
        { 0, 0, 126, 288 },   { 0, 64, 113, 250 },   { 0, 128, 166, 214 },  { 0, 192, 187, 251 },  { 0, 255, 182, 288 },
        { 3, 0, 1617, 275 },  { 3, 64, 1609, 251 },  { 3, 128, 1642, 229 }, { 3, 192, 1656, 252 }, { 3, 255, 1652, 275 },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (r.x, txhw::spr::grooveOrigin[r.knob][r.frame].x) << r.knob << " " << r.frame;
        EXPECT_EQ (r.y, txhw::spr::grooveOrigin[r.knob][r.frame].y) << r.knob << " " << r.frame;
    }

    // Knobs of one column share x; each lies its spacing lower, plus the camera's lean.
    struct Offset { int knob, base, low; };
    // Offsets are in table pixels. Knob 1 sits 248 - 140 = 108 units below knob 0, which is 216
    // pixels, and the lean adds 4 to give 220.
    const Offset offsets[] = { { 1, 0, 220 }, { 2, 0, 440 }, { 4, 3, 166 }, { 5, 3, 332 }, { 6, 3, 498 } };
    for (const auto& o : offsets)
        for (int f = 0; f < 256; ++f)
        {
            const auto& a = txhw::spr::grooveOrigin[o.knob][f];
            const auto& b = txhw::spr::grooveOrigin[o.base][f];
            EXPECT_LE (std::abs (a.x - b.x), 1) << o.knob << " " << f;
            const int dy = a.y - b.y;
            EXPECT_TRUE (dy == o.low || dy == o.low + 1) << o.knob << " " << f << " " << dy;
        }
}

struct Moments
{
    // Plain sums, not yet divided by weight; a caller that wants a mean must divide, and needs a
    // weight above zero.
    double weight = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
};

// Alpha-weighted moments of a frame, positions in panel units measured from the panel's origin.
Moments moments (const txhw::Sprite& s)
{
    Moments m;
    const juce::Image::BitmapData data (s.image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < s.image.getHeight(); ++y)
        for (int x = 0; x < s.image.getWidth(); ++x)
        {
            const double a = data.getPixelColour (x, y).getAlpha() / 255.0;
            if (a <= 0)
                continue;
            // Takes the pixel's centre and halves it into panel units: column 0 of a frame at x 63
            // counts as 63.25.
            const double px = s.origin.x + (x + 0.5) * 0.5;
            const double py = s.origin.y + (y + 0.5) * 0.5;
            m.weight += a;
            m.x += a * px;
            m.y += a * py;
            m.xx += a * px * px;
            m.yy += a * py * py;
            m.xy += a * px * py;
        }
    return m;
}

// True when the outermost ring of pixels is fully transparent. A shape touching that ring might
// have been cut off by its atlas cell.
bool bordersClear (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const int w = image.getWidth(), h = image.getHeight();
    for (int x = 0; x < w; ++x)
        if (data.getPixelColour (x, 0).getAlpha() != 0 || data.getPixelColour (x, h - 1).getAlpha() != 0)
            return false;
    for (int y = 0; y < h; ++y)
        if (data.getPixelColour (0, y).getAlpha() != 0 || data.getPixelColour (w - 1, y).getAlpha() != 0)
            return false;
    return true;
}

double angleDifference (double a, double b)
{
    // Wraps the difference into -pi to pi. atan2 reports the last step as 45 degrees where
    // stepAngle says 405, and these must compare as equal.
    return std::remainder (a - b, 2 * pi);
}

TEST_F (ArtTest, EachGrooveLiesAtItsStepsAngleRoundTheKnobTop)
{
    for (int k = 0; k < 7; ++k)
    {
        SCOPED_TRACE (k);
        const auto& frames = art->grooves[k];
        ASSERT_EQ (256u, frames.size());

        // Centroids of the 256 grooves, then the circle they run round (least squares).
        std::vector<juce::Point<double>> c;
        double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0, sxz = 0, syz = 0, sz = 0;
        for (const auto& s : frames)
        {
            EXPECT_TRUE (bordersClear (s.image));
            const auto m = moments (s);
            // Stops before the divisions below can meet an empty frame.
            ASSERT_GT (m.weight, 20.0);
            const juce::Point<double> p (m.x / m.weight, m.y / m.weight);
            c.push_back (p);
            const double z = p.x * p.x + p.y * p.y;
            sxx += p.x * p.x; sxy += p.x * p.y; syy += p.y * p.y;
            sx += p.x; sy += p.y; sxz += p.x * z; syz += p.y * z; sz += z;

            // The line itself points along the step's angle (second moments' main axis).
            const double vx = m.xx / m.weight - p.x * p.x, vy = m.yy / m.weight - p.y * p.y;
            // These are central second moments, the spread about the centroid; without subtracting
            // the mean products, the groove's place on the panel would swamp its direction.
            const double vxy = m.xy / m.weight - p.x * p.y;
            const double axis = 0.5 * std::atan2 (2 * vxy, vx - vy);
            // The index comes from the element's address, so s must stay a reference into the
            // vector, not a copy.
            const int f = (int) (&s - frames.data());
            // A line has no front end, so angles are compared modulo half a turn: step 0 lies at
            // 135 degrees but its axis comes out as -45. One step is 270 / 255 = 1.06 degrees, so
            // a groove drawn exactly one step off fails the 0.6 limit.
            EXPECT_LT (std::abs (std::remainder (axis - stepAngle (f), pi)), 0.6 * pi / 180) << f;
        }
        // Solve [sxx sxy sx; sxy syy sy; sx sy n] [a b c] = [sxz syz sz] for x^2+y^2 = a x + b y + c.
        const double n = (double) c.size();
        const double m[3][4] = { { sxx, sxy, sx, sxz }, { sxy, syy, sy, syz }, { sx, sy, n, sz } };
        double A[3][4];
        std::memcpy (A, m, sizeof (A));
        // Elimination needs no row swaps: the matrix is positive definite as long as the centroids
        // do not all lie on one line, so the pivots stay above zero.
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
            {
                const double q = A[j][i] / A[i][i];
                for (int l = i; l < 4; ++l)
                    A[j][l] -= q * A[i][l];
            }
        double sol[3];
        // Back substitution runs from the last row up, because each row needs the unknowns after
        // it.
        for (int i = 2; i >= 0; --i)
        {
            double v = A[i][3];
            for (int l = i + 1; l < 3; ++l)
                v -= A[i][l] * sol[l];
            sol[i] = v / A[i][i];
        }
        // Expanding the circle's equation gives a = 2 * centre x, b = 2 * centre y and c =
        // radius^2 - x^2 - y^2. A circle of radius 20 round (92, 140) has a = 184, b = 280 and c =
        // -27664, and adding 8464 + 19600 returns 400.
        const juce::Point<double> centre (sol[0] / 2, sol[1] / 2);
        const double radius = std::sqrt (sol[2] + centre.x * centre.x + centre.y * centre.y);

        // The grooves turn round the knob's top, which the camera sees a few units off its base.
        EXPECT_LT (centre.getDistanceFrom (knobCentres[k]), 9.0);
        // Knobs 0 to 2 have the larger groove frames, and so the wider circle.
        EXPECT_GT (radius, k < 3 ? 15.0 : 9.0);
        EXPECT_LT (radius, k < 3 ? 25.0 : 16.0);
        // A second pass over the stored centroids, since the centre is known only once all 256
        // have gone into the fit.
        for (int f = 0; f < 256; ++f)
        {
            const auto d = c[(size_t) f] - centre;
            EXPECT_LT (std::abs (angleDifference (std::atan2 (d.y, d.x), stepAngle (f))), 0.6 * pi / 180) << f;
            EXPECT_NEAR (radius, d.getDistanceFromOrigin(), 0.2) << f;
        }
    }
}

TEST_F (ArtTest, FaderCapsAreCentredOnTheirTableRowsWithClearBorders)
{
    for (int f = 0; f < 61; ++f)
    {
        const auto& s = art->fader[(size_t) f];
        EXPECT_TRUE (bordersClear (s.image)) << f;
        const auto m = moments (s);
        ASSERT_GT (m.weight, 500.0);
        // This is the centre of the drawn cap, not of its frame, whose middle is 659 + 82 / 4 =
        // 679.5.
        EXPECT_NEAR (678.0, m.x / m.weight, 1.5) << f;
        EXPECT_NEAR (txhw::spr::faderY[f], m.y / m.weight, 1.0) << f;
    }
}

TEST_F (ArtTest, PlugHeadSitsOnTheSocketAndTheCableReachesTheBottomEdge)
{
    const auto head = moments (art->plugHead);
    EXPECT_NEAR (874.0, head.x / head.weight, 1.0);
    const auto& cord = art->plugCord;
    EXPECT_FLOAT_EQ (500.0f, cord.origin.y + cord.image.getHeight() * 0.5f);
    const juce::Image::BitmapData data (cord.image, juce::Image::BitmapData::readOnly);
    int opaque = 0;
    // Counts fully opaque pixels in the cord's last row, so a cable that faded out or stopped
    // short of the panel's edge would fail even with the right image size.
    for (int x = 0; x < cord.image.getWidth(); ++x)
        opaque += data.getPixelColour (x, cord.image.getHeight() - 1).getAlpha() == 255 ? 1 : 0;
    EXPECT_GE (opaque, 10);
}

TEST_F (ArtTest, ASecondHolderSharesTheFirstsPicturesAndDecodesNothing)
{
    const txhw::Art* first = &art.get();
    const auto* chassisPixels = art->chassis.getPixelData();
    {
        // Scoped so that this holder is gone before the final count, which must fall back to the
        // fixture's one.
        juce::SharedResourcePointer<txhw::Art> second;
        EXPECT_EQ (first, &second.get());
        EXPECT_EQ (2, second.getReferenceCount());
        EXPECT_EQ (chassisPixels, second->chassis.getPixelData());
        EXPECT_EQ (firstPixel (art->grooves[2][200].image), firstPixel (second->grooves[2][200].image));
    }
    EXPECT_EQ (1, art.getReferenceCount());
}
} // namespace
