/*
 * Reads a child's output on the calling thread while a second thread kills the child at the
 * deadline. The read blocks and cannot keep a time limit itself, so ended tells the second thread
 * when it is over.
 */
#include "RunToEnd.h"

#include <atomic>
#include <thread>

namespace testsupport
{
Finished runToEnd (const juce::StringArray& argv, int timeoutMs, bool withErrorOutput)
{
    Finished result;
    juce::ChildProcess child;
    if (! child.start (argv, juce::ChildProcess::wantStdOut | (withErrorOutput ? juce::ChildProcess::wantStdErr : 0)))
    {
        result.output = argv[0] + " did not start";
        return result;
    }

    // The output is read to its end, which comes when the program ends or is killed.
    std::atomic<bool> ended { false }, killed { false };
    std::thread watchdog ([&]
    {
        if (! waitUntil ([&] { return ended.load(); }, timeoutMs))
        {
            killed = true;
            child.kill();
        }
    });
    result.output = child.readAllProcessOutput();
    ended = true;
    // Joined before killed is judged and before the function returns, as the thread uses child and
    // both flags by reference.
    watchdog.join();

    child.waitForProcessToFinish (timeoutMs);
    result.timedOut = killed;
    result.exitCode = killed ? -1 : (int) child.getExitCode();
    if (killed)
        result.output = argv.joinIntoString (" ") + " was still running after " + juce::String (timeoutMs / 1000)
                        + " s and was ended: " + result.output;
    return result;
}
} // namespace testsupport
