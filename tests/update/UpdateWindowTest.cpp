// The update notice as a user meets it: a real editor window on a private X server asks the local
// HTTPS test service, the card fades in over the panel, "later" dismisses it for good in this
// process, the panel's pill brings it back, and "update here" hands exactly the announced address
// to the browser (a stand-in on PATH that records its arguments), never through a shell.

#include "update/ServiceSettings.h"

#include "support/GuiHarness.h"
#include "support/ServiceServer.h"
#include "support/StubOpener.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
bool click (const gui::XServer& x, const juce::String& window, const juce::var& at, const std::function<bool()>& taken)
{
    // The panel's pill acts on the press: should JUCE miss the release, the panel keeps the mouse and
    // the next click goes to it, which the repeat mends.
    return gui::clickUntil (x, window, { (int) at[0], (int) at[1] }, taken);
}

// The local HTTPS service, a private X server, a stand-in browser and the editor driver that
// reaches them, for one test.
struct Scene
{
    explicit Scene (const char* route)
    {
        gui::EditorDriver::Options options;
        options.serviceBase = server.base (route);
        options.caBundle = server.bundle();
        options.pathFirst = browser.folder();
        driver = std::make_unique<gui::EditorDriver> (x, options);
    }

    // Opens instance 0's window and gives it the focus; its X window id, or empty.
    juce::String open()
    {
        const auto window = driver->send ("open 0")["window"].toString();
        if (! gui::waitForGeometry (x, window, 900, 530).viewable || ! gui::focus (x, window))
            return {};
        return window;
    }

    testsupport::ServiceServer server;
    gui::XServer x;
    testsupport::StubOpener browser;
    std::unique_ptr<gui::EditorDriver> driver;
};

bool fullyShown (const juce::var& card) { return (bool) card["shown"] && (double) card["alpha"] >= 1.0; }
bool cardOpen (gui::EditorDriver& driver) { return (bool) driver.send ("update 0")["open"]; }
bool hidden (const juce::var& card) { return ! (bool) card["shown"]; }

TEST (UpdateWindow, AnAnnouncedVersionOpensTheCardAndItsButtonsAct)
{
    Scene scene ("good");
    ASSERT_TRUE (scene.server.problem.isEmpty()) << scene.server.problem;
    ASSERT_TRUE (scene.x.isRunning()) << scene.x.problem();
    auto& driver = *scene.driver;
    auto window = scene.open();
    ASSERT_TRUE (window.isNotEmpty());

    auto card = driver.sendUntil ("update 0", fullyShown);
    ASSERT_TRUE (fullyShown (card)) << juce::JSON::toString (card);
    EXPECT_EQ (card["version"].toString(), "1.2.0");
    // The window paints in its own time: screenshots until the card shows.
    const auto shot = gui::screenshotShowing (scene.x, window, gui::artefacts().getChildFile ("update-card.png"),
                                              [] (const juce::Image& image) { return (image.getPixelAt (20, 60).getARGB() & 0xffffff) == 0xeceef1u; });
    ASSERT_TRUE (shot.isValid());
    // The card covers the panel in its own background colour.
    EXPECT_EQ (shot.getPixelAt (20, 60).getARGB() & 0xffffff, 0xeceef1u);

    // While the card covers the panel, the panel stands still: its fader does not follow a change.
    const auto shownAmount = (double) card["panelAmount"];
    driver.send ("param 0 amount 1");
    driver.send ("wait 500");
    EXPECT_EQ ((double) driver.send ("update 0")["panelAmount"], shownAmount);

    // "later": closed, and a new window of the same process keeps it closed.
    ASSERT_TRUE (click (scene.x, window, card["link"], [&] { return ! cardOpen (driver); }));
    card = driver.sendUntil ("update 0", hidden);
    EXPECT_TRUE (hidden (card));
    card = driver.sendUntil ("update 0", [] (const juce::var& c) { return (double) c["panelAmount"] > 99.0; });
    EXPECT_GT ((double) card["panelAmount"], 99.0) << "the panel moves again once uncovered";
    driver.send ("close 0");
    window = driver.send ("open 0")["window"].toString();
    ASSERT_TRUE (gui::waitForGeometry (scene.x, window, 900, 530).viewable);
    ASSERT_TRUE (gui::focus (scene.x, window));
    driver.send ("wait 1000");
    card = driver.send ("update 0");
    EXPECT_TRUE (hidden (card)) << "a dismissed version does not open by itself";

    // The panel's pill reopens it; "update here" opens the page and closes the card.
    ASSERT_TRUE (click (scene.x, window, card["pill"], [&] { return cardOpen (driver); }));
    card = driver.sendUntil ("update 0", fullyShown);
    ASSERT_TRUE (fullyShown (card)) << juce::JSON::toString (card);
    ASSERT_TRUE (click (scene.x, window, card["button"], [&] { return ! cardOpen (driver); }));
    const auto opened = scene.browser.waitForLines (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], "https://kelvane.audio/tornelix");
    EXPECT_TRUE (hidden (driver.sendUntil ("update 0", hidden)));

    EXPECT_EQ (scene.server.requests().size(), 1) << "two windows within six hours ask once";
    EXPECT_EQ (driver.quit(), 0);
    EXPECT_FALSE (gui::hasJuceFailure (driver.errors())) << driver.errors();
}

// The update card covers the panel only, so the toolbar still works beside it. The card takes the
// keyboard focus when it opens, and never from a dialog card opened over the toolbar afterwards:
// the name typed there and Return reach the dialog card, which saves the preset, and no browser
// starts (Return on the update card would open its page).
TEST (UpdateWindow, ADialogCardOpenedBesideTheCardKeepsTheKeyboard)
{
    Scene scene ("good");
    ASSERT_TRUE (scene.server.problem.isEmpty()) << scene.server.problem;
    ASSERT_TRUE (scene.x.isRunning()) << scene.x.problem();
    auto& driver = *scene.driver;
    const auto window = scene.open();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (fullyShown (driver.sendUntil ("update 0", fullyShown)));

    // "Save as new" from the save button's menu (the third row, under its header and "Save").
    const auto openMenus = [&] { return (int) driver.send ("menus")["open"]; };
    ASSERT_TRUE (gui::clickUntil (scene.x, window, { 851, 15 }, [&] { return openMenus() > 0; })) << "no menu opened";
    const auto menu = driver.sendUntil ("menus", [] (const juce::var& m) { return (int) m["open"] > 0; });
    const auto menuId = menu["window"].toString();
    ASSERT_TRUE (gui::waitForGeometry (scene.x, menuId, (int) menu["width"], (int) menu["height"]).viewable);
    const auto& row = menu["rows"][2];
    const auto cardShowing = [&] { return (bool) driver.send ("toolbar 0")["cardShowing"]; };
    ASSERT_TRUE (gui::clickUntil (scene.x, menuId, { (int) row[0] + (int) row[2] / 2, (int) row[1] + (int) row[3] / 2 }, cardShowing))
        << "the menu did not take the click";
    ASSERT_TRUE (driver.send ("toolbar 0")["cardTitle"].toString() == "Save as new preset");

    // Without a window manager the X focus can stay with the closed menu's window: given back.
    gui::focus (scene.x, window);
    const auto focused = driver.sendUntil ("focus 0", [] (const juce::var& f) { return (bool) f["inField"]; });
    EXPECT_TRUE ((bool) focused["inField"]) << "the name field did not get the focus";
    driver.send ("wait 500"); // frames of the update card go by
    const auto later = driver.send ("focus 0");
    EXPECT_TRUE ((bool) later["inField"]) << "the focus left the name field: " << juce::JSON::toString (later);

    const auto text = [&] { return driver.send ("toolbar 0")["cardText"].toString(); };
    ASSERT_TRUE (gui::runTool (scene.x, { "xdotool", "key", "--repeat", juce::String (text().length()), "--delay", "20", "BackSpace" }));
    ASSERT_TRUE (gui::runTool (scene.x, { "xdotool", "type", "--delay", "20", "Crunch" }));
    EXPECT_EQ (driver.sendUntil ("toolbar 0", [] (const juce::var& t) { return t["cardText"].toString() == "Crunch"; })["cardText"].toString(),
               "Crunch");
    ASSERT_TRUE (gui::runTool (scene.x, { "xdotool", "key", "Return" }));

    const auto preset = driver.home().getChildFile ("Documents/Kelvane Audio/Tornelix/Presets/Crunch.kapreset");
    EXPECT_TRUE (testsupport::waitUntil ([&] { return preset.existsAsFile(); }, testsupport::patienceMs, [&] { driver.send ("wait 50"); }))
        << "the preset was not written";
    EXPECT_EQ (driver.sendUntil ("toolbar 0", [] (const juce::var& t) { return t["name"].toString() == "Crunch"; })["name"].toString(), "Crunch");
    EXPECT_TRUE (scene.browser.lines().isEmpty()) << scene.browser.lines().joinIntoString (", ");
    EXPECT_TRUE (cardOpen (driver)) << "the update card was dismissed";

    EXPECT_EQ (driver.quit(), 0);
    EXPECT_FALSE (gui::hasJuceFailure (driver.errors())) << driver.errors();
}

TEST (UpdateWindow, AHostileLinkNeverReachesAShell)
{
    Scene scene ("shellurl");
    ASSERT_TRUE (scene.server.problem.isEmpty()) << scene.server.problem;
    ASSERT_TRUE (scene.x.isRunning()) << scene.x.problem();
    auto& driver = *scene.driver;
    const auto window = scene.open();
    ASSERT_TRUE (window.isNotEmpty());
    auto card = driver.sendUntil ("update 0", fullyShown);
    ASSERT_TRUE (fullyShown (card)) << juce::JSON::toString (card);
    ASSERT_TRUE (click (scene.x, window, card["button"], [&] { return ! cardOpen (driver); }));

    const auto opened = scene.browser.waitForLines (1);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], juce::String (txupdate::makerSiteUrl)) << "the maker's page in place of the hostile link";
    EXPECT_FALSE (driver.home().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    EXPECT_EQ (driver.quit(), 0);
}
} // namespace
