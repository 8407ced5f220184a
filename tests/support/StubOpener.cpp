/*
 * Puts a shell script named xdg-open at the front of PATH and reads back what it recorded. The
 * constructor writes the script and changes PATH, each call appends to two text files, and the
 * reading methods load those files afresh. A program must be started after construction to inherit
 * the changed PATH.
 */
#include "StubOpener.h"

#include "TempHome.h"

#include <cstdlib>

namespace testsupport
{
StubOpener::StubOpener()
    : bin (uniqueTempChild ("tornelix-opener"))
{
    bin.createDirectory();
    record = bin.getChildFile ("opened.txt");
    starts = bin.getChildFile ("started.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // How it was started is read before the script opens anything itself; then one line per
    // argument, written under a lock so that parallel calls don't interleave.
    const auto lock = "'" + record.getFullPathName() + ".lock'";
    const auto opened = "'" + record.getFullPathName() + "'";
    const auto started = "'" + starts.getFullPathName() + "'";
    // The start line is written before the argument lines, so a test that sees an argument can
    // already read its start.
    const auto script = juce::String ("#!/bin/sh\n")
                        + "read -r pid name state parent group session rest < /proc/$$/stat\n"
                        + "fds=$(ls /proc/self/fd)\n"
                        + "exec 9>>" + lock + "\nflock 9\n"
                        + "echo $pid $group $session $fds >> " + started + "\n"
                        + "for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + opened + "; done\n";
    // Plain newlines matter: a carriage return would become part of the interpreter's name in the
    // first line.
    opener.replaceWithText (script, false, false, "\n");
    opener.setExecutePermission (true);

    previousPath = juce::String::fromUTF8 (std::getenv ("PATH"));
    // The old PATH stays behind the new folder because the script itself needs ls and flock.
    setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

StubOpener::~StubOpener()
{
    setenv ("PATH", previousPath.toRawUTF8(), 1);
    bin.deleteRecursively();
}

namespace
{
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray out;
    out.addLines (file.loadFileAsString());
    out.removeEmptyStrings();
    return out;
}

// On timeout this returns the last read, which may hold fewer than count lines; empty arguments
// are never counted.
juce::StringArray waitForLinesOf (const juce::File& file, int count, int timeoutMs)
{
    juce::StringArray got;
    const auto arrived = [&] {
        got = linesOf (file);
        return got.size() >= count;
    };
    waitUntil (arrived, timeoutMs, [] { juce::Thread::sleep (10); });
    return got;
}
} // namespace

juce::StringArray StubOpener::lines() const
{
    return linesOf (record);
}

juce::StringArray StubOpener::waitForLines (int count, int timeoutMs) const
{
    return waitForLinesOf (record, count, timeoutMs);
}

juce::StringArray StubOpener::waitForStarts (int count, int timeoutMs) const
{
    return waitForLinesOf (starts, count, timeoutMs);
}
} // namespace testsupport
