#pragma once

#include <juce_core/juce_core.h>

// Waiting in tests. A test waits for a condition (a window mapped, a file written, an answer
// received), never for a fixed time, and gives it long enough that a wait ends at its deadline
// only when the condition will never come, even on a machine whose every core is busy.
namespace testsupport
{
// The deadline of every such wait.
constexpr int patienceMs = 120000;

// Checks done() until it holds or timeoutMs have passed, calling pause() between checks (a sleep
// by default; the message pump in tests that run the message thread). Gives whether it held.
template <typename Done, typename Pause>
bool waitUntil (Done&& done, int timeoutMs, Pause&& pause)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (done())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pause();
    }
}

template <typename Done>
bool waitUntil (Done&& done, int timeoutMs = patienceMs)
{
    return waitUntil (std::forward<Done> (done), timeoutMs, [] { juce::Thread::sleep (20); });
}
} // namespace testsupport
