#pragma once

#include "panel/FunView.h"

namespace testsupport
{
// The hardware panel somewhere inside a component (an editor), or null.
inline FunView* panelOf (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* panel = dynamic_cast<FunView*> (child))
            return panel;
        if (auto* panel = panelOf (*child))
            return panel;
    }
    return nullptr;
}
} // namespace testsupport
