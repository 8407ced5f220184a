#include "engine/ParameterIds.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <memory>

// The panel's right-click menus in the real editor window on a private X server, with the X
// server's own pointer, in a window opened at rest.
struct PanelMenuWindow : ::testing::Test
{
    gui::XServer x;
    std::unique_ptr<gui::EditorDriver> editor;
    juce::String window;

    void SetUp() override
    {
        ASSERT_TRUE (x.isRunning()) << "Xvfb did not start";
        editor = std::make_unique<gui::EditorDriver> (x);
        window = gui::openAtRest (x, *editor);
        ASSERT_TRUE (window.isNotEmpty());
    }

    void TearDown() override
    {
        EXPECT_EQ (editor->quit(), 0);
        const auto errors = editor->errors();
        EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
    }
};

// Which places open a menu and which do not, with the effect off (amount 0, the big knobs dormant)
// and on.
TEST_F (PanelMenuWindow, RightClicksOpenMenusExceptOnDormantKnobs)
{
    auto& driver = *editor;

    // Right-clicks at panel points (the panel sits 30 units below the toolbar); each row says
    // whether a menu opens there.
    struct Row
    {
        const char* name;
        float amount; // normalised
        int x, y;
        bool opens;
    };
    const Row rows[] {
        { "drive, dormant", 0.0f, 92, 140, false },
        { "squash, dormant", 0.0f, 92, 248, false },
        { "split, dormant", 0.0f, 92, 356, false },
        { "drive's reading, dormant", 0.0f, 200, 144, false },
        { "tone", 0.0f, 818, 136, true },
        { "fader", 0.0f, 678, 398, true },
        { "mode switch, dormant", 0.0f, 450, 477, true },
        { "disc ring", 0.0f, 450, 148, true },
        { "disc hub", 0.0f, 450, 248, false },
        { "drive, awake", 0.5f, 92, 140, true },
        { "split, awake", 0.5f, 92, 356, true },
    };
    for (const auto& r : rows)
    {
        driver.send (juce::String ("param 0 ") + ParamIds::amount + " " + juce::String (r.amount));
        ASSERT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, juce::String (r.x),
                                        juce::String (r.y + 30), "sleep", "0.1", "click", "3" }));
        // A menu that opens shows within moments; one that does not, never: wait for it either way.
        int open = 0;
        for (int waited = 0; waited < (r.opens ? 10000 : 600) && open == 0; waited += 50)
        {
            driver.send ("wait 50");
            open = (int) driver.send ("menus")["open"];
        }
        EXPECT_EQ (open, r.opens ? 1 : 0) << r.name;
        driver.send ("dismiss");
    }
}

// The panel's menus take the window's interface size, as the toolbar's do: at 200 % each menu's
// window on the X server is twice its size at 100 %.
TEST_F (PanelMenuWindow, MenusTakeTheInterfaceSize)
{
    auto& driver = *editor;

    // Panel points at 100 % (the panel sits 30 units below the toolbar).
    struct Row
    {
        const char* name;
        int x, y;
    };
    const Row rows[] { { "tone knob", 818, 136 }, { "fader", 678, 398 }, { "mode switch", 450, 477 }, { "disc ring", 450, 148 } };

    // The X server's size of the menu a right-click at the point opens.
    const auto menuSize = [&] (const Row& r, int scale) -> gui::Geometry {
        EXPECT_TRUE (gui::focus (x, window));
        const juce::Point<int> at { r.x * scale, (r.y + 30) * scale };
        if (! gui::runTool (x, { "xdotool", "mousemove", "--window", window, juce::String (at.x), juce::String (at.y),
                                 "sleep", "0.1", "click", "3" }))
            return {};
        const auto menus = driver.sendUntil ("menus", [] (const juce::var& m) { return (int) m["open"] > 0; });
        if ((int) menus["open"] == 0)
            return {};
        // The logical size is the same at every scale; the window on the screen is what grows.
        const auto shown = gui::waitForGeometry (x, menus["window"].toString(), (int) menus["width"] * scale,
                                                 (int) menus["height"] * scale);
        driver.send ("dismiss");
        driver.sendUntil ("menus", [] (const juce::var& m) { return (int) m["open"] == 0; });
        return shown;
    };

    std::vector<gui::Geometry> atOne;
    for (const auto& r : rows)
        atOne.push_back (menuSize (r, 1));

    driver.send ("scale 0 2.0");
    ASSERT_EQ (gui::waitForGeometry (x, window, 1800, 1060).width, 1800);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        const auto atTwo = menuSize (rows[i], 2);
        EXPECT_GT (atOne[i].width, 0) << "no menu at 100 %";
        EXPECT_EQ (atTwo.width, 2 * atOne[i].width);
        EXPECT_EQ (atTwo.height, 2 * atOne[i].height);
    }
}
