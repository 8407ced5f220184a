/*
 * Checks three drawing functions pixel by pixel with small made-up pictures. makeFoldMask turns a
 * picture's alpha into a grid of coverage values, renderFolded draws that grid in one colour for a
 * given fold amount, time and spread, and writeImage turns a buffer of premultiplied floats into
 * an image. Most fold tests run picture, mask and frame in that order and compare the frame with
 * the geometry worked out in the test. Nothing is shared between tests. The last one computes the
 * shifted bands a second time on its own and checks that the frame has them in the same rows.
 */
#include "editor/ui/FoldMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// A picture whose alpha differs per pixel (a gradient with fully transparent and fully opaque
// blocks), so a misplaced or mirrored sample shows.
juce::Image patternPicture (int w, int h)
{
    // The last argument clears the image to transparent before it is drawn on.
    juce::Image picture (juce::Image::ARGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Blocks of 4 x 3 pixels take turns being opaque, clear and graded. Pixel 0,0 is
            // opaque, 4,0 is clear, and 8,0 keeps its gradient value 8 x 37 = 296, modulo 256 =
            // 40.
            int alpha = (x * 37 + y * 11) % 256;
            if ((x / 4 + y / 3) % 3 == 0)
                alpha = 255;
            else if ((x / 4 + y / 3) % 3 == 1)
                alpha = 0;
            // The mask keeps coverage only, so this colour must not turn up in a frame; frames
            // take the colour passed to renderFolded.
            picture.setPixelAt (x, y, juce::Colour ((juce::uint8) 10, (juce::uint8) 200, (juce::uint8) 90, (juce::uint8) alpha));
        }
    return picture;
}

// With alpha 255 everywhere, any clear pixel in a frame comes from the fold or the margin and not
// from the picture.
juce::Image opaquePicture (int w, int h)
{
    juce::Image picture (juce::Image::ARGB, w, h, true);
    picture.clear (picture.getBounds(), juce::Colours::white);
    return picture;
}

// JUCE returns a transparent colour for a position outside the image, so such a read gives 0 and
// no error.
int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

TEST (FoldMask, MaskHoldsThePicturesAlphaAtItsOwnSize)
{
    const auto picture = patternPicture (24, 12);
    const auto mask = txui::makeFoldMask (picture, 24, 12);
    ASSERT_EQ (mask.width, 24);
    ASSERT_EQ (mask.height, 12);
    // Fatal, because the loop below indexes the coverage row by row as y * 24 + x.
    ASSERT_EQ (mask.coverage.size(), 24u * 12u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_NEAR (mask.coverage[(size_t) (y * 24 + x)], picture.getPixelAt (x, y).getAlpha() / 255.0f, 1.5f / 255.0f)
                << "pixel " << x << "," << y;
}

TEST (FoldMask, MaskStretchesThePictureWithoutKeepingItsAspect)
{
    // Left half opaque, right half clear; stretched to a much wider and taller mask.
    juce::Image picture (juce::Image::ARGB, 2, 1, true);
    // Only the alpha counts, so black serves as well as any colour.
    picture.setPixelAt (0, 0, juce::Colours::black);
    const auto mask = txui::makeFoldMask (picture, 80, 30);
    ASSERT_EQ (mask.width, 80);
    ASSERT_EQ (mask.height, 30);
    for (int y = 0; y < 30; ++y)
    {
        // Keeping the 2:1 aspect would put a 60 x 30 picture in columns 10 to 69 and leave column
        // 5 clear. Both columns lie far from the seam at 40, where smoothing may blend the halves.
        EXPECT_GT (mask.coverage[(size_t) (y * 80 + 5)], 0.9f) << "row " << y;
        EXPECT_LT (mask.coverage[(size_t) (y * 80 + 74)], 0.1f) << "row " << y;
    }
}

TEST (FoldMask, NullPictureAndSizesBelowOneGiveABlankMaskOfAtLeastOnePixel)
{
    // wantW and wantH are the asked size with each side raised to at least 1 on its own: 0 x 7
    // becomes 1 x 7.
    struct Row { const char* name; int w, h, wantW, wantH; };
    const Row rows[] = {
        { "zero", 0, 0, 1, 1 },
        { "negative", -5, -2, 1, 1 },
        { "zero width", 0, 7, 1, 7 },
        { "odd", 3, 5, 3, 5 },
    };
    for (const auto& row : rows)
    {
        const auto mask = txui::makeFoldMask (juce::Image(), row.w, row.h);
        EXPECT_EQ (mask.width, row.wantW) << row.name;
        EXPECT_EQ (mask.height, row.wantH) << row.name;
        ASSERT_EQ (mask.coverage.size(), (size_t) (row.wantW * row.wantH)) << row.name;
        for (auto c : mask.coverage)
            EXPECT_EQ (c, 0.0f) << row.name;

        // Even the full fold with spread must draw nothing from a blank mask.
        const auto frame = txui::renderFolded (mask, 1.0f, 0.3, 1.0f, juce::Colours::black);
        ASSERT_TRUE (frame.isValid()) << row.name;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
                EXPECT_EQ (alphaAt (frame, x, y), 0) << row.name;
    }
}

TEST (FoldMask, FrameIsWiderAndTallerByTheSpread)
{
    // 1.9 x 5 and 1.9 x 15 land on halves in single precision, which round to even.
    struct Row { const char* name; int w, h; float spread; int wantW, wantH; };
    // Width is 1.9 times the mask, rounded: 5 gives 9.5 and so 10, 15 gives 28.5 and so 28. Height
    // grows by 40 rows per unit of spread: 10 rows with spread 0.5 become 30.
    const Row rows[] = {
        { "no spread", 100, 50, 0.0f, 190, 50 },
        { "spread 1", 100, 50, 1.0f, 190, 90 },
        { "spread 0.5", 40, 10, 0.5f, 76, 30 },
        { "half rounds up to even", 5, 4, 0.0f, 10, 4 },
        { "half rounds down to even", 15, 4, 0.0f, 28, 4 },
        { "one pixel", 1, 1, 0.0f, 2, 1 },
    };
    for (const auto& row : rows)
    {
        const auto mask = txui::makeFoldMask (opaquePicture (row.w, row.h), row.w, row.h);
        // The size must not depend on the amount, so that the frames of one animation all fit the
        // same area.
        for (float amount : { 0.0f, 0.2f, 1.0f })
        {
            const auto frame = txui::renderFolded (mask, amount, 0.7, row.spread, juce::Colours::black);
            EXPECT_EQ (frame.getWidth(), row.wantW) << row.name << " amount " << amount;
            EXPECT_EQ (frame.getHeight(), row.wantH) << row.name << " amount " << amount;
            EXPECT_EQ (frame.getFormat(), juce::Image::ARGB) << row.name;
        }
    }
}

TEST (FoldMask, UnfoldedFrameIsThePictureCentredInTheColour)
{
    const int w = 40, h = 16;
    const float spread = 0.5f; // 20 rows more: 10 empty above and below
    const auto picture = patternPicture (w, h);
    const auto mask = txui::makeFoldMask (picture, w, h);
    const juce::Colour colour (0xff3060c0);

    // An amount as small as 0.003 still has to give the flat picture.
    for (float amount : { 0.0f, 0.003f })
    {
        const auto frame = txui::renderFolded (mask, amount, 2.5, spread, colour);
        ASSERT_EQ (frame.getWidth(), 76);
        ASSERT_EQ (frame.getHeight(), 36);
        // For these sizes left is (76 - 40) / 2 = 18 and top is (36 - 16) / 2 = 10.
        const int left = (76 - w) / 2, top = (36 - h) / 2;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const bool inside = x >= left && x < left + w && y >= top && y < top + h;
                // Taken from the mask and not from the picture, so that small differences from
                // making the mask do not count here.
                const int want = inside ? juce::roundToInt (mask.coverage[(size_t) ((y - top) * w + x - left)] * 255.0f) : 0;
                ASSERT_NEAR (alphaAt (frame, x, y), want, 1) << "amount " << amount << " pixel " << x << "," << y;
                // The colour is compared at full alpha only: ARGB images store premultiplied
                // bytes, which lose colour precision as alpha falls.
                if (want == 255)
                {
                    ASSERT_EQ (frame.getPixelAt (x, y).getARGB(), colour.getARGB()) << "pixel " << x << "," << y;
                }
            }
    }
}

TEST (FoldMask, ColoursAlphaIsIgnored)
{
    const auto mask = txui::makeFoldMask (opaquePicture (10, 6), 10, 6);
    const auto frame = txui::renderFolded (mask, 0.0f, 0.0, 0.0f, juce::Colour (0x00ff0000));
    // The frame is 19 x 6, so 9,3 lies in its middle. The colour's own alpha is 0, yet the pixel
    // has to come out opaque.
    EXPECT_EQ (frame.getPixelAt (9, 3).getARGB(), 0xffff0000u);
}

TEST (FoldMask, CentreColumnAlwaysSamplesThePicturesCentre)
{
    // Without bands the fold maps the middle of the frame onto the middle of the picture in every
    // row, whatever the ripple makes of the fold depth there.
    const int w = 40, h = 20;
    juce::Image picture (juce::Image::ARGB, w, h, true);
    for (int y = 0; y < h; ++y)
        picture.setPixelAt (w / 2, y, juce::Colours::black);
    const auto mask = txui::makeFoldMask (picture, w, h);
    // Amounts stay at 0.25 or below, where the frame has no sideways bands to move the centre.
    for (float amount : { 0.01f, 0.1f, 0.25f })
        for (double time : { 0.0, 0.37, 1.9 })
        {
            const auto frame = txui::renderFolded (mask, amount, time, 0.0f, juce::Colours::black);
            // Frame column 38 of 76 has to show picture column 20, the only opaque one. A shift by
            // a single source column would read 0.
            for (int y = 0; y < frame.getHeight(); ++y)
                EXPECT_EQ (alphaAt (frame, frame.getWidth() / 2, y), 255) << "amount " << amount << " time " << time << " row " << y;
        }
}

TEST (FoldMask, FoldIsMirrorSymmetricWithoutBands)
{
    // The triangle fold is an odd function of the column, so a picture symmetric about its middle
    // folds into a frame symmetric about the frame's middle (column x pairs with width - x). The
    // outermost columns stay clear: a sample just past the last column is skipped while its mirror
    // image reads the first one.
    const int w = 60, h = 24;
    juce::Image picture (juce::Image::ARGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 2; x < w / 2; ++x)
        {
            // Stripes five columns wide alternate between 255 and 60, so a sample from the wrong
            // stripe differs far more than the tolerance of 1.
            const auto alpha = (juce::uint8) (((x / 5) % 2 == 0) ? 255 : 60);
            picture.setPixelAt (x, y, juce::Colours::black.withAlpha (alpha));
            picture.setPixelAt (w - 1 - x, y, juce::Colours::black.withAlpha (alpha));
        }
    const auto mask = txui::makeFoldMask (picture, w, h);
    for (float amount : { 0.1f, 0.25f })
    {
        const auto frame = txui::renderFolded (mask, amount, 0.8, 0.0f, juce::Colours::black);
        int compared = 0, differing = 0;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 1; x < frame.getWidth(); ++x)
            {
                // x starts at 1 because column 0 would pair with column width, just outside the
                // frame.
                ++compared;
                if (std::abs (alphaAt (frame, x, y) - alphaAt (frame, frame.getWidth() - x, y)) > 1)
                    ++differing;
            }
        // Nearest sampling may split a pixel that falls exactly on a column boundary.
        EXPECT_LT (differing, compared / 100) << "amount " << amount;
    }
}

TEST (FoldMask, FoldBringsOuterLobesThatFadeWithinTheirWidth)
{
    const int w = 40, h = 10;
    const auto mask = txui::makeFoldMask (opaquePicture (w, h), w, h);
    struct Row { const char* name; float amount; };
    const Row rows[] = { { "flat", 0.0f }, { "mild", 0.1f }, { "deep", 0.6f }, { "full", 1.0f } };
    for (const auto& row : rows)
    {
        const auto frame = txui::renderFolded (mask, row.amount, 0.45, 0.0f, juce::Colours::black);
        const float halfW = frame.getWidth() / 2.0f;
        // The fold may reach 0.7 x amount beyond the picture's edge, measured in half picture
        // widths: 1.7 at full amount. The extra 0.001 absorbs rounding.
        const float reach = 1.0f + 0.7f * row.amount + 0.001f;
        bool lobeSeen = false;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                // Distance from the middle in half picture widths: 1 is the picture's edge, 20
                // columns out, and the frame ends at 38 / 20 = 1.9.
                const float u = std::abs ((x - halfW) / (w / 2.0f));
                const int alpha = alphaAt (frame, x, y);
                if (u >= reach)
                {
                    EXPECT_EQ (alpha, 0) << row.name << " pixel " << x << "," << y;
                }
                if (u > 1.0f && alpha > 0)
                    lobeSeen = true;
            }
        // Works both ways: the flat frame must show nothing outside the picture, and the folded
        // ones must show something.
        EXPECT_EQ (lobeSeen, row.amount > 0.05f) << row.name;
    }
}

TEST (FoldMask, RowsMoveInStepsOfTheRowStep)
{
    // amount 0.25 and spread 2: steps of 5 x 2 x 0.25 + 1 = 3.5 rows, no bands; rows of one step
    // show the same source row with the same fold, fringes included.
    const auto mask = txui::makeFoldMask (patternPicture (30, 20), 30, 20);
    // Rows 0 to 3 form the first step, 4 to 6 the second, 7 to 10 the third: four and three rows
    // in turn.
    const float q = 3.5f;
    const auto frame = txui::renderFolded (mask, 0.25f, 1.3, 2.0f, juce::Colours::black);
    bool stepSeen = false;
    for (int y = 1; y < frame.getHeight(); ++y)
    {
        const bool sameStep = std::floor (y / q) == std::floor ((y - 1) / q);
        bool rowsEqual = true;
        for (int x = 0; x < frame.getWidth(); ++x)
            rowsEqual = rowsEqual && frame.getPixelAt (x, y) == frame.getPixelAt (x, y - 1);
        // Equality is demanded only within a step. Rows of different steps may still match, for
        // instance where both are empty.
        if (sameStep)
        {
            EXPECT_TRUE (rowsEqual) << "row " << y;
        }
        else if (! rowsEqual)
            stepSeen = true;
    }
    // Without this, a frame with no change from row to row would pass the loop above.
    EXPECT_TRUE (stepSeen);
}

TEST (FoldMask, FringesOnlyWhenTheirDistanceExceedsOnePixel)
{
    const auto mask = txui::makeFoldMask (patternPicture (40, 16), 40, 16);
    const juce::Colour colour (0xff18181a);
    struct Row { const char* name; float amount, spread; bool fringes; };
    // The distance is 9 x spread x amount with the fraction dropped: 0.9 gives 0, 1.8 gives 1, 4.5
    // gives 4. Only the last two rows exceed one pixel.
    const Row rows[] = {
        { "distance 0", 0.5f, 0.2f, false },
        { "distance 1", 0.2f, 1.0f, false }, // 9 x 1 x 0.2 = 1.8
        { "distance 4", 0.5f, 1.0f, true },
        { "distance 9", 1.0f, 1.0f, true },
    };
    for (const auto& row : rows)
    {
        const auto frame = txui::renderFolded (mask, row.amount, 0.6, row.spread, colour);
        bool otherHue = false;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const auto c = frame.getPixelAt (x, y);
                // Faint pixels are left out, since their colour is rounded coarsely when the
                // premultiplied value is divided by alpha again. The tolerance of 4 covers what
                // remains of that rounding.
                if (c.getAlpha() >= 128
                    && (std::abs (c.getRed() - colour.getRed()) > 4 || std::abs (c.getGreen() - colour.getGreen()) > 4
                        || std::abs (c.getBlue() - colour.getBlue()) > 4))
                    otherHue = true;
            }
        EXPECT_EQ (otherHue, row.fringes) << row.name;
    }
}

TEST (FoldMask, SameArgumentsGiveTheSameFrameAndTimeMovesIt)
{
    const auto mask = txui::makeFoldMask (patternPicture (32, 16), 32, 16);
    const auto equalImages = [] (const juce::Image& a, const juce::Image& b)
    {
        // Different sizes settle it; after this check both images have the same pixel positions.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto a = txui::renderFolded (mask, 0.8f, 1.0, 1.0f, juce::Colours::black);
    const auto b = txui::renderFolded (mask, 0.8f, 1.0, 1.0f, juce::Colours::black);
    EXPECT_TRUE (equalImages (a, b));
    // 1.0 and 1.04 lie in the same 0.05 s slot, number 20, so the bands are the same and cannot be
    // what makes the frames differ.
    const auto later = txui::renderFolded (mask, 0.8f, 1.04, 1.0f, juce::Colours::black);
    EXPECT_FALSE (equalImages (a, later)); // the ripple moves within a time slot
}

TEST (FoldMask, OddInputsDoNotCrash)
{
    txui::FoldMask handMade; // 1 x 1 with no coverage at all
    txui::FoldMask wrongSize;
    // Claims 100 cells but holds 5, so code that trusts width and height would read past the end
    // of the vector.
    wrongSize.width = 10;
    wrongSize.height = 10;
    wrongSize.coverage.assign (5, 1.0f);
    const auto odd = txui::makeFoldMask (opaquePicture (7, 3), 3, 7);
    // Spread -5 would take 200 rows off the height and make it negative if used as it is. The
    // times 1e300 and NaN do not fit any integer slot number, and -0.04 falls in a slot below
    // zero.
    for (const txui::FoldMask* mask : std::vector<const txui::FoldMask*> { &handMade, &wrongSize, &odd })
        for (float spread : { -5.0f, 0.0f, 1.0f })
            for (double time : { -1.0e300, -0.04, 0.0, 0.04, 1.0e300, std::nan ("") })
            {
                const auto frame = txui::renderFolded (*mask, 1.0f, time, spread, juce::Colours::black);
                EXPECT_TRUE (frame.isValid());
            }
}

TEST (FoldMask, WriteImageRoundTripsPremultipliedColour)
{
    const int w = 9, h = 5; // odd on purpose
    std::vector<float> pixels ((size_t) (w * h * 4));
    // A fixed seed gives the same colours on every run, so a failure can be repeated.
    juce::Random random (42);
    std::vector<juce::Colour> want;
    for (int i = 0; i < w * h; ++i)
    {
        // Alpha stays between 128 and 255. At 128, one step in a stored premultiplied byte is
        // worth about 255 / 128 = 2 colour steps, which is the tolerance used below.
        const auto c = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                     (juce::uint8) random.nextInt (256), (juce::uint8) (128 + random.nextInt (128)));
        want.push_back (c);
        const float a = c.getAlpha() / 255.0f;
        // The buffer mixes two ranges: red, green and blue run from 0 to 255 and are already
        // multiplied by alpha, while alpha itself runs from 0 to 1.
        pixels[(size_t) i * 4 + 0] = c.getRed() * a;
        pixels[(size_t) i * 4 + 1] = c.getGreen() * a;
        pixels[(size_t) i * 4 + 2] = c.getBlue() * a;
        pixels[(size_t) i * 4 + 3] = a;
    }
    juce::Image image;
    txui::writeImage (pixels, w, h, image, { 3, 2, 1, 1 }); // a null image is made and written whole
    ASSERT_EQ (image.getWidth(), w);
    ASSERT_EQ (image.getHeight(), h);
    ASSERT_EQ (image.getFormat(), juce::Image::ARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto got = image.getPixelAt (x, y);
            const auto& c = want[(size_t) (y * w + x)];
            EXPECT_EQ (got.getAlpha(), c.getAlpha()) << x << "," << y;
            EXPECT_NEAR (got.getRed(), c.getRed(), 2) << x << "," << y;
            EXPECT_NEAR (got.getGreen(), c.getGreen(), 2) << x << "," << y;
            EXPECT_NEAR (got.getBlue(), c.getBlue(), 2) << x << "," << y;
        }
}

TEST (FoldMask, WriteImageMakesNearlyClearPixelsTransparent)
{
    // Four floats per pixel, alpha last. 0.002 x 255 = 0.51 would round to 1, so the clear first
    // pixel comes from a cut-off and not from rounding; 0.0021 x 255 = 0.54 lies above the cut-off
    // and gives 1.
    std::vector<float> pixels { 200.0f, 100.0f, 50.0f, 0.002f, 0.9f, 0.9f, 0.9f, 0.0021f };
    juce::Image image;
    txui::writeImage (pixels, 2, 1, image, { 0, 0, 2, 1 });
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0u);
    EXPECT_EQ (image.getPixelAt (1, 0).getAlpha(), 1);
}

TEST (FoldMask, WriteImageWritesOnlyTheAreaOfAFittingImage)
{
    const int w = 6, h = 4;
    std::vector<float> pixels ((size_t) (w * h * 4), 0.0f);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i + 3] = 1.0f; // opaque black everywhere
    // Has the buffer's size and format, so it must be kept. If writeImage made a new image, the
    // pixels outside the area would lose their white.
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::white);

    struct Row { const char* name; juce::Rectangle<int> area; int x, y; bool written; };
    // Areas are x, y, width, height. The area 1,1,2,2 covers columns 1 and 2, so column 3 stays
    // white; -3,3,4,5 reaches from column -3 to 0 and keeps only column 0 after clipping.
    const Row rows[] = {
        { "inside", { 1, 1, 2, 2 }, 2, 2, true },
        { "beside", { 1, 1, 2, 2 }, 3, 1, false },
        { "left edge clipped", { -3, 3, 4, 5 }, 0, 3, true },
        { "top above the buffer", { 5, -2, 1, 3 }, 5, 0, true },
        { "empty", { 4, 0, 0, 4 }, 4, 0, false },
    };
    for (const auto& row : rows)
    {
        // White again for each row, so that a black pixel can only come from this row's call.
        image.clear (image.getBounds(), juce::Colours::white);
        txui::writeImage (pixels, w, h, image, row.area);
        ASSERT_EQ (image.getWidth(), w) << row.name;
        EXPECT_EQ (image.getPixelAt (row.x, row.y).getARGB(), row.written ? 0xff000000u : 0xffffffffu) << row.name;
    }
}

TEST (FoldMask, WriteImageSurvivesEmptySizesAndShortBuffers)
{
    juce::Image image;
    txui::writeImage ({}, 0, 0, image, { 0, 0, 0, 0 });
    // With no pixels to hold, the null image stays null; one side of 0 is enough for that, as the
    // next call shows.
    EXPECT_FALSE (image.isValid());
    txui::writeImage ({}, 5, 0, image, { 0, 0, 5, 0 });
    EXPECT_FALSE (image.isValid());

    // Too few floats for the size: the image gets its size but stays clear.
    txui::writeImage (std::vector<float> (8, 1.0f), 3, 3, image, { 0, 0, 3, 3 });
    ASSERT_EQ (image.getWidth(), 3);
    // 3 x 3 pixels need 36 floats and 8 are given. Pixel 0,0 has all four of its values, so
    // finding it clear shows that a short buffer is not used even in part.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0u);
}
} // namespace

namespace
{
// The bands of one 0.05 s slot as the effect defines them: a 64-bit LCG (x * 0x5DEECE66D + 11,
// bits 16..47 scaled to [0, 1)) seeded with the slot number + 100 gives seven band edges, sorted,
// then the three bands' sideways offsets of up to 0.4 * amount.
struct Bands
{
    // The three bands use the first six sorted edges in pairs. The seventh bounds no band, but
    // drawing it moves the generator on, so the offsets come from draws 8 to 10.
    std::array<float, 7> edges {};
    std::array<float, 3> offsets {};

    Bands (std::int64_t slot, float amount)
    {
        // Unsigned, so the multiplication below wraps without undefined behaviour. Bits 16 to 47
        // depend only on the bits at or below them, so wrapping at 64 bits does not change them.
        auto x = static_cast<std::uint64_t> (slot + 100);
        const auto next = [&x]
        {
            x = x * 25214903917ull + 11ull;
            // The cast after the shift keeps 32 bits. Values close to the top can round up to 1.0
            // as a float, and the cap keeps the result below 1.
            return std::min (static_cast<float> (static_cast<std::uint32_t> (x >> 16)) * 2.3283064365386963e-10f, 0.99999988f);
        };
        for (auto& e : edges)
            e = next();
        // Sorted so that the pairs cannot overlap, and done after all seven draws, which leaves
        // the order of the generator's numbers alone.
        std::sort (edges.begin(), edges.end());
        // Maps a draw from 0..1 to -1..1 and scales it: at amount 0.8 an offset lies within 0.32
        // either way.
        for (auto& o : offsets)
            o = (2.0f * next() - 1.0f) * 0.4f * amount;
    }

    // The band a row at this fraction of the frame's height lies in, or -1.
    int bandAt (float t) const
    {
        // Both comparisons are strict, so a row exactly on an edge lies in no band, as do the rows
        // between one pair and the next.
        for (int k = 0; k < 3; ++k)
            if (edges[(size_t) (2 * k)] < t && t < edges[(size_t) (2 * k + 1)])
                return k;
        return -1;
    }
};
} // namespace

// Rows come in steps of 5 * spread * amount + 1 rows that sample the same picture row; within such
// a step two neighbouring rows differ exactly where a band (shifted sideways) begins or ends.
TEST (FoldMask, BandsLieWhereTheirSlotsSeedPutsThem)
{
    const auto mask = txui::makeFoldMask (patternPicture (64, 32), 64, 32);
    const float amount = 0.8f, spread = 1.0f;
    // 5 x 1.0 x 0.8 + 1 = 5, so the steps are rows 0 to 4, 5 to 9 and so on.
    const auto step = 5.0f * spread * amount + 1.0f;
    int edgesSeen = 0;
    for (int slot : { 0, 1, 7, 20, 33 })
    {
        // 0.01 s into the slot, so that rounding at a slot's border cannot pick its neighbour:
        // slot 7 is drawn at 0.36 s.
        const auto frame = txui::renderFolded (mask, amount, slot * 0.05 + 0.01, spread, juce::Colours::black);
        const Bands bands (slot, amount);
        // Compares row y with the one below it, so callers have to keep y + 1 inside the frame.
        const auto sameRow = [&] (int y)
        {
            for (int x = 0; x < frame.getWidth(); ++x)
                if (frame.getPixelAt (x, y) != frame.getPixelAt (x, y + 1))
                    return false;
            return true;
        };
        const auto blank = [&] (int y)
        {
            for (int x = 0; x < frame.getWidth(); ++x)
                if (frame.getPixelAt (x, y).getAlpha() != 0)
                    return false;
            return true;
        };
        for (int y = 0; y + 1 < frame.getHeight(); ++y)
        {
            if (std::floor ((float) y / step) != std::floor ((float) (y + 1) / step))
                continue; // a new step may sample another picture row
            if (blank (y) && blank (y + 1))
                continue; // above or below the picture
            const auto a = bands.bandAt ((float) y / (float) frame.getHeight());
            const auto b = bands.bandAt ((float) (y + 1) / (float) frame.getHeight());
            const auto offsetA = a < 0 ? 0.0f : bands.offsets[(size_t) a];
            const auto offsetB = b < 0 ? 0.0f : bands.offsets[(size_t) b];
            // An offset of 1 is half the picture's width, 32 columns, so two offsets less than
            // 0.0625 apart shift by under two pixels.
            if (a != b && std::abs (offsetA - offsetB) * 32.0f < 2.0f)
                continue; // a shift of less than two pixels may not show
            // Checks both directions: a band edge has to show as a difference, and a difference
            // without a band edge is a failure too.
            EXPECT_EQ (sameRow (y), a == b) << "slot " << slot << " rows " << y << " and " << y + 1;
            edgesSeen += a != b ? 1 : 0;
        }
    }
    // The loop skips many rows, so this makes sure that enough band edges were really compared.
    EXPECT_GT (edgesSeen, 5);
}
