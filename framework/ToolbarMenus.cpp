// The toolbar's three popup menus (presets, save, more) and the dialog cards that the save menu
// opens. The file work behind the cards is in PresetActions.cpp.

#include "Launch.h"
#include "PresetActions.h"
#include "Toolbar.h"

// JUCE 7 has no look-and-feel call for a section header's size; the adapter layer supplies it.
#include "editor/ui/JuceCompat.h"

#include <cmath>

namespace ka
{
namespace
{
// The text is given as UTF-8 bytes, so it has to go through fromUTF8: juce::String's plain char
// constructor expects ASCII.
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// Result numbers; 0 is a dismissed menu.
constexpr int noPresetsItem = -1;
// Tested before the preset range in presetMenuResult. Presets take the numbers from 1 up, so the
// list has to stay shorter than this value for each to keep a number of its own.
constexpr int showFolderItem = 10000;

// Starts at 1 because JUCE reports a dismissed menu as 0.
enum SaveItem
{
    saveItem = 1,
    saveAsNewItem,
    renameItem,
    deleteItem,
    saveMenuFolderItem
};

// The interface sizes take firstSizeItem plus their index, 101 to 105 for the five sizes, so other
// items must stay out of that range. productLineItem belongs to a disabled line and cannot be
// chosen.
enum MoreItem
{
    learnMoreItem = 2,
    updateItem = 4,
    productLineItem = -1,
    firstSizeItem = 101
};

// Runs parallel to sizePercents: the same index must give the same size in both. Result 104, for
// example, is index 3, shown as 150% and applied as 1.5.
constexpr float sizes[] { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
constexpr int sizePercents[] { 75, 100, 125, 150, 200 };

bool isCurrent (const PresetRef& current, const PresetEntry& entry)
{
    // The test for 0 or more keeps a negative index, which stands for no factory preset, from
    // matching an entry that has the same negative value.
    if (! entry.user)
        return current.factory >= 0 && current.factory == entry.ref.factory;
    // As the file system compares names: on Linux "bass" and "Bass" are two presets.
    return current.isUser() && juce::File (current.file) == juce::File (entry.ref.file);
}
} // namespace

// Uses just the x of the area; its y, width and height have no effect. The edges are rounded
// outward so that the whole-pixel target covers the fractional one: x = 322.5 with width 256 gives
// 322 to 579.
juce::PopupMenu::Options Toolbar::menuOptions (juce::Rectangle<float> area, int minimumWidth)
{
    const auto left = (int) std::floor (area.getX());
    const auto right = (int) std::ceil (area.getX() + (float) minimumWidth);
    const auto screenArea = localAreaToGlobal (juce::Rectangle<int> (left, 0, right - left, 29));
    // The screen area must be set after the target component, because withTargetComponent sets the
    // target area to the component's own bounds.
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withTargetScreenArea (screenArea)
        .withMinimumWidth (minimumWidth)
        .withMaximumNumColumns (1)
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

// Returns at once; the result arrives later on the message thread. onResult is called just for a
// chosen item, while the state is reset for a dismissed menu too.
void Toolbar::showMenu (juce::PopupMenu menu, float x, int minimumWidth, std::function<void (Toolbar&, int)> onResult)
{
    menuOpen = true;
    menu.setLookAndFeel (&getLookAndFeel());

    // The toolbar can be destroyed while the menu is open, so the callback holds a safe pointer
    // instead of this.
    juce::Component::SafePointer<Toolbar> safe (this);
    menu.showMenuAsync (menuOptions ({ x, 0.0f, 0.0f, 0.0f }, minimumWidth),
                        [safe, onResult = std::move (onResult)] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            // Reset before onResult runs, so that a handler which opens a card or
                            // a message already finds the menu closed.
                            safe->menuOpen = false;
                            safe->pressedPart = 0;
                            safe->hoverWherePointerIs();
                            if (result != 0)
                                onResult (*safe, result);
                            // Tested a second time because the handler itself may have led to the
                            // toolbar's destruction.
                            if (safe != nullptr)
                                safe->timerCallback();
                        });
}

//==================================================================================================
juce::PopupMenu Toolbar::presetMenu (const std::vector<PresetEntry>& list) const
{
    const auto current = session.presetState().ref;
    juce::PopupMenu menu;
    txui::compat::addSectionHeader (menu, "Factory");

    bool anyUser = false;
    // Expects the factory entries ahead of the user's: the second header is added once, at the
    // first user entry, and whatever follows appears beneath it.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& entry = list[i];
        if (entry.user && ! anyUser)
        {
            menu.addSeparator();
            txui::compat::addSectionHeader (menu, "Your presets");
            anyUser = true;
        }
        // The number is the index plus one, since 0 means dismissed. presetMenuResult takes the
        // one off again.
        menu.addItem ((int) i + 1, entry.ref.name, true, isCurrent (current, entry));
    }

    // With no user entry the loop added no second header, so it is added here above a disabled
    // placeholder.
    if (! anyUser)
    {
        menu.addSeparator();
        txui::compat::addSectionHeader (menu, "Your presets");
        menu.addItem (noPresetsItem, "No presets yet", false, false);
    }

    menu.addSeparator();
    menu.addItem (showFolderItem, "Show presets folder");
    return menu;
}

void Toolbar::showPresetMenu()
{
    // The same list builds the menu and travels with the callback, so a result still points at the
    // entry the user saw even if the folder changes meanwhile. It is moved away only after
    // presetMenu has read it.
    auto list = session.presetList();
    auto menu = presetMenu (list);
    // Half the menu's width of 256 is taken off the middle to centre it: a toolbar 900 wide gives
    // x = 322.
    showMenu (std::move (menu), (float) getWidth() / 2 - 128.0f, 256,
              [list = std::move (list)] (Toolbar& t, int result) { t.presetMenuResult (list, result); });
}

void Toolbar::presetMenuResult (const std::vector<PresetEntry>& list, int result)
{
    if (result == showFolderItem)
    {
        session.showPresetFolder();
        return;
    }
    // Must come before the index below: result 3 reads list[2], while 0 or a number past the end
    // would read outside the list.
    if (result < 1 || result > (int) list.size())
        return;

    const auto& ref = list[(size_t) result - 1].ref;
    // Factory presets skip this test, as they are not looked up by file here.
    if (ref.isUser() && ! juce::File (ref.file).existsAsFile())
    {
        // The menu showed the folder as it was when it opened; it is read again at the next opening.
        showMessage ("The preset wasn't loaded",
                     "\"" + ref.name + "\" is no longer in the presets folder. The presets menu now shows the presets there are.");
        return;
    }
    session.loadPreset (ref);
}

//==================================================================================================
juce::PopupMenu Toolbar::saveMenu() const
{
    const bool isUser = session.presetState().ref.isUser();
    juce::PopupMenu menu;
    txui::compat::addSectionHeader (menu, "Preset");
    menu.addItem (saveItem, "Save");
    menu.addItem (saveAsNewItem, "Save as new" + ellipsis);
    menu.addSeparator();
    // Rename and Delete stay visible but disabled while a factory preset, or none of the user's,
    // is current.
    menu.addItem (renameItem, "Rename" + ellipsis, isUser);
    menu.addItem (deleteItem, "Delete" + ellipsis, isUser);
    menu.addSeparator();
    menu.addItem (saveMenuFolderItem, "Show presets folder");
    return menu;
}

void Toolbar::showSaveMenu()
{
    // Leaves 8 units between the menu and the toolbar's right edge. The width stands in both the
    // position and the minimum width, so the two must change together.
    showMenu (saveMenu(), (float) getWidth() - 8.0f - 216.0f, 216,
              [] (Toolbar& t, int result) { t.saveMenuResult (result); });
}

void Toolbar::saveMenuResult (int result)
{
    switch (result)
    {
        case saveItem:
        {
            juce::String error;
            // A preset that cannot be saved without a name leads on to the Save as new card; a
            // failure shows the error text, and any other outcome passes silently.
            const auto outcome = presetActions::save (session, error);
            if (outcome == presetActions::SaveOutcome::needsName)
                openSaveAs();
            else if (outcome == presetActions::SaveOutcome::failed)
                showMessage ("The preset wasn't saved", error); // the writer's own reason
            break;
        }
        case saveAsNewItem:      openSaveAs(); break;
        case renameItem:         openRename(); break;
        case deleteItem:         openDelete(); break;
        case saveMenuFolderItem: session.showPresetFolder(); break;
        default:                 break;
    }
}

//==================================================================================================
juce::PopupMenu Toolbar::moreMenu() const
{
    // Without a scale hook the menu ticks 100%.
    const auto scale = hooks.getScale ? hooks.getScale() : 1.0f;

    juce::PopupMenu sizeMenu;
    // The tick allows a difference below 0.01, so a scale of 1.253 still ticks 125%, whereas 1.1
    // ticks nothing.
    for (size_t i = 0; i < std::size (sizes); ++i)
        sizeMenu.addItem (firstSizeItem + (int) i, juce::String (sizePercents[i]) + "%", true,
                          std::abs (scale - sizes[i]) < 0.01f);

    juce::PopupMenu menu;
    menu.addSubMenu ("Interface size", sizeMenu);
    menu.addItem (learnMoreItem, "Learn more");
    menu.addSeparator();

    // The update line appears only if the hook is set and returns a version that is not empty.
    if (hooks.updateVersion)
        if (const auto version = hooks.updateVersion(); version.isNotEmpty())
            menu.addItem (updateItem, "Update to v" + version + ellipsis);

    menu.addItem (productLineItem, hooks.product + " v" + hooks.version, false, false);
    return menu;
}

void Toolbar::showMoreMenu()
{
    showMenu (moreMenu(), (float) getWidth() - 8.0f - 210.0f, 210,
              [] (Toolbar& t, int result) { t.moreMenuResult (result); });
}

void Toolbar::moreMenuResult (int result)
{
    if (result >= firstSizeItem && result < firstSizeItem + (int) std::size (sizes))
    {
        if (! hooks.setScale)
            return;

        // Resizing the window from inside the menu's own callback would pull the window out from
        // under the closing menu: the change is posted.
        const auto factor = sizes[(size_t) (result - firstSizeItem)];
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Toolbar> (this), factor]
                                         {
                                             // Both are tested again because the toolbar or the
                                             // hook may be gone by the time the posted call runs.
                                             if (safe != nullptr && safe->hooks.setScale)
                                                 safe->hooks.setScale (factor);
                                         });
        return;
    }

    if (result == learnMoreItem)
    {
        if (const auto address = hooks.webPage.toString (true); address.isNotEmpty())
            openWebLink (address);
    }
    else if (result == updateItem && hooks.openUpdate)
    {
        hooks.openUpdate();
    }
}

//==================================================================================================
// The cards' confirmations run later, after the card has begun to fade: each holds a safe pointer
// and does nothing once the toolbar is gone.
void Toolbar::confirmed (const juce::String& failureTitle, const juce::String& error)
{
    // An empty error means the action succeeded.
    if (error.isNotEmpty())
        showMessage (failureTitle, error);
    // Called after success and failure alike, so the toolbar need not wait for its next tick.
    timerCallback();
}

// Both lambdas share one string through the shared pointer: validate writes the name it warned
// about, and the confirmation reads whatever stands there at that moment.
void Toolbar::openSaveAs()
{
    // The name that validate last warned about: the only file the confirmation may replace.
    auto warned = std::make_shared<juce::String>();

    Dialog::Spec spec;
    spec.title = "Save as new preset";
    spec.text = presetActions::suggestedName (session);
    spec.confirmLabel = "Save";
    spec.withField = true;
    // Holds the session by reference, so the session must outlive the card.
    spec.validate = [&s = session, warned] (const juce::String& text, juce::String& note, juce::String& label, bool& allowed)
    {
        presetActions::validateNewName (s, text, note, label, allowed, *warned);
    };
    spec.onConfirm = [safe = juce::Component::SafePointer<Toolbar> (this), warned] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->confirmed ("The preset wasn't saved", presetActions::saveAsNew (safe->session, text, *warned));
    };
    openDialog (std::move (spec));
}

void Toolbar::openRename()
{
    // Copied when the card opens: it fills the field and remains the name that validateRename
    // compares with while the user types.
    const auto current = session.presetState().ref.name;

    Dialog::Spec spec;
    spec.title = "Rename preset";
    spec.text = current;
    spec.confirmLabel = "Rename";
    spec.withField = true;
    spec.validate = [&s = session, current] (const juce::String& text, juce::String& note, juce::String& label, bool& allowed)
    {
        presetActions::validateRename (s, current, text, note, label, allowed);
    };
    spec.onConfirm = [safe = juce::Component::SafePointer<Toolbar> (this)] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->confirmed ("The preset wasn't renamed", presetActions::rename (safe->session, text));
    };
    openDialog (std::move (spec));
}

void Toolbar::openDelete()
{
    Dialog::Spec spec;
    spec.title = "Delete \"" + session.presetState().ref.name + "\"?";
    spec.message = "The preset goes to the Trash. The sound you hear stays as it is.";
    spec.confirmLabel = "Delete";
    spec.destructive = true;
    // The card has no text field, so the text passed in is ignored. remove receives the session as
    // it is at confirmation, while the title keeps the name read at opening.
    spec.onConfirm = [safe = juce::Component::SafePointer<Toolbar> (this)] (const juce::String&)
    {
        if (safe != nullptr)
            safe->confirmed ("The preset wasn't deleted", presetActions::remove (safe->session));
    };
    openDialog (std::move (spec));
}
} // namespace ka
