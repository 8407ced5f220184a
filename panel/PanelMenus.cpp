#include "panel/FunView.h"

#include "editor/ui/JuceCompat.h"
#include "engine/ParameterIds.h"

namespace
{
// An empty area at the mouse, so the menu opens where the click was. The panel is the target
// component, so the menu takes the panel's scale (the window's interface size), as JUCE gives a
// menu the scale of its target.
juce::PopupMenu::Options atMouse (juce::Component& panel)
{
    const auto pos = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    return juce::PopupMenu::Options().withTargetComponent (&panel).withTargetScreenArea ({ pos.x, pos.y, 0, 0 });
}
} // namespace

const char* FunView::paramIdFor (Id id) noexcept
{
    // Indexed by Id, so the entries must stand in the order of the Id values; a swapped pair would
    // reset the wrong parameter. An id outside the table gives null.
    static const char* const ids[] = { ParamIds::amount, ParamIds::drive, ParamIds::squash, ParamIds::split,
                                       ParamIds::tone,   ParamIds::sub,   ParamIds::mix,    ParamIds::output };
    return id >= 0 && id < (int) std::size (ids) ? ids[id] : nullptr;
}

juce::PopupMenu FunView::makeControlMenu (const juce::String& title, const char* paramId, std::vector<txlearn::Line> lines)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    txui::compat::addSectionHeader (menu, title);
    // Without a parameter there is nothing to reset, so the plug and the switches get the title
    // and the help lines alone.
    if (paramId != nullptr)
    {
        menu.addSeparator();
        menu.addItem (1, "Reset to default", true, false);
    }
    if (! lines.empty())
    {
        menu.addSeparator();
        txui::compat::addSectionHeader (menu, "Learn more");
        menu.addCustomItem (2, std::make_unique<txlearn::LearnMoreItem> (std::move (lines), getLookAndFeel()),
                            nullptr, "Learn more");
    }
    return menu;
}

juce::PopupMenu FunView::makeResetMenu (Id id)
{
    const auto* paramId = paramIdFor (id);
    auto* prm = paramId != nullptr ? param (paramId) : nullptr;
    // The empty menu is the sign for an unknown parameter; showResetMenu sees that it has no items
    // and opens nothing.
    if (prm == nullptr)
        return {};
    return makeControlMenu (prm->getName (32), paramId, { { {}, txlearn::controlHelp (id) } });
}

void FunView::showControlMenu (juce::String title, const char* paramId, Id id, std::vector<txlearn::Line> lines)
{
    showMenu (makeControlMenu (title, paramId, std::move (lines)), paramId, id);
}

void FunView::showMenu (juce::PopupMenu menu, const char* paramId, Id id)
{
    // Only a panel on screen can have been clicked; a menu needs the desktop the panel is on.
    if (! isShowing())
        return;
    menu.showMenuAsync (atMouse (*this), [safe = juce::Component::SafePointer<FunView> (this), paramId, id] (int result) {
        if (result == 1 && safe != nullptr)
            safe->resetToDefault (paramId, id);
    });
}

void FunView::resetToDefault (const char* paramId, Id id)
{
    if (auto* prm = paramId != nullptr ? param (paramId) : nullptr)
    {
        // The reset is wrapped in a gesture of its own, so the host takes it as one complete edit.
        prm->beginChangeGesture();
        prm->setValueNotifyingHost (prm->getDefaultValue());
        prm->endChangeGesture();
    }
    // Marked even when the parameter is unknown, so the press still answers visibly.
    if (id >= 0 && id < (int) std::size (touchMarkers))
        touchMarkers[id] = 1.0f;
    lastInteraction = now;
}

void FunView::showResetMenu (Id id)
{
    auto menu = makeResetMenu (id);
    if (menu.getNumItems() > 0)
        showMenu (std::move (menu), paramIdFor (id), id);
}

juce::PopupMenu FunView::makeDiscMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    txui::compat::addSectionHeader (menu, "CD");
    menu.addSeparator();
    // The last argument is the tick, read from the flag when the menu is built; a new menu is made
    // for each showing, so the ticks are current.
    menu.addItem (1, "Sound bends the reflections", true, soundBends);
    menu.addItem (2, "Wavefold spins the disc", true, spinOn);
    return menu;
}

void FunView::showDiscMenu()
{
    if (! isShowing())
        return;
    makeDiscMenu().showMenuAsync (atMouse (*this), [safe = juce::Component::SafePointer<FunView> (this)] (int result) {
        if (safe == nullptr)
            return;
        if (result == 1)
            safe->soundBends = ! safe->soundBends;
        else if (result == 2)
            safe->spinOn = ! safe->spinOn;
        safe->markChanged();
    });
}
