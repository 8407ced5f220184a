#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetFile.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <functional>

// The toolbar in the real editor window on a private X server, driven by the X server's own
// pointer and keyboard: undo and redo, and the presets, save and more menus with their cards,
// followed to the files on disk and the window's size.
namespace
{
TEST (ToolbarWindow, ClickingUndoAndRedoInTheWindowRevertsAndRestoresAGesture)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << x.problem();
    gui::EditorDriver driver (x);

    const auto window = gui::openAtRest (x, driver);
    ASSERT_TRUE (window.isNotEmpty()) << "the editor's window was not shown and focused";

    const auto value = [&] { return (float) driver.send (juce::String ("param 0 ") + ParamIds::drive)["value"]; };
    // The click reaches the driver in its own time: its answers are awaited.
    const auto valueBecomes = [&] (float expected)
    {
        return (float) driver.sendUntil (juce::String ("param 0 ") + ParamIds::drive, [&] (const juce::var& answer)
        {
            return std::abs ((float) answer["value"] - expected) <= 1e-4f;
        })["value"];
    };
    const auto before = value();
    const auto target = before < 0.5f ? 0.9f : 0.1f;
    driver.send (juce::String ("param 0 ") + ParamIds::drive + " " + juce::String (target));
    EXPECT_NEAR (value(), target, 1e-4);
    driver.send ("wait 100"); // apart from the click, so that the two stay separate steps

    // The maker's logo (1485 x 544) is 40.9 units wide at 15 units high, so undo spans x 71.4 to
    // 97.4 and redo 99.4 to 125.4, both from y 4 to 26; the window is at interface size 1.
    const auto click = [&] (int px)
    {
        EXPECT_TRUE (gui::runTool (x, { "xdotool", "mousemove", "--window", window, juce::String (px), "15", "click", "1" }));
    };

    click (85);
    EXPECT_NEAR (valueBecomes (before), before, 1e-4) << "undo";

    click (113);
    EXPECT_NEAR (valueBecomes (target), target, 1e-4) << "redo";

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
// A dialog card with a name field takes the keyboard focus into its field once it is on the screen,
// so the user can type the name at once.
TEST (ToolbarWindow, ANameCardTakesTheKeyboardFocusIntoItsField)
{
    gui::XServer x;
    ASSERT_TRUE (x.isRunning()) << x.problem();
    gui::EditorDriver driver (x);

    const auto window = gui::openAtRest (x, driver);
    ASSERT_TRUE (window.isNotEmpty()) << "the editor's window was not shown and focused";
    EXPECT_FALSE ((bool) driver.send ("focus 0")["card"]);

    ASSERT_TRUE ((bool) driver.send ("card 0")["ok"]);
    const auto focus = driver.sendUntil ("focus 0", [] (const juce::var& answer) { return (bool) answer["inField"]; });
    EXPECT_TRUE ((bool) focus["card"]) << juce::JSON::toString (focus);
    EXPECT_TRUE ((bool) focus["inField"]) << juce::JSON::toString (focus);

    EXPECT_EQ (driver.quit(), 0);
    const auto errors = driver.errors();
    EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
}
} // namespace

namespace
{
struct ToolbarMenuWindow : ::testing::Test
{
    gui::XServer x;
    std::unique_ptr<gui::EditorDriver> driver;
    juce::String window;

    void SetUp() override
    {
        ASSERT_TRUE (x.isRunning()) << "Xvfb did not start";
        driver = std::make_unique<gui::EditorDriver> (x);
        window = driver->send ("open 0")["window"].toString();
        ASSERT_TRUE (gui::waitForGeometry (x, window, 900, 530).viewable);
        ASSERT_TRUE (gui::focus (x, window));
    }

    void TearDown() override
    {
        EXPECT_EQ (driver->quit(), 0);
        const auto errors = driver->errors();
        EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
    }

    juce::var send (const juce::String& command) { return driver->send (command); }
    juce::var toolbar() { return send ("toolbar 0"); }

    // Polls, running the driver's message loop in between, for up to timeoutMs.
    bool until (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            if (done())
                return true;
            send ("wait 50");
        }
        return done();
    }

    bool tool (const juce::StringArray& argv) { return gui::runTool (x, argv).has_value(); }

    // Clicks a part of the toolbar that opens a menu, once no card covers it (a card fading out
    // still takes clicks) and the last menu's window is gone (so that the next menu found is the
    // new one), with the window focused (JUCE closes a menu at once when none of its windows has
    // the focus); repeated, as a user would, until a menu has opened.
    void clickWindow (int px, int py)
    {
        EXPECT_TRUE (until ([&] { return ! (bool) toolbar()["cardVisible"]; })) << "a card stays in the way";
        EXPECT_TRUE (until ([&] { return (int) send ("menus")["open"] == 0; })) << "a menu stays open";
        EXPECT_TRUE (gui::focus (x, window)); // as a click would under a window manager
        EXPECT_TRUE (gui::clickUntil (x, window, { px, py }, [&] { return (int) send ("menus")["open"] > 0; })) << "no menu opened";
    }

    // Waits for `count` menu windows and gives the newest one's description.
    juce::var menuWindow (int count = 1)
    {
        juce::var menus;
        EXPECT_TRUE (until ([&] { menus = send ("menus"); return (int) menus["open"] >= count; })) << "no menu opened";
        // The pointer is placed relative to the menu's window: it must be on the screen first.
        EXPECT_TRUE (gui::waitForGeometry (x, menus["window"].toString(), (int) menus["width"], (int) menus["height"], 20000).viewable)
            << "the menu's window was not mapped";
        return menus;
    }

    // Moves the pointer onto a row of the newest menu window and, unless only hovering, clicks it.
    // A press that JUCE reads late or misses leaves the menu open, so the click is repeated (as a
    // user would) until the menu has taken it: until it has closed or a card has appeared.
    void pickRow (const juce::var& menu, int row, bool click = true)
    {
        const auto& r = menu["rows"][row];
        const auto px = (int) r[0] + (int) r[2] / 2, py = (int) r[1] + (int) r[3] / 2;
        const auto menuId = menu["window"].toString();
        if (! click)
        {
            EXPECT_TRUE (tool ({ "xdotool", "mousemove", "--window", menuId, juce::String (px), juce::String (py), "sleep", "0.3" }));
            return;
        }
        const auto open = (int) menu["open"];
        const auto taken = [&] { return (int) send ("menus")["open"] < open || (bool) toolbar()["cardVisible"]; };
        if (! gui::clickUntil (x, menuId, { px, py }, taken))
            ADD_FAILURE() << "the menu did not take the click at " << px << "," << py << " of its window " << menuId << ": "
                          << juce::JSON::toString (send ("menus"), true) << "; the pointer "
                          << gui::runTool (x, { "xdotool", "getmouselocation" }).value_or ("?");
    }

    // Waits for the card to show with its title and to have the keyboard focus where it keeps it:
    // keys that reach the card before it hands the focus to its field are the card's. Without a
    // window manager, the X focus can stay with a menu window that has just closed, so the window
    // is given the focus again, as a window manager would give it back.
    bool cardShowing (const juce::String& title)
    {
        const auto shown = until ([&]
                                  {
                                      const auto t = toolbar();
                                      return (bool) t["cardShowing"] && t["cardTitle"].toString() == title;
                                  });
        if (! shown)
        {
            ADD_FAILURE() << "no card \"" << title << "\": " << juce::JSON::toString (toolbar(), true);
            return false;
        }
        gui::focus (x, window);
        const auto focused = until ([&] { return (bool) toolbar()["cardFocused"]; });
        if (! focused)
            ADD_FAILURE() << "card \"" << title << "\" without the focus: " << juce::JSON::toString (toolbar(), true);
        return focused;
    }

    // Replaces the card's text as a user would and confirms with Return. The caret stands at the
    // end of the text, so backspaces clear it.
    void typeAndConfirm (const juce::String& text)
    {
        const auto shown = [&] { return toolbar()["cardText"].toString(); };
        EXPECT_TRUE (tool ({ "xdotool", "key", "--repeat", juce::String (shown().length()), "--delay", "20", "BackSpace" }));
        EXPECT_TRUE (until ([&] { return shown().isEmpty(); })) << shown();
        EXPECT_TRUE (tool ({ "xdotool", "type", "--delay", "20", text }));
        EXPECT_TRUE (until ([&] { return shown() == text; })) << shown();
        EXPECT_TRUE (tool ({ "xdotool", "key", "Return" }));
    }

    juce::File presets() const
    {
        return driver->home().getChildFile ("Documents/Kelvane Audio/Tornelix/Presets");
    }

    float value (const char* id) { return (float) send (juce::String ("param 0 ") + id)["value"]; }
};

// The document the preset writer makes for these values: the declaration, CR LF line ends, the
// root's attributes in their order and one "Param" per preset parameter in its order.
juce::String expectedDocument (const juce::String& name, const juce::StringArray& ids, const juce::StringArray& values)
{
    juce::XmlElement root ("KelvaneAudioPreset");
    root.setAttribute ("plugin", "Tornelix");
    root.setAttribute ("company", "Kelvane Audio");
    root.setAttribute ("format", "1");
    root.setAttribute ("version", "1.1.0");
    root.setAttribute ("name", name);
    for (int i = 0; i < ids.size(); ++i)
    {
        auto* child = root.createNewChildElement ("Param");
        child->setAttribute ("id", ids[i]);
        child->setAttribute ("value", values[i]);
    }
    return root.toString();
}

TEST_F (ToolbarMenuWindow, SaveRenameDeleteAPresetPickOneAndChangeTheSizeWithRealClicks)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor reference; // the same parameters, to read plain values
    const auto& presetIds = reference.session->config.presetParams;

    send (juce::String ("param 0 ") + ParamIds::drive + " 0.9");

    // Save as new, from the save button's menu.
    constexpr int saveX = 851, presetX = 450, moreX = 879;
    clickWindow (saveX, 15);
    auto menu = menuWindow();
    ASSERT_EQ (menu["rows"].size(), 8) << "header, save, save as, separator, rename, delete, separator, folder";
    EXPECT_TRUE ((bool) toolbar()["menuOpen"]);
    EXPECT_EQ ((int) toolbar()["pressedPart"], 9) << "the part stays pressed while its menu is open";
    pickRow (menu, 2);
    ASSERT_TRUE (cardShowing ("Save as new preset"));
    EXPECT_FALSE ((bool) toolbar()["menuOpen"]);
    EXPECT_EQ ((int) toolbar()["pressedPart"], 0);
    EXPECT_EQ (toolbar()["cardText"].toString(), "Full Reset 2");
    typeAndConfirm ("Crunch");

    const auto crunch = presets().getChildFile ("Crunch.kapreset");
    ASSERT_TRUE (until ([&] { return crunch.existsAsFile() && toolbar()["name"].toString() == "Crunch"; }));
    EXPECT_FALSE ((bool) toolbar()["edited"]);

    const auto written = crunch.loadFileAsString();
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << written;
    const auto xml = juce::parseXML (written);
    ASSERT_NE (xml, nullptr);
    juce::StringArray ids, values;
    for (auto* child : xml->getChildIterator())
    {
        ids.add (child->getStringAttribute ("id"));
        values.add (child->getStringAttribute ("value"));
    }
    EXPECT_EQ (ids, presetIds);
    EXPECT_EQ (written, expectedDocument ("Crunch", presetIds, values));
    auto* drive = reference.session->param (ParamIds::drive);
    EXPECT_NEAR (values[presetIds.indexOf (ParamIds::drive)].getDoubleValue(), drive->convertFrom0to1 (0.9f), 1e-3);

    // Edit the sound and save over the preset.
    send (juce::String ("param 0 ") + ParamIds::drive + " 0.3");
    ASSERT_TRUE (until ([&] { return (bool) toolbar()["edited"]; }));
    clickWindow (saveX, 15);
    pickRow (menuWindow(), 1);
    ASSERT_TRUE (until ([&] { return ! (bool) toolbar()["edited"]; }));
    const auto resaved = juce::parseXML (crunch);
    ASSERT_NE (resaved, nullptr);
    EXPECT_NEAR (resaved->getChildByAttribute ("id", ParamIds::drive)->getDoubleAttribute ("value"),
                 drive->convertFrom0to1 (0.3f), 1e-3);

    // Rename it.
    clickWindow (saveX, 15);
    pickRow (menuWindow(), 4);
    ASSERT_TRUE (cardShowing ("Rename preset"));
    EXPECT_EQ (toolbar()["cardText"].toString(), "Crunch");
    typeAndConfirm ("Grit");
    const auto grit = presets().getChildFile ("Grit.kapreset");
    ASSERT_TRUE (until ([&] { return grit.existsAsFile() && toolbar()["name"].toString() == "Grit"; }));
    EXPECT_FALSE (crunch.exists());

    // Delete it: it goes to the Trash with its info file, the toolbar shows "Untitled".
    clickWindow (saveX, 15);
    pickRow (menuWindow(), 5);
    ASSERT_TRUE (cardShowing ("Delete \"Grit\"?"));
    EXPECT_EQ (toolbar()["cardMessage"].toString(), "The preset goes to the Trash. The sound you hear stays as it is.");
    EXPECT_TRUE (tool ({ "xdotool", "key", "Return" }));
    const auto trash = driver->home().getChildFile (".local/share/Trash");
    ASSERT_TRUE (until ([&] { return toolbar()["name"].toString() == "Untitled"; })) << juce::JSON::toString (toolbar(), true);
    EXPECT_FALSE (grit.exists());
    EXPECT_TRUE (trash.getChildFile ("files/Grit.kapreset").existsAsFile());
    const auto info = trash.getChildFile ("info/Grit.kapreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=" + grit.getFullPathName().replace (" ", "%20") + "\nDeletionDate=")) << info;
    EXPECT_NEAR (value (ParamIds::drive), 0.3f, 1e-4) << "the sound stays";

    // Pick a factory preset from the presets menu.
    clickWindow (presetX, 15);
    menu = menuWindow();
    ASSERT_EQ (menu["rows"].size(), 8) << "header, two presets, separator, header, none yet, separator, folder";
    pickRow (menu, 2);
    ASSERT_TRUE (until ([&] { return toolbar()["name"].toString() == "Original"; }));

    // The interface size, from the more menu's sub-menu.
    clickWindow (moreX, 15);
    menu = menuWindow();
    ASSERT_EQ (menu["rows"].size(), 4) << "sizes, learn more, separator, product line";
    pickRow (menu, 0, false);
    const auto sizes = menuWindow (2);
    ASSERT_EQ (sizes["rows"].size(), 5);
    pickRow (sizes, 3);
    EXPECT_EQ (gui::waitForGeometry (x, window, 1350, 795, 20000).width, 1350);
    EXPECT_EQ ((float) send ("info 0")["uiScale"], 1.5f);
    const auto settings = juce::parseXML (driver->settingsFile());
    ASSERT_NE (settings, nullptr) << driver->settingsFile().getFullPathName();
    EXPECT_EQ (settings->getChildByAttribute ("name", "uiScale")->getStringAttribute ("val"), "1.5");
    EXPECT_EQ ((int) send ("menus")["open"], 0);
}
} // namespace

namespace
{
// A menu has the mouse while it is open, so the toolbar sees no pointer moves then. When it closes,
// the hover follows where the pointer really is: off the toolbar after an item was picked (the
// part's highlight fades), and on the part when the menu was dismissed over it (its tooltip shows
// after the usual rest).
TEST_F (ToolbarMenuWindow, AfterAMenuClosesTheHoverFollowsThePointer)
{
    constexpr int presetX = 450;
    constexpr int presetBox = 4; // the toolbar's part number of the preset box
    clickWindow (presetX, 15);
    pickRow (menuWindow(), 2); // "Original", below the toolbar
    EXPECT_TRUE (until ([&] {
        const auto t = toolbar();
        return (int) t["hoveredPart"] == 0 && (float) t["hover"][presetBox] == 0.0f;
    }))
        << "the preset box stays highlighted: " << juce::JSON::toString (toolbar(), true);

    EXPECT_TRUE (tool ({ "xdotool", "mousemove", "--window", window, juce::String (presetX), "15" }));
    clickWindow (presetX, 15);
    menuWindow();
    send ("dismiss"); // the pointer rests on the preset box
    EXPECT_TRUE (until ([&] { return (int) send ("menus")["open"] == 0; }));
    EXPECT_TRUE (until ([&] {
        const auto t = toolbar();
        return (bool) t["tipShowing"] && t["tipText"].toString() == "Presets";
    }))
        << "no tooltip: " << juce::JSON::toString (toolbar(), true);
    EXPECT_EQ ((int) toolbar()["hoveredPart"], presetBox);
}

TEST_F (ToolbarMenuWindow, ClosingTheWindowWhileAToolbarMenuIsOpenLeavesNothingBehind)
{
    clickWindow (879, 15);
    menuWindow();
    send ("close 0");
    EXPECT_TRUE (until ([&] { return (int) send ("menus")["open"] == 0; }));
    EXPECT_EQ ((int) send ("desktop")["windows"], 0);

    // A new window's toolbar opens its menus as before.
    window = send ("open 0")["window"].toString();
    ASSERT_TRUE (gui::waitForGeometry (x, window, 900, 530).viewable);
    ASSERT_TRUE (gui::focus (x, window));
    clickWindow (851, 15);
    EXPECT_EQ (menuWindow()["rows"].size(), 8);
}
} // namespace
