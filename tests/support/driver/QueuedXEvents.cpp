#include "QueuedXEvents.h"

// JUCE's X11 declarations (the display, its lock and the loaded Xlib functions) come with the
// X headers, which are kept out of the driver's other code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// After the module header, which brings what it uses.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace testsupport
{
void dispatchQueuedXEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    int fd = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (QLength (display) > 0)
            fd = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }
    // The handler JUCE registered for the connection reads and dispatches every queued event.
    if (fd >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
} // namespace testsupport
