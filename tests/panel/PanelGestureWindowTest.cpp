#include "engine/ParameterIds.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

// The panel's mouse handling in the real editor window on a private X server, with the X server's
// own pointer: a knob drag hides the pointer, changes the knob by its drag rate, puts the pointer
// back where the press was, and is one undo step; a fader drag puts the pointer back on the cap; a
// click on the soft-clip button flips it; a double click resets a knob.
namespace
{
juce::Point<int> pointer (const gui::XServer& x)
{
    const auto out = gui::runTool (x, { "xdotool", "getmouselocation", "--shell" });
    if (! out)
        return { -1, -1 };
    juce::StringArray lines;
    lines.addLines (*out);
    juce::Point<int> p;
    for (const auto& l : lines)
    {
        if (l.startsWith ("X="))
            p.x = l.substring (2).getIntValue();
        if (l.startsWith ("Y="))
            p.y = l.substring (2).getIntValue();
    }
    return p;
}

TEST (PanelGestureWindow, KnobDragAndSoftClipClickInTheWindow)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << x.problem();
    gui::EditorDriver driver (x);

    const auto window = gui::openAtRest (x, driver);
    ASSERT_TRUE (window.isNotEmpty());

    const auto value = [&] (const char* id) { return (float) driver.send (juce::String ("param 0 ") + id)["value"]; };
    // The X events of a gesture reach the driver in their own time: its answers are awaited.
    const auto valueBecomes = [&] (const char* id, float expected, float tolerance)
    {
        return (float) driver.sendUntil (juce::String ("param 0 ") + id, [&] (const juce::var& answer)
        {
            return std::abs ((float) answer["value"] - expected) <= tolerance;
        })["value"];
    };
    const auto pointerReaches = [&] (juce::Point<float> target, float tolerance)
    {
        juce::Point<int> seen;
        testsupport::waitUntil ([&]
        {
            seen = pointer (x);
            return seen.toFloat().getDistanceFrom (target) <= tolerance;
        });
        return seen;
    };
    driver.send (juce::String ("param 0 ") + ParamIds::tone + " 0.5");
    const auto start = value (ParamIds::tone);
    driver.send ("wait 800"); // far apart, so the drag cannot merge into the step before

    // The tone knob's centre is at panel (818, 136); the panel sits 30 units below the toolbar.
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, "818", "166", "sleep", "0.2" }));
    const auto pressedAt = pointer (x);
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousedown", "1", "sleep", "0.2",
                                    "mousemove_relative", "--", "0", "-25", "sleep", "0.05",
                                    "mousemove_relative", "--", "0", "-25", "sleep", "0.05",
                                    "mousemove_relative", "--", "0", "-25", "sleep", "0.05",
                                    "mousemove_relative", "--", "0", "-25", "sleep", "0.2",
                                    "mouseup", "1", "sleep", "0.2" }));

    // 100 units up at 1000 units for the full range.
    EXPECT_NEAR (valueBecomes (ParamIds::tone, start + 0.1f, 0.01f), start + 0.1f, 0.01f);
    const auto after = pointerReaches (pressedAt.toFloat(), 1.0f);
    EXPECT_LE (std::abs (after.x - pressedAt.x), 1) << "the pointer comes back where the press was";
    EXPECT_LE (std::abs (after.y - pressedAt.y), 1);

    // Undo (x 85, y 15 on the toolbar) takes back exactly the drag.
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, "85", "15", "click", "1" }));
    EXPECT_NEAR (valueBecomes (ParamIds::tone, start, 1e-4f), start, 1e-4f);

    // The fader: a press 20 units below the cap jumps the value to the press point, a drag 120
    // units up adds a tenth, and the pointer reappears on the cap where it grabbed it.
    const auto origin = pressedAt - juce::Point<int> (818, 166);
    driver.send (juce::String ("param 0 ") + ParamIds::amount + " 0.5"); // cap at panel y 248
    driver.send ("wait 800");
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, "678", "298", "sleep", "0.2",
                                    "mousedown", "1", "sleep", "0.2",
                                    "mousemove_relative", "--", "0", "-60", "sleep", "0.05",
                                    "mousemove_relative", "--", "0", "-60", "sleep", "0.2",
                                    "mouseup", "1", "sleep", "0.2" }));
    const auto amount = valueBecomes (ParamIds::amount, 130.0f / 300.0f + 0.1f, 0.005f);
    EXPECT_NEAR (amount, 130.0f / 300.0f + 0.1f, 0.005f);
    const auto onCap = pointerReaches (origin.toFloat() + juce::Point<float> (678.0f, 398.0f - 300.0f * amount + 30.0f), 1.5f)
                       - origin;
    EXPECT_LE (std::abs (onCap.x - 678), 1);
    EXPECT_LE (std::abs (onCap.y - (398.0f - 300.0f * amount + 30.0f)), 1.5f);

    // The soft-clip button at panel (826, 25).
    const auto safety = value (ParamIds::safety);
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, "826", "55", "click", "1" }));
    EXPECT_NEAR (valueBecomes (ParamIds::safety, 1.0f - safety, 1e-4f), 1.0f - safety, 1e-4f);

    // A double click on the tone knob resets it to its default.
    ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, "818", "166", "sleep", "0.2",
                                    "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.2" }));
    EXPECT_NEAR (valueBecomes (ParamIds::tone, 1.0f, 1e-4f), 1.0f, 1e-4f) << "16 kHz, the top of the range";

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
} // namespace
