#include "support/GuiHarness.h"

#include "panel/FunView.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstdlib>

// The hardware panel in the real editor window on a private X server: where it sits on the page,
// that it shows the chassis photograph at every interface size, and a screenshot of it left in
// the artefacts folder (panel-*.png).
namespace
{
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}
// The mean colour of the pixels in that area of the picture.
juce::Colour meanOver (const juce::Image& image, juce::Rectangle<float> area)
{
    const auto a = area.getSmallestIntegerContainer().getIntersection (image.getBounds());
    double r = 0, g = 0, b = 0;
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = std::max (1, a.getWidth() * a.getHeight());
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}
} // namespace

TEST (PanelWindow, ShowsThePanelBelowTheToolbarAtEveryInterfaceSize)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << x.problem();
    gui::EditorDriver driver (x);

    const auto chassis = juce::ImageCache::getFromMemory (BinaryData::hw_chassis_png, BinaryData::hw_chassis_pngSize);
    ASSERT_TRUE (chassis.isValid());

    struct Row
    {
        float scale;
        int width, height;
        const char* file;
    };
    const Row rows[] {
        { 1.0f, 900, 530, "panel-100.png" }, { 0.75f, 675, 397, "panel-75.png" }, { 1.25f, 1125, 662, "panel-125.png" },
        { 1.5f, 1350, 795, "panel-150.png" }, { 2.0f, 1800, 1060, "panel-200.png" },
    };

    driver.send ("played 0"); // the panel at rest, without its intro
    const auto reply = driver.send ("open 0");
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    const auto window = reply["window"].toString();

    for (const auto& r : rows)
    {
        driver.send ("scale 0 " + juce::String (r.scale));
        const auto g = gui::waitForGeometry (x, window, r.width, r.height);
        ASSERT_EQ (g.width, r.width) << r.file;
        // Static places of the chassis, away from every drawn part: the window shows the photograph
        // there, 30 units below the page's top (the toolbar's strip), scaled by the interface size.
        // Compared as the mean over a few units, as resampling mixes the brushed texture.
        const auto mismatches = [&] (const juce::Image& shot)
        {
            juce::StringArray found;
            for (auto [px, py] : { std::pair { 450.0f, 14.0f }, { 250.0f, 470.0f }, { 600.0f, 420.0f }, { 300.0f, 40.0f } })
            {
                const auto seen = meanOver (shot, { (px - 3.0f) * r.scale, (py + 30.0f - 3.0f) * r.scale, 6.0f * r.scale, 6.0f * r.scale });
                const auto photo = meanOver (chassis, { (px - 3.0f) * 2.0f, (py - 3.0f) * 2.0f, 12.0f, 12.0f });
                if (channelDistance (seen, photo) > 6)
                    found.add (juce::String (r.file) + " at panel " + juce::String (px) + "," + juce::String (py) + ": "
                               + seen.toDisplayString (false) + " vs " + photo.toDisplayString (false));
            }
            return found;
        };
        // The window paints in its own time: screenshots until it shows the page at this size.
        const auto shot = gui::screenshotShowing (x, window, gui::artefacts().getChildFile (r.file),
                                                  [&] (const juce::Image& image) { return mismatches (image).isEmpty(); });
        ASSERT_TRUE (shot.isValid()) << r.file;
        EXPECT_EQ (mismatches (shot).joinIntoString ("\n"), "");

        // The fader cap sits at the bottom of its travel at 0 %: drawn over the photograph there.
        const auto capX = juce::roundToInt (678.0f * r.scale), capY = juce::roundToInt ((398.0f + 30.0f) * r.scale);
        EXPECT_GT (channelDistance (shot.getPixelAt (capX, capY), chassis.getPixelAt (678 * 2, 398 * 2)), 0) << r.file;
    }

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}

TEST (PanelWindow, ThePictureOfItselfTakesEveryChangeAtEveryInterfaceSize)
{
    // With the disc spinning, every frame marks the disc's bounds for painting into the panel's
    // picture; each paint takes them. At 125 % the panel's corner lies on half pixels of the
    // window, and at 75 % the static layer is resampled: the picture is painted there too, so the
    // list of areas stays short instead of growing by one a frame.
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << x.problem();
    gui::EditorDriver driver (x);
    driver.send ("played 0");
    const auto reply = driver.send ("open 0");
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    ASSERT_TRUE ((bool) driver.send ("audio 0 110 0.5")["ok"]);
    driver.send ("param 0 amount 0.8");

    for (const auto scale : { 1.25f, 0.75f, 1.0f })
    {
        driver.send ("scale 0 " + juce::String (scale));
        // Long enough for far more frames than the list may hold.
        driver.send ("wait 2000");
        const auto info = driver.sendUntil ("info 0", [] (const juce::var& v) { return (bool) v["discValid"]; });
        ASSERT_TRUE ((bool) info["discValid"]) << "the disc does not spin at " << scale;
        EXPECT_LE ((int) info["stale"], 4) << "at " << scale;
        EXPECT_LE ((int) info["staleCapacity"], (int) FunView::maxStale) << "at " << scale;
    }

    driver.send ("audio 0 0");
    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
