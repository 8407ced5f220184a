#pragma once

#include <juce_events/juce_events.h>

namespace testsupport
{
// Runs the message thread's queue (this thread must be the message thread) for the given time,
// so that asynchronous updates, timers and async calls happen inside a test.
void pumpMessages (int milliseconds);
} // namespace testsupport
