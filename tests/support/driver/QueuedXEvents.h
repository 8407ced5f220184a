#pragma once

namespace testsupport
{
// Hands JUCE's X event handler the events Xlib already holds in its own queue, if there are any.
//
// JUCE reads the X connection's events when the run loop sees its socket turn readable. But Xlib
// also reads the socket whenever it waits for a reply (JUCE's pointer queries for menus and mouse
// tracking, its check for finished shared-memory paints), and keeps the events it found on the
// way in its queue, where no poll of the socket sees them. When the message thread is busy most
// of the time, as in a sanitizer build while the panel animates, nearly every event goes that way:
// a press on a menu row then waits there until some later event happens to reach an idle poll,
// which may be never. The driver's run loop calls this between its turns, so that what the X
// server sent is handled as soon as the message thread is free.
void dispatchQueuedXEvents();
} // namespace testsupport
