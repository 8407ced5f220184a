#pragma once

#include "Deadline.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

#include <memory>
#include <optional>

// The window tests' harness: a private X server (Xvfb) started and stopped by the test, the
// editor driver (tests/support/driver) running real editors in real windows on it with a fresh
// temporary HOME, and the X tools that look at those windows from outside (xwininfo, import,
// xdotool). Everything runs as child processes with an environment built here, so nothing of the
// developer's own session (DISPLAY, HOME, XDG folders) leaks in.
//
// A test owns one XServer and one EditorDriver (see tests/editor/EditorWindowTest.cpp): it sends
// the driver commands ("open 0", "scale 0 1.5", ...; the list heads EditorDriver.cpp, where new
// ones are added), looks at the windows with the tools below, and ends with quit() and a look at
// errors(). Mouse and keyboard input go through xdotool with runTool, after focus(). Every wait
// here waits for what the test needs (the display, the window's size, an answer, a screenshot
// that shows it) up to testsupport::patienceMs, and says what it waited for when that passes.
namespace gui
{
// A running child process with its standard input and output as pipes and its error output in a file.
class Child
{
public:
    Child (const juce::StringArray& argv, const juce::StringArray& environment, const juce::File& errorFile,
           int extraWriteFd = -1);
    ~Child();

    bool isRunning() const { return pid > 0; }
    int stdinFd() const { return input; }
    int stdoutFd() const { return output; }

    // Waits up to timeoutMs for the process to end; gives its exit code, or -1 after killing it.
    int finish (int timeoutMs);

private:
    int pid = -1, input = -1, output = -1;

    JUCE_DECLARE_NON_COPYABLE (Child)
};

// Xvfb on a display number of its own choosing, large enough for the biggest interface size.
class XServer
{
public:
    XServer();
    ~XServer();

    bool isRunning() const { return display.isNotEmpty(); }
    const juce::String& name() const { return display; } // ":N"

    // Why the server is not running, for the test's failure message.
    const juce::String& problem() const { return why; }

private:
    std::unique_ptr<Child> server;
    juce::File log;
    juce::String display, why;
};

struct Geometry
{
    int width = 0, height = 0;
    bool viewable = false;
};

// Runs an X tool (or any program) against the display; gives its standard output, or nothing
// when it failed.
std::optional<juce::String> runTool (const XServer&, const juce::StringArray& argv,
                                     int timeoutMs = testsupport::patienceMs);

// Clicks at a point of the window (in its coordinates) until `taken` says the click had its
// effect, at most three times; false when it never did. JUCE on a bare X server can be late with a
// press, or only the release: it reads the X connection when its socket turns readable, and events
// Xlib has already read in wait until the driver's run loop hands them over (see
// driver/QueuedXEvents.h) or until the next event. Meanwhile a menu stays open, or a component
// that acts on the press keeps the mouse and gets the next click. So each
// repeat first moves the pointer on its own (one pixel aside, so that it is a move), which lets
// JUCE take what it missed, and presses again only if that did not give the effect; a press after
// the effect could land on whatever the click opened and undo it.
bool clickUntil (const XServer&, const juce::String& windowId, juce::Point<int> at, const std::function<bool()>& taken);

// The window's size and map state as the X server has it.
std::optional<Geometry> geometry (const XServer&, const juce::String& windowId);

// Polls until the window is mapped with the given size; gives the last geometry seen.
Geometry waitForGeometry (const XServer&, const juce::String& windowId, int width, int height,
                          int timeoutMs = testsupport::patienceMs);

// Gives the window the keyboard focus, as a click into it would under a window manager. JUCE keeps
// popup menus open only while one of the process's windows has the focus.
bool focus (const XServer&, const juce::String& windowId);

// A screenshot of the window, saved as PNG at the given place and read back; an invalid image
// when none could be taken before the deadline.
juce::Image screenshot (const XServer&, const juce::String& windowId, const juce::File& png);

// Screenshots until one shows what `shows` looks for (the window has painted it), or until the
// deadline; gives the last one.
juce::Image screenshotShowing (const XServer&, const juce::String& windowId, const juce::File& png,
                               const std::function<bool (const juce::Image&)>& shows);

// Where tests leave files worth looking at (screenshots): a folder in the build tree.
juce::File artefacts();

// The editor driver with its own temporary HOME.
class EditorDriver
{
public:
    struct Options
    {
        // Set to put XDG_CONFIG_HOME into the driver's environment.
        std::optional<juce::String> xdgConfigHome;

        // A folder put first on the driver's PATH (a stand-in browser, say).
        std::optional<juce::File> pathFirst;

        // The local HTTPS test service: its address goes into the override file server.txt and the
        // driver trusts its certificate bundle in place of the system's, inside a private mount
        // namespace. Without it the driver runs in a network namespace of its own with no network
        // at all, so that no window's update check leaves the machine.
        std::optional<juce::String> serviceBase;
        std::optional<juce::File> caBundle;
    };

    explicit EditorDriver (const XServer&);
    EditorDriver (const XServer&, Options);
    ~EditorDriver();

    const juce::File& home() const { return homeFolder; }

    // Where the editor keeps its settings without XDG_CONFIG_HOME: ~/.config/Tornelix/Tornelix.settings.
    juce::File settingsFile() const;

    // Sends one command and gives the JSON answer; without an answer in time, an object with "ok"
    // false and an "error" that names the command.
    juce::var send (const juce::String& command, int timeoutMs = testsupport::patienceMs);

    // Sends the command until its answer satisfies `done`, or until the deadline; gives the last
    // answer. For what the driver's window does asynchronously (an X event on its way).
    juce::var sendUntil (const juce::String& command, const std::function<bool (const juce::var&)>& done,
                         int timeoutMs = testsupport::patienceMs);

    // Sends "quit" and waits for the driver to end; gives its exit code.
    int quit();

    // The driver's error output so far: JUCE's assertion and leak reports land here.
    juce::String errors() const;

private:
    juce::File root, homeFolder, errorFile;
    std::unique_ptr<Child> child;
    juce::String pending;
};

// Opens slot 0's editor on a state whose intro has played (the panel takes the mouse at once),
// waits until the X server shows its 900 x 530 window and gives it the focus; gives the window's
// id, or an empty string when it did not show.
juce::String openAtRest (const XServer&, EditorDriver&);

// A JUCE assertion or leak report in the driver's error output.
bool hasJuceFailure (const juce::String& errors);
} // namespace gui
