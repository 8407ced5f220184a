#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// A mouse event of the main mouse source on c at p (c's coordinates), as JUCE would deliver it to
// c's mouse handlers; press and event time are both `time`.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {},
                                      int clicks = 1, juce::Time time = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, time, p, time, clicks, false);
}
} // namespace testsupport
