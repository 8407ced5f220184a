#include "engine/ParameterIds.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

// The toolbar in the real editor window on a private X server: a click on undo, made by the X
// server's own pointer, takes back the last change gesture, and redo puts it back.
namespace
{
TEST (ToolbarWindow, ClickingUndoAndRedoInTheWindowRevertsAndRestoresAGesture)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << "Xvfb did not start";
    gui::EditorDriver driver (x);

    const auto window = driver.send ("open 0")["window"].toString();
    ASSERT_TRUE (gui::waitForGeometry (x, window, 900, 530).viewable);
    ASSERT_TRUE (gui::focus (x, window));

    const auto value = [&] { return (float) driver.send (juce::String ("param 0 ") + ParamIds::drive)["value"]; };
    const auto before = value();
    const auto target = before < 0.5f ? 0.9f : 0.1f;
    driver.send (juce::String ("param 0 ") + ParamIds::drive + " " + juce::String (target));
    EXPECT_NEAR (value(), target, 1e-4);
    driver.send ("wait 100");

    // The maker's logo (1485 x 544) is 40.9 units wide at 15 units high, so undo spans x 71.4 to
    // 97.4 and redo 99.4 to 125.4, both from y 4 to 26; the window is at interface size 1.
    const auto click = [&] (int px)
    {
        EXPECT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, juce::String (px), "15", "click", "1" }));
        driver.send ("wait 150");
    };

    click (85);
    EXPECT_NEAR (value(), before, 1e-4) << "undo";

    click (113);
    EXPECT_NEAR (value(), target, 1e-4) << "redo";

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
} // namespace
