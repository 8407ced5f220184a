#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <cmath>

// The disc in the real editor window on a private X server, with audio played through the
// processor on an audio thread of the driver's own: it spins and bends while the sound flows and
// the amount is up, comes back to the still picture when both stop, and then costs the process
// little. The screenshots stay in the artefacts folder (disc-*.png; the README's picture is
// disc-spin-1.png).
namespace
{
// The mean difference per channel between two screenshots over the disc's reflective ring
// (radii 75 to 170 round the disc centre, 30 units below the window's top for the toolbar).
double ringDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Point<float> centre { 450.0f, 248.0f + 30.0f };
    double sum = 0.0;
    int n = 0;
    for (int y = 278 - 170; y <= 278 + 170; y += 2)
        for (int x = 450 - 170; x <= 450 + 170; x += 2)
        {
            const auto r = centre.getDistanceFrom ({ (float) x, (float) y });
            if (r < 75.0f || r > 170.0f)
                continue;
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            n += 3;
        }
    return n > 0 ? sum / n : 0.0;
}

// CPU seconds the driver used over a wait of that many milliseconds, per second.
double cpuShare (gui::EditorDriver& driver, int milliseconds)
{
    const auto before = (double) driver.send ("cpu")["seconds"];
    const auto start = juce::Time::getMillisecondCounterHiRes();
    driver.send ("wait " + juce::String (milliseconds));
    const auto after = (double) driver.send ("cpu")["seconds"];
    return (after - before) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}
} // namespace

TEST (DiscWindow, SpinsWithSoundAndComesBackToRest)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << "Xvfb did not start";
    gui::EditorDriver driver (x);

    driver.send ("played 0"); // no intro over the disc in the pictures
    const auto reply = driver.send ("open 0");
    ASSERT_TRUE ((bool) reply["ok"]) << juce::JSON::toString (reply);
    const auto window = reply["window"].toString();
    driver.send ("scale 0 1");
    ASSERT_EQ (gui::waitForGeometry (x, window, 900, 530).width, 900);
    driver.send ("param 0 amount 0");
    driver.send ("wait 500");
    const auto still = gui::screenshot (x, window, gui::artefacts().getChildFile ("disc-still.png"));
    ASSERT_TRUE (still.isValid());

    // Sound through the plug-in and the amount raised: the disc changes from frame to frame and
    // looks nothing like the still disc.
    ASSERT_TRUE ((bool) driver.send ("audio 0 110 0.5")["ok"]);
    driver.send ("param 0 amount 0.8");
    driver.send ("wait 1500");
    const auto spinning = cpuShare (driver, 2000);
    const auto first = gui::screenshot (x, window, gui::artefacts().getChildFile ("disc-spin-1.png"));
    driver.send ("wait 150");
    const auto second = gui::screenshot (x, window, gui::artefacts().getChildFile ("disc-spin-2.png"));
    ASSERT_TRUE (first.isValid() && second.isValid());
    EXPECT_GT (ringDifference (first, second), 3.0) << "the disc did not move between the screenshots";
    EXPECT_GT (ringDifference (first, still), 3.0) << "the spinning disc looks like the still one";
    EXPECT_GT (ringDifference (second, still), 3.0) << "the spinning disc looks like the still one";

    // Audio stopped and the amount at 0: the disc coasts to a whole turn and the still picture
    // returns.
    driver.send ("audio 0 0");
    driver.send ("param 0 amount 0");
    juce::Image rest;
    double left = 1.0e9;
    for (int waited = 0; waited < 60000 && left > 0.25; waited += 500)
    {
        driver.send ("wait 500");
        rest = gui::screenshot (x, window, gui::artefacts().getChildFile ("disc-rest.png"));
        if (rest.isValid())
            left = ringDifference (rest, still);
    }
    EXPECT_LE (left, 0.25) << "the still disc did not return";

    // At rest the process repaints nothing: a small part of what it used while the disc spun
    // with the sound.
    const auto resting = cpuShare (driver, 3000);
    EXPECT_LT (resting, 0.5 * spinning) << "at rest " << resting << ", spinning " << spinning;
    std::cout << "CPU share of the driver: spinning with audio " << spinning << ", at rest " << resting << std::endl;

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
