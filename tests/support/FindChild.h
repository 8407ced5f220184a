#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// The first component of that type anywhere below c, depth first; null when there is none.
template <typename Type>
Type* findChild (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* found = findChild<Type> (*child))
            return found;
    }
    return nullptr;
}
} // namespace testsupport
