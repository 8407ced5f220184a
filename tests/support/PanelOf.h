#pragma once

#include "FindChild.h"

#include "panel/FunView.h"

namespace testsupport
{
// The hardware panel somewhere inside a component (an editor), or null.
inline FunView* panelOf (juce::Component& c)
{
    return findChild<FunView> (c);
}
} // namespace testsupport
