/*
 * Runs the window tests' outside programs and talks to them through pipes. Child is the base: it
 * spawns a process, owns its pipe ends and reaps it, while readMore, readLine and readAll take its
 * output under one deadline per call. XServer starts Xvfb through it and learns the display name
 * that runTool passes to each X tool; the click, geometry, focus and screenshot helpers are built
 * on runTool. EditorDriver keeps one Child alive and exchanges one line per command and answer
 * with it. The XServer must therefore be running before a tool or a driver uses its name, and must
 * outlive them.
 */
#include "GuiHarness.h"
#include "support/TempHome.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace gui
{
namespace
{
// A whole environment entry, name included, so it can go straight into a child's environment;
// EditorDriver cuts off "PATH=" when it puts a folder in front.
const juce::String systemPath { "PATH=/usr/local/bin:/usr/bin:/bin" };

// The argv and envp form that posix_spawnp takes: an array of writable char pointers ended by a
// null. The pointers lead into storage, so the object must outlive the spawn call.
struct CStrings
{
    explicit CStrings (const juce::StringArray& strings)
    {
        for (const auto& s : strings)
            storage.push_back (s.toStdString());
        // A second loop, because growing storage moves its strings, and pointers taken during the
        // first loop could be left dangling.
        for (auto& s : storage)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
    }

    char* const* get() { return pointers.data(); }

    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

// Waits until `end` (high-resolution milliseconds) for data on fd and appends what arrives;
// false at the deadline, at the end of the stream or on an error.
bool readMore (int fd, double end, juce::String& into)
{
    for (;;)
    {
        // Worked out afresh on each round, so a wait cut short by a signal neither ends early nor
        // extends the deadline. Less than a whole millisecond left counts as time up.
        const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
            return false;

        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, left) <= 0)
            continue;

        char buffer[4096];
        const auto n = read (fd, buffer, sizeof (buffer));
        if (n <= 0)
            return false;
        into += juce::String::fromUTF8 (buffer, (int) n);
        return true;
    }
}

// Reads from fd until a newline (or the end of the stream) or until the time is up.
bool readLine (int fd, juce::String& pending, juce::String& line, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        // Looks at pending before reading, since one read can bring more than one line. With
        // "ab\ncd" pending, line becomes "ab" and "cd" stays for the next call; a partial line
        // also stays there when the time runs out.
        if (const auto newline = pending.indexOfChar ('\n'); newline >= 0)
        {
            line = pending.substring (0, newline);
            pending = pending.substring (newline + 1);
            return true;
        }
        if (! readMore (fd, end, pending))
            return false;
    }
}

// Gives whatever came before the end of the stream or the deadline, without saying which of the
// two it was; runTool learns that from the exit code.
juce::String readAll (int fd, int timeoutMs)
{
    juce::String text;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (readMore (fd, end, text)) {}
    return text;
}
} // namespace

Child::Child (const juce::StringArray& argv, const juce::StringArray& environment, const juce::File& errorFile,
              int extraWriteFd)
{
    // A child that dies must fail the test that talks to it, not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    // Close-on-exec keeps these descriptors out of the child except as the copies made by dup2
    // below, which lose the flag. A child that inherited the write end of its own input would
    // never see that input end.
    int in[2], out[2];
    if (pipe2 (in, O_CLOEXEC) != 0)
        return;
    if (pipe2 (out, O_CLOEXEC) != 0)
    {
        close (in[0]);
        close (in[1]);
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    const auto errorPath = errorFile.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (extraWriteFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, extraWriteFd, 3);

    CStrings args (argv), env (environment);
    pid_t child = -1;
    const auto started = posix_spawnp (&child, args.storage[0].c_str(), &actions, nullptr, args.get(), env.get());
    posix_spawn_file_actions_destroy (&actions);

    // The parent must drop the child's ends whether or not the spawn worked: with out[1] still
    // open here, reading the output would never reach the end of the stream.
    close (in[0]);
    close (out[1]);
    if (started != 0)
    {
        close (in[1]);
        close (out[0]);
        return;
    }

    // Set only on full success, so after any failure above pid stays -1 and isRunning() is false.
    pid = child;
    input = in[1];
    output = out[0];
}

Child::~Child()
{
    if (pid > 0)
    {
        // No polite end here: finish() then reaps the killed process and closes input, setting it
        // to -1 so that it is not closed a second time below.
        kill (pid, SIGKILL);
        finish (5000);
    }
    if (input >= 0)
        close (input);
    if (output >= 0)
        close (output);
}

// Gives -1 also when there is no process, when a signal ended it, or on a second call. It does not
// read the output, so a child that writes more than the pipe holds must be read to the end first,
// as runTool does.
int Child::finish (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    // The end of its input is what lets a child that reads until then finish by itself.
    if (input >= 0)
    {
        close (input);
        input = -1;
    }

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int status = 0;
    for (;;)
    {
        const auto done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
        {
            // Forgets the process, so that the destructor cannot signal a pid that the system may
            // have given to another one.
            pid = -1;
            return -1;
        }
        if (juce::Time::getMillisecondCounterHiRes() > end)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            pid = -1;
            return -1;
        }
        juce::Thread::sleep (5);
    }

    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

XServer::XServer()
    : log (testsupport::uniqueTempChild ("tornelix-xvfb", ".log"))
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return;

    // -displayfd: the server picks a free display number and writes it to fd 3.
    server = std::make_unique<Child> (juce::StringArray { "Xvfb", "-displayfd", "3", "-screen", "0", "2400x1400x24",
                                                          "-nolisten", "tcp", "-noreset" },
                                      juce::StringArray { systemPath }, log, fds[1]);
    // With the parent's copy closed, an Xvfb that dies early ends the stream, and readLine returns
    // at once instead of waiting out its deadline.
    close (fds[1]);

    juce::String pending, line;
    if (! server->isRunning())
        why = "Xvfb could not be started";
    else if (! readLine (fds[0], pending, line, testsupport::patienceMs) || ! line.trim().containsOnly ("0123456789"))
        why = "Xvfb did not report its display within " + juce::String (testsupport::patienceMs / 1000) + " s: "
              + log.loadFileAsString();
    else
        display = ":" + line.trim();
    close (fds[0]);

    // A desktop's window manager creates the window-manager atoms; on this bare server nobody does,
    // and JUCE 7 queries some of them without checking that they exist, which X answers with a
    // fatal BadAtom. Setting a scratch root property to each atom interns it; -noreset keeps them.
    if (isRunning())
    {
        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            if (isRunning() && ! runTool (*this, { "xprop", "-root", "-f", "TORNELIX_ATOM", "32a", "-set", "TORNELIX_ATOM", atom }))
            {
                // The message needs the display name, so it is built before the name is cleared.
                // Clearing it makes isRunning() false, which skips the remaining atoms.
                why = juce::String ("xprop could not intern ") + atom + " on " + display;
                display = {};
            }
        if (isRunning())
            runTool (*this, { "xprop", "-root", "-remove", "TORNELIX_ATOM" });
    }
}

XServer::~XServer()
{
    // Stops Xvfb before its log file goes.
    server.reset();
    log.deleteFile();
}

std::optional<juce::String> runTool (const XServer& x, const juce::StringArray& argv, int timeoutMs)
{
    const auto errors = testsupport::uniqueTempChild ("tornelix-tool", ".log");
    Child tool (argv, { systemPath, "DISPLAY=" + x.name() }, errors);
    // The started tool already has the file open, so this removes only the name and no return
    // below leaves a file behind. The tool's error text is dropped.
    errors.deleteFile();
    if (! tool.isRunning())
        return std::nullopt;

    // Reads to the end before waiting for the exit, or a tool with much output would block on a
    // full pipe. Each of the two steps gets the whole timeoutMs.
    const auto text = readAll (tool.stdoutFd(), timeoutMs);
    if (tool.finish (timeoutMs) != 0)
        return std::nullopt;
    return text;
}

bool clickUntil (const XServer& x, const juce::String& windowId, juce::Point<int> at, const std::function<bool()>& taken)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // For at.x = 40 the three attempts go to 40, 41 and 40, so each repeat is a real move.
        if (! runTool (x, { "xdotool", "mousemove", "--window", windowId, juce::String (at.x + attempt % 2), juce::String (at.y),
                            "sleep", "0.3" }))
            return false;
        // Skipped on the first attempt, when there is no earlier press whose effect could still
        // show.
        if (attempt > 0 && testsupport::waitUntil (taken, 3000))
            return true;
        if (! runTool (x, { "xdotool", "mousedown", "1", "sleep", "0.2", "mouseup", "1" }))
            return false;
        if (testsupport::waitUntil (taken, 10000))
            return true;
    }
    return false;
}

std::optional<Geometry> geometry (const XServer& x, const juce::String& windowId)
{
    const auto text = runTool (x, { "xwininfo", "-id", windowId });
    if (! text)
        return std::nullopt;

    Geometry g;
    for (const auto& line : juce::StringArray::fromLines (*text))
    {
        // The tool indents its lines, hence the trim; "Width: 900" then gives 900. A line that is
        // absent leaves its field at 0 or false.
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Width:"))
            g.width = trimmed.fromFirstOccurrenceOf (":", false, false).getIntValue();
        else if (trimmed.startsWith ("Height:"))
            g.height = trimmed.fromFirstOccurrenceOf (":", false, false).getIntValue();
        else if (trimmed.startsWith ("Map State:"))
            g.viewable = trimmed.contains ("IsViewable");
    }
    return g;
}

// Looks at least once, even with no time given. The return value does not say whether the size was
// reached, so callers must check it; it is 0 x 0 and not viewable if no look succeeded.
Geometry waitForGeometry (const XServer& x, const juce::String& windowId, int width, int height, int timeoutMs)
{
    Geometry last;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    do
    {
        if (const auto g = geometry (x, windowId))
        {
            last = *g;
            if (last.viewable && last.width == width && last.height == height)
                return last;
        }
        juce::Thread::sleep (20);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
    return last;
}

bool focus (const XServer& x, const juce::String& windowId)
{
    // Success is judged by has_value(), since a tool that prints nothing still gives an empty
    // string.
    return runTool (x, { "xdotool", "windowfocus", "--sync", windowId }).has_value();
}

juce::Image screenshot (const XServer& x, const juce::String& windowId, const juce::File& png)
{
    png.getParentDirectory().createDirectory();
    juce::Image shot;
    testsupport::waitUntil ([&]
    {
        // Removes the picture of an earlier attempt, so that an old file cannot pass for a new
        // screenshot.
        png.deleteFile();
        if (runTool (x, { "import", "-window", windowId, "png:" + png.getFullPathName() }))
            shot = juce::ImageFileFormat::loadFrom (png);
        return shot.isValid();
    });
    return shot;
}

juce::Image screenshotShowing (const XServer& x, const juce::String& windowId, const juce::File& png,
                               const std::function<bool (const juce::Image&)>& shows)
{
    juce::Image shot;
    testsupport::waitUntil ([&]
    {
        shot = screenshot (x, windowId, png);
        return shot.isValid() && shows (shot);
    });
    return shot;
}

juce::String openAtRest (const XServer& x, EditorDriver& driver)
{
    driver.send ("played 0");
    // A failed answer has no "window", which reads as an empty string and ends in the empty result
    // below.
    const auto window = driver.send ("open 0")["window"].toString();
    if (window.isEmpty() || ! waitForGeometry (x, window, 900, 530).viewable || ! focus (x, window))
        return {};
    return window;
}

juce::File artefacts()
{
    juce::File folder (TORNELIX_TEST_ARTEFACTS);
    folder.createDirectory();
    return folder;
}

EditorDriver::EditorDriver (const XServer& x)
    : EditorDriver (x, Options {})
{
}

EditorDriver::EditorDriver (const XServer& x, Options options)
    : root (testsupport::uniqueTempChild ("tornelix-gui"))
{
    homeFolder = root.getChildFile ("home");
    homeFolder.createDirectory();
    errorFile = root.getChildFile ("driver-errors.txt");

    const auto path = options.pathFirst ? "PATH=" + options.pathFirst->getFullPathName() + ":" + systemPath.fromFirstOccurrenceOf ("=", false, false)
                                        : systemPath;
    juce::StringArray environment { path, "HOME=" + homeFolder.getFullPathName(), "DISPLAY=" + x.name(), "LANG=C.UTF-8" };
    if (options.xdgConfigHome)
        environment.add ("XDG_CONFIG_HOME=" + *options.xdgConfigHome);
    // A sanitizer build's driver reads its options (suppressions) as the tests do.
    for (const auto* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" })
        if (const auto value = juce::SystemStats::getEnvironmentVariable (name, {}); value.isNotEmpty())
            environment.add (juce::String (name) + "=" + value);

    juce::StringArray argv { "unshare", "--net", "--map-root-user", TORNELIX_EDITOR_DRIVER_PATH };
    // Needs both options; with only one of them the driver keeps the network-less start and no
    // server.txt is written. The file must be in place before the driver starts.
    if (options.serviceBase && options.caBundle)
    {
        const auto config = options.xdgConfigHome ? juce::File (*options.xdgConfigHome) : homeFolder.getChildFile (".config");
        const auto serverFile = config.getChildFile ("Tornelix").getChildFile ("server.txt");
        serverFile.getParentDirectory().createDirectory();
        serverFile.replaceWithText (*options.serviceBase);
        // In the script, "sh" is $0, the bundle $1 and the driver $2; after the shift, "$@" is the
        // driver alone. The && chain keeps the driver from starting if the mount fails, and exec
        // puts it in the shell's place, so Child's pid is the driver's own.
        argv = { "unshare", "--mount", "--map-root-user", "sh", "-c",
                 "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"", "sh",
                 options.caBundle->getFullPathName(), TORNELIX_EDITOR_DRIVER_PATH };
    }
    child = std::make_unique<Child> (argv, environment, errorFile);
}

EditorDriver::~EditorDriver()
{
    // Ends the driver first, as its home and error file lie in the folder deleted next.
    child.reset();
    root.deleteRecursively();
}

juce::File EditorDriver::settingsFile() const
{
    return homeFolder.getChildFile (".config").getChildFile ("Tornelix").getChildFile ("Tornelix.settings");
}

juce::var EditorDriver::send (const juce::String& command, int timeoutMs)
{
    const auto failure = [&] (const juce::String& why)
    {
        // Shaped like a driver's answer, so callers check "ok" in one way for both.
        auto* o = new juce::DynamicObject();
        o->setProperty ("ok", false);
        o->setProperty ("error", "'" + command + "': " + why);
        return juce::var (o);
    };

    if (child == nullptr || ! child->isRunning())
        return failure ("the driver is not running");

    const auto text = (command + "\n").toStdString();
    // isRunning() stays true until finish() is called, so a driver that died shows up here: with
    // SIGPIPE ignored, the write fails instead of ending the test program.
    if (write (child->stdinFd(), text.data(), text.size()) != (ssize_t) text.size())
        return failure ("the driver does not read its input");

    juce::String line;
    if (! readLine (child->stdoutFd(), pending, line, timeoutMs))
        return failure ("no answer within " + juce::String (timeoutMs / 1000) + " s");
    // A line that is not JSON gives a void var, whose "ok" reads as false.
    return juce::JSON::parse (line);
}

// The command must bear repeating, and done must cope with failure answers. timeoutMs is checked
// only between sends, each of which has its own default deadline.
juce::var EditorDriver::sendUntil (const juce::String& command, const std::function<bool (const juce::var&)>& done,
                                   int timeoutMs)
{
    juce::var answer;
    testsupport::waitUntil ([&]
    {
        answer = send (command);
        return done (answer);
    }, timeoutMs);
    return answer;
}

int EditorDriver::quit()
{
    if (child == nullptr || ! child->isRunning())
        return -1;
    const auto answer = send ("quit");
    // Waits even when the answer failed, so the process is reaped either way; a clean exit code
    // counts only together with an "ok" answer.
    const auto code = child->finish (testsupport::patienceMs);
    return (bool) answer["ok"] ? code : -1;
}

juce::String EditorDriver::errors() const
{
    return errorFile.loadFileAsString();
}

// JUCE reports leaks while the program's static objects are destroyed, so only a look after quit()
// covers them.
bool hasJuceFailure (const juce::String& errors)
{
    return errors.contains ("JUCE Assertion failure") || errors.contains ("Leaked objects detected");
}
} // namespace gui
