#include "MessagePump.h"

namespace juce
{
// JUCE's own per-platform dispatcher of one queued message; the plug-in is built without modal
// loops, so the tests drive the queue through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{
namespace
{
void dispatchOneOrRest()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}
} // namespace

void pumpMessages (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        dispatchOneOrRest();
}

void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    return waitUntil (done, timeoutMs, dispatchOneOrRest);
}
} // namespace testsupport
