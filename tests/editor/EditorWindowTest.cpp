/*
 * Sends one-line text commands such as "open 0" or "scale 0 1.5" to an editor driver and compares
 * its JSON answers with what the X server, the settings file and screenshots show. The number
 * after the command picks a slot; slots share the driver's theme and settings file, while window,
 * intro and menu belong to the slot. The helpers send() and open() record failures themselves, so
 * tests can call them without checking. An answer from the driver does not mean that the X server
 * has caught up, so window checks poll. TearDown quits the driver before it reads the errors.
 */
#include "support/GuiHarness.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <optional>
#include <vector>

// The real editor in a real window on a private X server, with a fresh HOME: window sizes as the X
// server sees them, the settings file on disk, screenshots, several editors at once, many
// openings, and menus. The driver is built with JUCE's assertions and leak detector on; every
// test ends by quitting it and reading its error output.
namespace
{
// Window size in X server pixels, with the interface scale already applied: 900 x 530 at 1.0 is
// 1800 x 1060 at 2.0.
struct Size
{
    int width, height;
};

// Googletest builds a new fixture object for each test, so slots, theme version and menu counters
// start afresh with a new driver.
class EditorWindow : public ::testing::Test
{
protected:
    // A failed ASSERT returns from here at once: the driver stays null, googletest skips the test
    // body and still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE (x.isRunning()) << x.problem();
        // options() is virtual, so it is called here and not in a constructor, where a derived
        // fixture's override would not be reached.
        driver = std::make_unique<gui::EditorDriver> (x, options());
    }

    void TearDown() override
    {
        // Null when SetUp gave up before it made the driver.
        if (driver == nullptr)
            return;
        // Quitting comes first so that errors() also holds what the driver prints while it shuts
        // down, such as leak reports.
        EXPECT_EQ (driver->quit(), 0) << "the driver did not end cleanly";
        const auto errors = driver->errors();
        EXPECT_FALSE (gui::hasJuceFailure (errors)) << errors;
    }

    // Hook for derived fixtures to change the driver's environment; SetUp calls it once, just
    // before the driver is made.
    virtual gui::EditorDriver::Options options() { return {}; }

    // A missing "ok" converts to false and counts as a failure. The failure is not fatal: the
    // reply is returned and the test goes on, so values read from a failed reply may add further
    // failures.
    juce::var send (const juce::String& command)
    {
        auto reply = driver->send (command);
        EXPECT_TRUE ((bool) reply["ok"]) << command << ": " << juce::JSON::toString (reply, true);
        return reply;
    }

    // Opens the slot's editor and waits until the X server shows its window at the given size.
    juce::String open (int slot, Size expected)
    {
        const auto reply = send ("open " + juce::String (slot));
        const auto window = reply["window"].toString();
        // The driver's answer only names the window; its size is taken from the X server, which
        // may show it a little later.
        const auto g = gui::waitForGeometry (x, window, expected.width, expected.height);
        // EXPECT instead of ASSERT, because googletest's fatal checks can only be used in
        // functions that return void.
        EXPECT_TRUE (g.viewable) << "window " << window << " not shown";
        EXPECT_EQ (g.width, expected.width);
        EXPECT_EQ (g.height, expected.height);
        return window;
    }

    // Returns when the driver has answered. The X server may still show the window then, so tests
    // that depend on it being gone call windowGone() next.
    void close (int slot) { send ("close " + juce::String (slot)); }

    // Polls the slot's editor until the condition holds for its "info" answer; false at the deadline.
    bool waitFor (int slot, const std::function<bool (const juce::var&)>& condition, int timeoutMs = 20000)
    {
        // The time is checked before each round, so a condition that is slow to answer can overrun
        // the deadline, and a timeout of 0 never asks at all.
        for (const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs; juce::Time::getMillisecondCounterHiRes() < end;)
        {
            if (condition (send ("info " + juce::String (slot))))
                return true;
            send ("wait 50");
        }
        return false;
    }

    // Gone means either that the X server no longer knows the window or that it knows it but does
    // not show it. False if that does not happen before waitUntil gives up.
    bool windowGone (const juce::String& window)
    {
        return testsupport::waitUntil ([&]
        {
            const auto g = gui::geometry (x, window);
            return ! g || ! g->viewable;
        });
    }

    // The path under HOME, .config/Tornelix/Tornelix.settings. With XDG_CONFIG_HOME set the editor
    // writes elsewhere, and this path should stay empty.
    juce::File settings() const { return driver->settingsFile(); }

    void writeSettings (const juce::MemoryBlock& bytes)
    {
        // A fresh HOME does not have the settings folder yet, and creating one that exists does no
        // harm.
        settings().getParentDirectory().createDirectory();
        settings().replaceWithData (bytes.getData(), bytes.getSize());
    }

    // The UTF-8 bytes without the terminating null, as they would stand in a file.
    static juce::MemoryBlock text (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

    // Key and value go in without XML escaping. The "duplicated val attribute" row relies on that:
    // its value closes the quote and adds a second val.
    static juce::MemoryBlock properties (const juce::String& key, const juce::String& value)
    {
        return text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + key + "\" val=\"" + value
                     + "\"/>\n</PROPERTIES>\n");
    }

    // The value of "uiScale" as the settings file holds it, or nothing.
    juce::String storedScale() const
    {
        // parseXML gives null for a file that is missing or not well formed, and the result is
        // then empty. The value is returned as text, so "2.0" and "2" stay different.
        if (auto xml = juce::parseXML (settings()))
            if (xml->hasTagName ("PROPERTIES"))
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == "uiScale")
                        return value->getStringAttribute ("val");
        return {};
    }

    // Declared before the driver: members are destroyed in reverse order, so the driver goes while
    // its X server still exists.
    gui::XServer x;
    std::unique_ptr<gui::EditorDriver> driver;
};

// Takes one open window through the interface sizes and checks the driver's answer, the X window
// and the drawing transform at each.
TEST_F (EditorWindow, WindowSizeAtEachInterfaceSize)
{
    const auto window = open (0, { 900, 530 });

    struct Row
    {
        float scale;
        Size size;
    };
    // Sizes are 900 x 530 times the scale with fractions dropped: 530 x 0.75 = 397.5 gives 397,
    // and 530 x 1.25 = 662.5 gives 662. The last row checks the way back from 200% to 100%.
    const Row rows[] = { { 0.75f, { 675, 397 } }, { 1.25f, { 1125, 662 } }, { 1.5f, { 1350, 795 } }, { 2.0f, { 1800, 1060 } },
                         { 1.0f, { 900, 530 } } };

    for (const auto& r : rows)
    {
        const auto reply = send ("scale 0 " + juce::String (r.scale));
        // The answer carries the editor's own size; the X window is polled separately below
        // because it may follow later.
        EXPECT_EQ ((int) reply["width"], r.size.width) << r.scale;
        EXPECT_EQ ((int) reply["height"], r.size.height) << r.scale;

        const auto g = gui::waitForGeometry (x, window, r.size.width, r.size.height);
        EXPECT_EQ (g.width, r.size.width) << r.scale << ": the X window";
        EXPECT_EQ (g.height, r.size.height) << r.scale << ": the X window";

        // One logical page of 900 x 530, drawn through one scale.
        const auto page = reply["page"];
        EXPECT_EQ ((int) page[2], 900) << r.scale;
        EXPECT_EQ ((int) page[3], 530) << r.scale;
        const auto transform = reply["transform"];
        // Read as two rows of three, entries 0 and 4 are the horizontal and vertical scale. Zeros
        // in 1, 2 and 5 rule out a slant or a shift of the page.
        EXPECT_FLOAT_EQ ((float) (double) transform[0], r.scale);
        EXPECT_FLOAT_EQ ((float) (double) transform[4], r.scale);
        EXPECT_EQ ((double) transform[1], 0.0);
        EXPECT_EQ ((double) transform[2], 0.0);
        EXPECT_EQ ((double) transform[5], 0.0);
    }
}

// The same driver opens slot 0 again for every row, so the expected sizes only come out if the
// file is read anew at each opening.
TEST_F (EditorWindow, WindowSizeFromTheSettingsFile)
{
    // Well-formed XML with a valid 2.0, followed by 5000 comments of 16 bytes each. Only its size
    // of more than 80000 bytes can be the reason to turn it away.
    juce::MemoryBlock huge = properties ("uiScale", "2.0");
    huge.append (juce::String::repeatedString ("<!-- padding -->", 5000).toRawUTF8(), 16 * 5000);

    // 0xf0 starts a four-byte UTF-8 sequence, but a quote follows it. The row passes sizeof - 1 to
    // leave out the terminating null.
    const char invalidUtf8[] = "<PROPERTIES><VALUE name=\"uiScale\" val=\"2.0\xf0\"/></PROPERTIES>";
    // Contains zero bytes, so it is passed on with its length and not as a string.
    const unsigned char binary[] = { 0x00, 0xff, 0x13, 0x37, 'P', 'R', 'O', 'P', 0x00, 0x00, 0x00, 0x02, 0xde, 0xad };

    struct Row
    {
        const char* name;
        // With nullopt no file is there when the window opens, and the test then expects that
        // opening creates none.
        std::optional<juce::MemoryBlock> file;
        Size size;
    };
    // The near misses bracket the tolerance: 1.245 is 0.005 from 1.25 and still accepted, 1.27 is
    // 0.02 away and falls back to 100%. Content that cannot be used also gives 900 x 530.
    const Row rows[] = {
        { "no settings file", std::nullopt, { 900, 530 } },
        { "75%", properties ("uiScale", "0.75"), { 675, 397 } },
        { "125%", properties ("uiScale", "1.25"), { 1125, 662 } },
        { "150%", properties ("uiScale", "1.5"), { 1350, 795 } },
        { "200%", properties ("uiScale", "2.0"), { 1800, 1060 } },
        { "200% written as 2", properties ("uiScale", "2"), { 1800, 1060 } },
        { "1.245 is 125%", properties ("uiScale", "1.245"), { 1125, 662 } },
        { "1.255 is 125%", properties ("uiScale", "1.255"), { 1125, 662 } },
        { "2.005 is 200%", properties ("uiScale", "2.005"), { 1800, 1060 } },
        { "1.27 is no size", properties ("uiScale", "1.27"), { 900, 530 } },
        { "1.3 is no size", properties ("uiScale", "1.3"), { 900, 530 } },
        { "3 is no size", properties ("uiScale", "3"), { 900, 530 } },
        { "not a number", properties ("uiScale", "large"), { 900, 530 } },
        { "key in other letters", properties ("UISCALE", "2.0"), { 900, 530 } },
        { "another key", properties ("windowScale", "2.0"), { 900, 530 } },
        { "empty file", juce::MemoryBlock(), { 900, 530 } },
        { "cut short", text ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"uiScale\" val=\"2."), { 900, 530 } },
        { "foreign XML", text ("<html><body uiScale=\"2.0\">not ours</body></html>"), { 900, 530 } },
        { "binary garbage", juce::MemoryBlock (binary, sizeof (binary)), { 900, 530 } },
        { "far too large to be ours", huge, { 900, 530 } },
        { "processing instruction before text", text ("<PROPERTIES><?p?>x<VALUE name=\"uiScale\" val=\"2.0\"/></PROPERTIES>"), { 900, 530 } },
        { "duplicated val attribute", properties ("uiScale", "2.0\" val=\"1.5"), { 900, 530 } },
        { "invalid UTF-8", juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8) - 1), { 900, 530 } },
    };

    for (const auto& r : rows)
    {
        // Removes the previous row's file, so that no row can pass on a leftover.
        settings().deleteFile();
        if (r.file)
            writeSettings (*r.file);

        // Names the row in failures raised inside open() and close(), which do not know which row
        // is running.
        SCOPED_TRACE (r.name);
        const auto window = open (0, r.size);
        close (0);
        // The next row opens the same slot, so this row's window has to be gone first.
        EXPECT_TRUE (windowGone (window));

        if (r.file)
        {
            // Compared byte for byte, which would also catch a rewrite that keeps the value but
            // changes the layout.
            juce::MemoryBlock after;
            settings().loadFileAsData (after);
            EXPECT_TRUE (after == *r.file) << r.name << ": opening a window writes nothing";
        }
        else
        {
            EXPECT_FALSE (settings().exists()) << r.name << ": opening a window writes nothing";
        }
    }
}

TEST_F (EditorWindow, SettingsFileWrittenOnceOnAChange)
{
    const auto window = open (0, { 900, 530 });
    EXPECT_FALSE (settings().exists());

    send ("scale 0 2.0");
    EXPECT_EQ (gui::waitForGeometry (x, window, 1800, 1060).width, 1800);
    ASSERT_TRUE (settings().existsAsFile()) << "written at once, not after a delay";
    // Checked as text: the file holds "2.0" with its decimal.
    EXPECT_EQ (storedScale(), "2.0");

    // The settings file is the only file the editor leaves in HOME (system libraries may keep
    // caches in ~/.cache).
    juce::StringArray files;
    for (const auto& f : driver->home().findChildFiles (juce::File::findFiles, true, "*"))
        if (! f.isAChildOf (driver->home().getChildFile (".cache")))
            files.add (f.getRelativePathFrom (driver->home()));
    EXPECT_EQ (files, juce::StringArray { ".config/Tornelix/Tornelix.settings" }) << files.joinIntoString (", ");

    // The next editor starts at the stored size.
    const auto second = open (1, { 1800, 1060 });
    close (1);

    // The size in use again, or within 0.001 of it: no write.
    settings().deleteFile();
    // With the file deleted, any save would bring it back, so its absence afterwards shows that
    // nothing was written. 2.0005 and 1.9995 are each 0.0005 from the size in use.
    send ("scale 0 2.0");
    send ("scale 0 2.0005");
    send ("scale 0 1.9995");
    EXPECT_FALSE (settings().exists()) << "a repeat must not write";
    const auto reply = send ("info 0");
    EXPECT_EQ ((int) reply["width"], 1800);

    // A real change writes again.
    send ("scale 0 0.75");
    // Read straight after the answer, without polling: the save has to be finished before the
    // driver replies.
    EXPECT_EQ (storedScale(), "0.75");
    EXPECT_EQ (gui::waitForGeometry (x, window, 675, 397).height, 397);
}

// Opening a pipe for reading normally blocks until someone opens the other end, which nobody does
// here. An editor that simply read or wrote the path would hang, and the commands below would get
// no answer.
TEST_F (EditorWindow, ASettingsFileThatIsAPipeNeitherBlocksNorIsWritten)
{
    // mkfifo does not create missing folders.
    settings().getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (settings().getFullPathName().toRawUTF8(), 0600), 0);

    const auto window = open (0, { 900, 530 });
    send ("scale 0 1.5");
    EXPECT_EQ (gui::waitForGeometry (x, window, 1350, 795).width, 1350);
    close (0);
    EXPECT_TRUE (windowGone (window));

    // The overload with an error code returns false for a missing path instead of throwing. A save
    // that replaced the pipe with a regular file would fail here too.
    std::error_code error;
    EXPECT_TRUE (std::filesystem::is_fifo (settings().getFullPathName().toStdString(), error)) << "left as it was";
}

TEST_F (EditorWindow, AFailedSaveStillResizes)
{
    // A file where the settings folder should be: the folder cannot be made, the save fails.
    const auto blocker = settings().getParentDirectory();
    // Only the folder above is made; the settings folder's own name is then taken by a plain file.
    blocker.getParentDirectory().createDirectory();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    const auto window = open (0, { 900, 530 });
    send ("scale 0 1.5");
    EXPECT_EQ (gui::waitForGeometry (x, window, 1350, 795).width, 1350);
    // The failed save must not delete the blocking file to make room.
    EXPECT_TRUE (blocker.existsAsFile());
    close (0);
    // Back at 900 x 530: the 150% was not saved, and a new window does not take it over from the
    // closed one.
    open (0, { 900, 530 });
}

// Same fixture, but with the driver's XDG_CONFIG_HOME pointing to a temporary folder of its own.
class EditorWindowWithXdg : public EditorWindow
{
protected:
    gui::EditorDriver::Options options() override
    {
        // Kept in the member because the test looks for the file there and TearDown removes the
        // folder.
        xdg = testsupport::uniqueTempChild ("tornelix-xdg");
        gui::EditorDriver::Options o;
        o.xdgConfigHome = xdg.getFullPathName();
        return o;
    }

    void TearDown() override
    {
        // The driver has to quit before its settings folder is deleted, or it could still write
        // there.
        EditorWindow::TearDown();
        xdg.deleteRecursively();
    }

    juce::File xdg;
};

TEST_F (EditorWindowWithXdg, SettingsFollowXdgConfigHome)
{
    open (0, { 900, 530 });
    send ("scale 0 1.25");

    // Built from the XDG folder, since settings() still names the path under HOME.
    const auto file = xdg.getChildFile ("Tornelix").getChildFile ("Tornelix.settings");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (settings().exists()) << "nothing in ~/.config when XDG_CONFIG_HOME is set";
    close (0);
    // Opening at 125% shows that reading follows the variable as well as writing.
    open (0, { 1125, 662 });
}

TEST_F (EditorWindow, ScreenshotShowsThePage)
{
    struct Row
    {
        float scale;
        Size size;
        const char* file;
    };
    const Row rows[] = { { 1.0f, { 900, 530 }, "editor-100.png" }, { 2.0f, { 1800, 1060 }, "editor-200.png" } };

    const auto window = open (0, { 900, 530 });
    for (const auto& r : rows)
    {
        send ("scale 0 " + juce::String (r.scale));
        gui::waitForGeometry (x, window, r.size.width, r.size.height);

        // Screenshots until the window has painted its new size.
        const auto png = gui::artefacts().getChildFile (r.file);
        // The width belongs to the condition because pixel 1,1 has the toolbar colour at both
        // scales; colour alone would accept a shot of the old size.
        const auto shot = gui::screenshotShowing (x, window, png, [&] (const juce::Image& image)
        {
            return image.getWidth() == r.size.width && image.getPixelAt (1, 1).getARGB() == 0xffececefu;
        });
        ASSERT_TRUE (shot.isValid()) << r.file;
        EXPECT_EQ (shot.getWidth(), r.size.width);
        EXPECT_EQ (shot.getHeight(), r.size.height);

        // The toolbar covers the top 30 units with its own fill, the panel everything below;
        // the editor's own fill, txui::bg, shows nowhere.
        EXPECT_EQ (shot.getPixelAt (1, 1).getARGB(), 0xffececefu) << r.file << " at 1,1";
        // One pixel in from the bottom right corner, 898,528 at 100%. If the panel stopped short
        // of the corner, the editor's fill would show here.
        EXPECT_NE (shot.getPixelAt (r.size.width - 2, r.size.height - 2).getARGB(), 0xfff0f1f3u) << r.file;
    }
}

// Separates what two instances share, the theme, from what each has for itself: window, size and
// intro.
TEST_F (EditorWindow, TwoEditorsOfTwoInstancesAtOnce)
{
    auto theme = send ("theme");
    EXPECT_EQ ((int) theme["themeVersion"], 0) << "no editor yet";
    EXPECT_EQ (theme["bg"].toString(), "fff0f1f3") << "the colours hold their values before any editor";

    const auto first = open (0, { 900, 530 });
    const auto second = open (1, { 900, 530 });
    EXPECT_NE (first, second);

    theme = send ("theme");
    EXPECT_EQ ((int) theme["themeVersion"], 1) << "the first editor applied the theme, the second did not again";
    // Each instance has its own intro, marked as played by its first frame on the screen.
    for (int slot : { 0, 1 })
    {
        // The order matters: introPlaying may also be false before the intro starts, so the test
        // first waits until it has played and then until it has stopped.
        EXPECT_TRUE (waitFor (slot, [] (const juce::var& info) { return (bool) info["introPlayed"]; })) << slot;
        EXPECT_TRUE (waitFor (slot, [] (const juce::var& info) { return ! (bool) info["introPlaying"]; })) << slot;
    }

    // Both intros are over by now; a running animation could make the two centres differ.
    std::vector<juce::uint32> centres;
    for (const auto& [window, name] : { std::pair { first, "two-editors-0.png" }, std::pair { second, "two-editors-1.png" } })
    {
        // Screenshots until the window has painted its toolbar.
        const auto shot = gui::screenshotShowing (x, window, gui::artefacts().getChildFile (name), [] (const juce::Image& image)
        {
            return image.getPixelAt (1, 1).getARGB() == 0xffececefu;
        });
        ASSERT_TRUE (shot.isValid());
        // 450,265 is the middle of the 900 x 530 window.
        centres.push_back (shot.getPixelAt (450, 265).getARGB());
    }
    EXPECT_EQ (centres[0], centres[1]) << "both show the same colours";

    // Each window has its own size.
    send ("scale 1 1.5");
    EXPECT_EQ (gui::waitForGeometry (x, second, 1350, 795).width, 1350);
    // The first window stays at 900 although the change to slot 1 went through the shared driver.
    EXPECT_EQ (gui::geometry (x, first)->width, 900);

    close (0);
    EXPECT_TRUE (windowGone (first));
    const auto g = gui::geometry (x, second);
    ASSERT_TRUE (g.has_value());
    EXPECT_TRUE (g->viewable) << "closing one window leaves the other";
    // Closing an editor neither resets the theme nor applies it again.
    EXPECT_EQ ((int) send ("theme")["themeVersion"], 1);
}

TEST_F (EditorWindow, OpenAndClose50Times)
{
    juce::String window;
    for (int i = 0; i < 50; ++i)
    {
        window = open (0, { 900, 530 });
        close (0);
        // Stops at the first failure, since each further round could wait out its own timeout.
        if (HasFailure())
            break;
    }
    // The rounds do not wait for their windows to go, so the last one is awaited before windows
    // are counted.
    EXPECT_TRUE (windowGone (window));
    EXPECT_EQ ((int) send ("desktop")["windows"], 0) << "no window left behind";
    EXPECT_EQ ((int) send ("theme")["themeVersion"], 1);

    // And with the instance itself coming and going.
    for (int i = 0; i < 10; ++i)
    {
        // The editor is still open when its instance is released, so the release has to take the
        // window with it; the count below checks this.
        open (1, { 900, 530 });
        send ("release 1");
    }
    EXPECT_EQ ((int) send ("desktop")["windows"], 0);
}

TEST_F (EditorWindow, MenusTakeTheLookInARealWindow)
{
    const auto window = open (0, { 900, 530 });
    // A JUCE popup menu closes by itself when the process has no focused component, so the window
    // needs the focus first.
    ASSERT_TRUE (gui::focus (x, window));

    // One one-letter item: 112 + 30 wide and 28 high, inside the 4-pixel border.
    auto reply = send ("menu 0 text=A");
    // 112 + 30 + 2 x 4 = 150 wide and 28 + 2 x 4 = 36 high.
    EXPECT_EQ ((int) reply["width"], 150);
    EXPECT_EQ ((int) reply["height"], 36);
    ASSERT_EQ (reply["rows"].size(), 1);
    // Entry 1 of a row is its top edge and entry 3 its height; the first row starts right below
    // the border.
    EXPECT_EQ ((int) reply["rows"][0][1], 4);
    EXPECT_EQ ((int) reply["rows"][0][3], 28);
    send ("dismiss");

    // A header, items, a separator: 26, 28 and 9 high, whatever the menu's standard item height.
    reply = send ("menu 0 header=Interface_size text=75% ticked=100% sub=More separator disabled=Unavailable");
    const int expectedHeights[] = { 26, 28, 28, 28, 9, 28 };
    ASSERT_EQ (reply["rows"].size(), (int) std::size (expectedHeights));
    // Rows have to follow each other without gaps: tops at 4, 30, 58, 86, 114 and 123, and with
    // the lower border a height of 155.
    int y = 4;
    for (int i = 0; i < (int) std::size (expectedHeights); ++i)
    {
        EXPECT_EQ ((int) reply["rows"][i][1], y) << "row " << i;
        EXPECT_EQ ((int) reply["rows"][i][3], expectedHeights[i]) << "row " << i;
        y += expectedHeights[i];
    }
    EXPECT_EQ ((int) reply["height"], y + 4);

    const auto menuWindow = reply["window"].toString();
    // The menu window paints in its own time: screenshots until its face shows.
    const auto shot = gui::screenshotShowing (x, menuWindow, gui::artefacts().getChildFile ("menu.png"), [] (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 2, 115).getARGB() == 0xfff9f9f9u;
    });
    ASSERT_TRUE (shot.isValid());
    // The separator row starts at 4 + 26 + 3 * 28 = 114; its line covers y 117.5 to 118.5.
    const auto mid = shot.getWidth() / 2;
    EXPECT_EQ (shot.getPixelAt (mid, 115).getARGB(), 0xfff9f9f9u) << "the menu face";
    // The line covers half of pixel row 117 and half of 118, so both are blends of line and face.
    // The darker one has to be clearly below the face's 0xf9.
    EXPECT_LT (juce::jmin (shot.getPixelAt (mid, 117).getRed(), shot.getPixelAt (mid, 118).getRed()), 0xf0) << "the separator line";
    EXPECT_EQ (shot.getPixelAt (5, 118).getARGB(), 0xfff9f9f9u) << "the line is inset";
    send ("dismiss");
    EXPECT_EQ ((int) send ("menus")["open"], 0);
}

TEST_F (EditorWindow, ClosingTheWindowDismissesItsMenus)
{
    const auto window = open (0, { 900, 530 });
    ASSERT_TRUE (gui::focus (x, window));
    const auto menu = send ("menu 0 header=Interface_size text=75% ticked=100% sub=More");
    EXPECT_EQ ((int) send ("menus")["open"], 1);

    // The editor goes while its menu is open: the menu goes first, its callback reports no choice.
    close (0);
    // The menu's callback may run after "close" has been answered, so the test asks until a result
    // is counted.
    const auto menus = driver->sendUntil ("menus", [] (const juce::var& answer) { return (int) answer["results"] > 0; });
    EXPECT_EQ ((int) menus["open"], 0);
    EXPECT_EQ ((int) menus["results"], 1);
    // 0 is JUCE's result for a menu that ends without a choice.
    EXPECT_EQ ((int) menus["lastResult"], 0);
    EXPECT_TRUE (windowGone (menu["window"].toString()));
    EXPECT_TRUE (windowGone (window));
}

TEST_F (EditorWindow, ClosingOneEditorLeavesAnotherEditorsMenuOpen)
{
    // Two plug-in instances in one process, each with a menu open.
    const auto first = open (0, { 900, 530 });
    const auto second = open (1, { 900, 530 });
    ASSERT_TRUE (gui::focus (x, second));
    const auto firstMenu = send ("menu 0 text=A ticked=B");
    const auto secondMenu = send ("menu 1 text=C sub=D");
    ASSERT_EQ ((int) send ("menus")["open"], 2);

    close (0);
    // A fixed wait instead of polling for the first result: the test also has to see that the
    // second menu does not end shortly afterwards.
    send ("wait 100");
    const auto menus = send ("menus");
    EXPECT_EQ ((int) menus["open"], 1) << "the other instance's menu stays";
    EXPECT_EQ ((int) menus["results"], 1) << "only the closed editor's menu ended";
    EXPECT_EQ ((int) menus["lastResult"], 0);
    EXPECT_TRUE (windowGone (firstMenu["window"].toString()));
    const auto g = gui::geometry (x, secondMenu["window"].toString());
    ASSERT_TRUE (g.has_value());
    EXPECT_TRUE (g->viewable);

    close (1);
    send ("wait 100");
    EXPECT_EQ ((int) send ("menus")["open"], 0);
    // The count runs on over both menus, one result for each closed editor.
    EXPECT_EQ ((int) send ("menus")["results"], 2);
}
} // namespace
