#pragma once

#include "Deadline.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace testsupport
{
// Runs the message thread's queue (this thread must be the message thread) for the given time,
// so that asynchronous updates, timers and async calls happen inside a test. For a span that must
// pass (a timer's period); to wait for something to happen, use pumpUntil.
void pumpMessages (int milliseconds);

// Runs the messages already queued, until none is left.
void dispatchPendingMessages();

// Runs the message queue until done() holds or timeoutMs have passed; gives whether it held.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = patienceMs);
} // namespace testsupport
