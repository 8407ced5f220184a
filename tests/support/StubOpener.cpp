/*
 * Writes a shell script named xdg-open into a folder of its own, puts that folder first on PATH
 * and reads back what the script recorded. PATH belongs to the whole process, so objects that
 * overlap must end in reverse order to restore it.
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
    const auto opener = bin.getChildFile ("xdg-open");
    // One line per argument, written under a lock so that parallel calls don't interleave.
    opener.replaceWithText ("#!/bin/sh\nexec 9>>'" + record.getFullPathName() + ".lock'\nflock 9\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\n",
                            false, false, "\n");
    opener.setExecutePermission (true);

    // Copied into a String at once, as setenv may invalidate the pointer getenv gave.
    previousPath = juce::String::fromUTF8 (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

StubOpener::~StubOpener()
{
    setenv ("PATH", previousPath.toRawUTF8(), 1);
    bin.deleteRecursively();
}

juce::StringArray StubOpener::lines() const
{
    juce::StringArray out;
    out.addLines (record.loadFileAsString());
    out.removeEmptyStrings();
    return out;
}

juce::StringArray StubOpener::waitForLines (int count, int timeoutMs) const
{
    juce::StringArray got;
    waitUntil ([&]
    {
        got = lines();
        return got.size() >= count;
    }, timeoutMs, [] { juce::Thread::sleep (10); });
    // After a timeout this holds fewer than count lines, so the caller must check.
    return got;
}
} // namespace testsupport
