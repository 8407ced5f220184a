#include "MessagePump.h"

namespace juce
{
// JUCE's own per-platform dispatcher of one queued message; the plug-in is built without modal
// loops, so the tests drive the queue through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{
void pumpMessages (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace testsupport
