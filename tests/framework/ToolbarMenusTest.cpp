// The toolbar's presets, save and more menus in process, on the processor's own session: every
// item with its number, enabled and ticked state, where the menus drop down, and what each result
// does, down to the cards it opens and the hooks it calls.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/PresetFile.h"
#include "framework/Toolbar.h"
#include "support/MessagePump.h"
#include "support/StubOpener.h"
#include "support/TempHome.h"
#include "support/ToolbarHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The bytes go through fromUTF8 because juce::String's plain char constructor is meant for ASCII
// text. Menu texts are compared whole, so three separate dots would not match.
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// Adds recording hooks to the shared harness, from which the session, the home folder, the window
// and the toolbar pointer come. The hooks capture this harness by address, so it must stay where
// it is for as long as its toolbar may call them.
struct MenuHarness : testsupport::ToolbarHarness
{
    float scale = 1.0f;
    std::vector<float> scalesSet;
    // While this is empty the more menu has no update item; a test sets it before it builds the
    // menu.
    juce::String update;
    int updatesOpened = 0;

    // Builds the toolbar here rather than in the base, since the hooks have to be complete when
    // they are moved into it.
    MenuHarness()
    {
        ka::Hooks hooks;
        hooks.product = "Tornelix";
        hooks.version = "1.1.0";
        hooks.webPage = juce::URL ("https://kelvane.audio/tornelix?from=plugin&v=1.1.0");
        // The hooks read the harness's fields when they are called and keep no copies, so a test
        // can change the scale or the update version after construction and the next menu shows
        // it.
        hooks.getScale = [this] { return scale; };
        hooks.setScale = [this] (float s) { scalesSet.push_back (s); };
        hooks.updateVersion = [this] { return update; };
        hooks.openUpdate = [this] { ++updatesOpened; };
        toolbar = std::make_unique<ka::Toolbar> (session, std::move (hooks));
        window.setBounds (0, 0, 900, 530);
        // The toolbar is a child of the window, so its screen position follows the window's; the
        // drop-down test moves the window to check that.
        window.addAndMakeVisible (*toolbar);
        toolbar->setBounds (0, 0, 900, 30);
    }

    // Writes the session's present state under the given name and returns the file. The preset
    // does not become the current one: the vanished-file test still finds factory preset 0
    // afterwards. Call makeCurrent for that.
    juce::File userPreset (const juce::String& name)
    {
        const auto file = home.presets().getChildFile (name + ka::presetExtension);
        EXPECT_TRUE (session.writePreset (file).wasOk());
        return file;
    }

    // Sets the session's reference directly, without a preset load, so no sound is changed by way
    // of loadPreset. Factory index -1 with a full path is how these tests refer to a user preset.
    void makeCurrent (const juce::File& file)
    {
        session.setPresetState ({ -1, file.getFullPathName(), file.getFileNameWithoutExtension() }, {});
    }
};

// A menu as lines: "header T", "separator", "N text [off] [ticked]", "sub T: ..." for a sub-menu.
juce::StringArray describe (const juce::PopupMenu& menu)
{
    // The order of the checks below matters: separators and headers are picked out first, so what
    // reaches the last branch is an ordinary item whose number means something.
    juce::StringArray lines;
    // The iterator stays on one level by default; sub-menus are described by the recursive call,
    // which puts their items on the parent's line.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add ("separator");
        else if (item.customComponent != nullptr || item.isSectionHeader)
            lines.add ("header " + item.text);
        else if (item.subMenu != nullptr)
            lines.add ("sub " + item.text + ": " + describe (*item.subMenu).joinIntoString (", "));
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " off")
                       + (item.isTicked ? " ticked" : ""));
    }
    return lines;
}

// Compares the menus as one text, so a missing, extra or misplaced item fails the same check and
// the message shows both menus in full.
void expectMenu (const juce::PopupMenu& menu, const juce::StringArray& expected, const char* what)
{
    EXPECT_EQ (describe (menu).joinIntoString ("\n"), expected.joinIntoString ("\n")) << what;
}

// Item numbers are positions in the preset list counted from 1, factory presets first. The folder
// item has 10000, well clear of them, and the disabled placeholder has -1.
TEST (ToolbarMenus, PresetMenuListsFactoryPresetsAndSaysWhenThereAreNoUserPresets)
{
    MenuHarness h;
    expectMenu (h.toolbar->presetMenu (h.session.presetList()),
                { "header Factory", "1 Full Reset ticked", "2 Original", "separator", "header Your presets",
                  "-1 No presets yet off", "separator", "10000 Show presets folder" },
                "no user presets, the first factory preset current");
}

// The files are written in the order b, A 10, a 9, so the expected order can't come from creation.
// It ignores case and compares digits as numbers: 9 comes before 10, although "1" sorts before "9"
// as text.
TEST (ToolbarMenus, PresetMenuListsUserPresetsInNaturalOrderAndTicksTheCurrentOne)
{
    MenuHarness h;
    h.userPreset ("b");
    h.userPreset ("A 10");
    const auto lower = h.userPreset ("a 9");

    struct Row
    {
        const char* name;
        ka::PresetRef current;
        juce::StringArray expected;
    };
    // The numbers stay the same in all rows and just the tick moves; user presets go on from 3,
    // after the two factory ones. The empty reference in the last row matches no entry.
    const Row rows[] {
        { "a user preset", { -1, lower.getFullPathName(), "a 9" },
          { "1 Full Reset", "2 Original", "separator", "header Your presets", "3 a 9 ticked", "4 A 10", "5 b" } },
        { "the second factory preset", { 1, {}, "Original" },
          { "1 Full Reset", "2 Original ticked", "separator", "header Your presets", "3 a 9", "4 A 10", "5 b" } },
        { "no preset", {},
          { "1 Full Reset", "2 Original", "separator", "header Your presets", "3 a 9", "4 A 10", "5 b" } },
    };
    for (const auto& r : rows)
    {
        // The state is set before the menu is built, because presetMenu works out the tick when it
        // is called.
        h.session.setPresetState (r.current, {});
        juce::StringArray expected { "header Factory" };
        expected.addArray (r.expected);
        expected.addArray ({ "separator", "10000 Show presets folder" });
        expectMenu (h.toolbar->presetMenu (h.session.presetList()), expected, r.name);
    }
}

TEST (ToolbarMenus, PresetMenuTicksAsTheFileSystemComparesNames)
{
    MenuHarness h;
    const auto lower = h.userPreset ("bass");
    const auto upper = h.userPreset ("Bass");
    // Reduces the menu to its ticked entries without their numbers: "3 bass ticked" becomes "bass
    // ticked". The order of two names that differ only in case is therefore left open.
    const auto ticked = [&]
    {
        juce::StringArray out;
        for (const auto& line : describe (h.toolbar->presetMenu (h.session.presetList())))
            if (line.endsWith (" ticked"))
                out.add (line.fromFirstOccurrenceOf (" ", false, false));
        return out;
    };

    // Two files on Linux: only the current one is ticked.
    h.makeCurrent (lower);
    EXPECT_EQ (ticked(), juce::StringArray { "bass ticked" });
    h.makeCurrent (upper);
    EXPECT_EQ (ticked(), juce::StringArray { "Bass ticked" });
}

TEST (ToolbarMenus, SaveMenuOffersRenameAndDeleteOnlyForAUserPreset)
{
    MenuHarness h;
    // Rename and Delete stay in the menu for other presets, but disabled, so the numbers of the
    // items do not depend on what is current.
    const auto expected = [] (bool user)
    {
        const juce::String off = user ? "" : " off";
        return juce::StringArray { "header Preset", "1 Save", "2 Save as new" + ellipsis, "separator",
                                   "3 Rename" + ellipsis + off, "4 Delete" + ellipsis + off, "separator",
                                   "5 Show presets folder" };
    };
    expectMenu (h.toolbar->saveMenu(), expected (false), "a factory preset");
    // An empty reference is neither a factory nor a user preset; the menu treats it like a factory
    // one.
    h.session.setPresetState ({}, {});
    expectMenu (h.toolbar->saveMenu(), expected (false), "no preset");
    h.makeCurrent (h.userPreset ("Mine"));
    expectMenu (h.toolbar->saveMenu(), expected (true), "a user preset");
}

TEST (ToolbarMenus, MoreMenuTicksTheSizeWithinAHundredthAndShowsTheUpdateOnlyWithAVersion)
{
    MenuHarness h;
    // The argument is an index into the percentages, not an item number: 3 ticks "104 150%". With
    // -1 no index matches, so nothing is ticked.
    const auto sizes = [] (int ticked)
    {
        juce::StringArray items;
        const int percents[] { 75, 100, 125, 150, 200 };
        for (int i = 0; i < 5; ++i)
            items.add (juce::String (101 + i) + " " + juce::String (percents[i]) + "%" + (i == ticked ? " ticked" : ""));
        return "sub Interface size: " + items.joinIntoString (", ");
    };

    struct Row
    {
        const char* name;
        float scale;
        const char* update;
        juce::StringArray expected;
    };
    // 1.495 is 0.005 from 1.5 and so ticks 150%, while 1.3 is 0.05 from 1.25, its nearest size,
    // and ticks none. The update item comes just above the version line, which is a disabled item
    // with number -1.
    const Row rows[] {
        { "size 1", 1.0f, "", { sizes (1), "2 Learn more", "separator", "-1 Tornelix v1.1.0 off" } },
        { "1.495 ticks 150", 1.495f, "", { sizes (3), "2 Learn more", "separator", "-1 Tornelix v1.1.0 off" } },
        { "1.3 ticks none", 1.3f, "", { sizes (-1), "2 Learn more", "separator", "-1 Tornelix v1.1.0 off" } },
        { "an update", 0.75f, "1.2.0",
          { sizes (0), "2 Learn more", "separator", "4 Update to v1.2.0" + ellipsis, "-1 Tornelix v1.1.0 off" } },
    };
    for (const auto& r : rows)
    {
        h.scale = r.scale;
        h.update = r.update;
        expectMenu (h.toolbar->moreMenu(), r.expected, r.name);
    }
}

TEST (ToolbarMenus, MoreMenuWithoutScaleHooksAssumesSizeOne)
{
    // Set up by hand because MenuHarness fills in the hooks that have to be absent here. The
    // locals are destroyed in reverse, so the toolbar goes before the processor whose session it
    // was given, and the home folder goes last.
    testsupport::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    ka::Toolbar toolbar (*processor.session, ka::Hooks {});
    const auto lines = describe (toolbar.moreMenu());
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[0].contains ("102 100% ticked")) << lines[0];

    // A size chosen without a setScale hook posts nothing, and Learn more without an address opens nothing.
    testsupport::StubOpener opener;
    // 104 would be 150%. The result is handled by a posted message, so the messages have to be
    // pumped before the check that nothing was opened can mean anything.
    toolbar.moreMenuResult (104);
    toolbar.moreMenuResult (2);
    testsupport::pumpMessages (200);
    EXPECT_TRUE (opener.lines().isEmpty());
}

TEST (ToolbarMenus, MenusDropDownFromUnderTheToolbarAtTheirOwnX)
{
    MenuHarness h;
    // A position away from the origin shows that the target area is in screen coordinates.
    h.window.setTopLeftPosition (40, 20);
    // The height of 0 and the y of 5 passed in leave no trace in the result: the area always
    // starts at the toolbar's top here. Its x is 40 + 322 and its width 579 - 322 = 257.
    const auto options = h.toolbar->menuOptions ({ 322.4f, 5.0f, 0.0f, 0.0f }, 256);
    // x from floor(322.4) to ceil(578.4), y 0 to 29, through the parent's position.
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (362, 20, 257, 29));
    EXPECT_EQ (options.getTargetComponent(), h.toolbar.get());
    EXPECT_EQ (options.getMinimumWidth(), 256);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::downwards);

    // The page's scale transform counts too.
    h.toolbar->setTransform (juce::AffineTransform::scale (2.0f));
    // The doubled values are whole, so nothing is rounded: 676 becomes 1352, the width 216 becomes
    // 432 and the height 29 becomes 58. The window's offset of 40 and 20 is not scaled.
    EXPECT_EQ (h.toolbar->menuOptions ({ 676.0f, 0.0f, 0.0f, 0.0f }, 216).getTargetScreenArea(),
               juce::Rectangle<int> (40 + 1352, 20, 432, 58));
}

TEST (ToolbarMenus, PresetResultsLoadTheEntryOfTheListTheMenuShowed)
{
    MenuHarness h;
    testsupport::StubOpener opener;
    const auto warm = h.userPreset ("Warm");
    // This copy stands for the list the menu was built from; each result below is looked up in it
    // and not in the folder as it is by then.
    const auto list = h.session.presetList();
    ASSERT_EQ (list.size(), 3u);

    // A preset saved after the menu opened shifts the folder's list, not the menu's.
    h.userPreset ("Airy");
    // Item 3 is index 2, "Warm". In a list read now, "Airy" would sort before it and take that
    // number.
    h.toolbar->presetMenuResult (list, 3);
    EXPECT_EQ (h.session.presetState().ref.file, warm.getFullPathName());

    // Choosing the current preset again loads it again: one more undo step.
    const auto steps = h.session.slots[0].undo.size();
    h.toolbar->presetMenuResult (list, 3);
    EXPECT_EQ (h.session.slots[0].undo.size(), steps + 1);

    h.toolbar->presetMenuResult (list, 2);
    EXPECT_EQ (h.session.presetState().ref.factory, 1);

    // With three entries, 4 is the first number past the end and 9999 the last before the folder
    // item. None of these may load anything, so the second factory preset stays current.
    for (int outside : { -1, 4, 9999 })
    {
        h.toolbar->presetMenuResult (list, outside);
        EXPECT_EQ (h.session.presetState().ref.factory, 1) << outside;
    }

    h.toolbar->presetMenuResult (list, 10000);
    EXPECT_EQ (opener.waitForLines (1), juce::StringArray { h.home.presets().getFullPathName() });
}

TEST (ToolbarMenus, ChoosingAPresetWhoseFileVanishedSaysSoAndLoadsNothing)
{
    MenuHarness h;
    const auto gone = h.userPreset ("Gone");
    // Taken before the file is deleted, so number 3 still leads to an entry, and the failure comes
    // from loading it rather than from the lookup.
    const auto list = h.session.presetList();
    gone.deleteFile();
    const auto steps = h.session.slots[0].undo.size();

    h.toolbar->presetMenuResult (list, 3);
    EXPECT_EQ (h.session.presetState().ref.factory, 0);
    // A failed load must not leave an undo step behind, or the next undo would appear to do
    // nothing.
    EXPECT_EQ (h.session.slots[0].undo.size(), steps);

    auto* card = h.toolbar->getDialog();
    ASSERT_NE (card, nullptr) << "the user is told";
    EXPECT_TRUE (card->isVisible());
    // An empty rectangle means the card has no cancel button; the save, rename and delete cards do
    // have one.
    EXPECT_EQ (card->cancelButton(), juce::Rectangle<float>()) << "a message card";

    // The next opening shows the folder as it is now.
    EXPECT_EQ (describe (h.toolbar->presetMenu (h.session.presetList())).indexOf ("-1 No presets yet off"), 5);
}

TEST (ToolbarMenus, SizesArePostedAndDoNothingOnceTheToolbarIsGone)
{
    MenuHarness h;
    // The scale is already 1.5, which is what item 104 stands for, so this also covers choosing
    // the size in use.
    h.scale = 1.5f;
    h.toolbar->moreMenuResult (104);
    EXPECT_TRUE (h.scalesSet.empty()) << "never from inside the menu's callback";
    testsupport::pumpMessages (100);
    EXPECT_EQ (h.scalesSet, std::vector<float> { 1.5f }) << "the size in use is still posted";

    // Five sizes are posted before any message runs. They must arrive one by one and in order,
    // none merged with the next.
    for (int i = 0; i < 5; ++i)
        h.toolbar->moreMenuResult (101 + i);
    testsupport::pumpMessages (100);
    EXPECT_EQ (h.scalesSet, (std::vector<float> { 1.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f }));

    // The call is still waiting in the message queue when the toolbar is destroyed. The count
    // stays at 1 + 5 = 6, so the posted call has to notice that its toolbar is gone.
    h.toolbar->moreMenuResult (105);
    h.toolbar.reset();
    testsupport::pumpMessages (100);
    EXPECT_EQ (h.scalesSet.size(), 6u);
}

TEST (ToolbarMenus, LearnMoreOpensTheWebPageThroughTheLinkHelperAndUpdateCallsItsHook)
{
    MenuHarness h;
    testsupport::StubOpener opener;
    h.toolbar->moreMenuResult (2);
    // The whole address, query included, reaches the opener as one argument.
    EXPECT_EQ (opener.waitForLines (1).joinIntoString ("|"), "https://kelvane.audio/tornelix?from=plugin&v=" JucePlugin_VersionString);

    EXPECT_EQ (h.updatesOpened, 0);
    h.toolbar->moreMenuResult (4);
    EXPECT_EQ (h.updatesOpened, 1);
    // -1 is the disabled version line and 3 is a number the more menu gives to no item; neither
    // may reach the update or the size hook.
    h.toolbar->moreMenuResult (-1);
    h.toolbar->moreMenuResult (3);
    EXPECT_EQ (h.updatesOpened, 1);
    EXPECT_TRUE (h.scalesSet.empty());
}

TEST (ToolbarMenus, SaveResultsOpenTheirCards)
{
    MenuHarness h;
    const auto mine = h.userPreset ("Mine 4");
    struct Row
    {
        const char* name;
        int result;
        bool user;
        const char* title;
        const char* text;
        const char* confirm;
        bool field, destructive;
    };
    // The suggestion for a new preset replaces a number at the end of the name: "Mine 4" leads to
    // "Mine 2", while "Full Reset" gets a 2 added. Rename starts from the whole present name.
    const Row rows[] {
        { "save of a factory preset asks for a name", 1, false, "Save as new preset", "Full Reset 2", "Save", true, false },
        { "save as new", 2, true, "Save as new preset", "Mine 2", "Save", true, false },
        { "rename", 3, true, "Rename preset", "Mine 4", "Rename", true, false },
        { "delete", 4, true, "Delete \"Mine 4\"?", "", "Delete", false, true },
    };
    for (const auto& r : rows)
    {
        // The rows share one toolbar, so each sets its own current preset first, and each result
        // has to replace the card that the row before left open.
        if (r.user)
            h.makeCurrent (mine);
        else
            h.session.setPresetState ({ 0, {}, "Full Reset" }, {});

        h.toolbar->saveMenuResult (r.result);
        auto* card = h.toolbar->getDialog();
        ASSERT_NE (card, nullptr) << r.name;
        EXPECT_EQ (card->getTitle(), juce::String (r.title)) << r.name;
        EXPECT_EQ (card->getEditor().isVisible(), r.field) << r.name;
        // The delete card hides its field, so that row's empty text is not compared.
        if (r.field)
        {
            EXPECT_EQ (card->getEditor().getText(), juce::String (r.text)) << r.name;
        }
        EXPECT_EQ (card->getConfirmLabel(), juce::String (r.confirm)) << r.name;
        EXPECT_EQ (card->confirmColour(), juce::Colour (r.destructive ? 0xffd93b30 : 0xff1d1d1f)) << r.name;
        EXPECT_NE (card->cancelButton(), juce::Rectangle<float>()) << r.name;
    }
}

TEST (ToolbarMenus, SaveMenusFolderItemShowsThePresetsFolderAndOpensNoCard)
{
    MenuHarness h;
    // With a user preset current, the check on the name shows that opening the folder leaves the
    // session's preset alone.
    h.makeCurrent (h.userPreset ("Mine"));
    testsupport::StubOpener opener;
    h.toolbar->saveMenuResult (5);
    EXPECT_EQ (opener.waitForLines (1), juce::StringArray { h.home.presets().getFullPathName() });
    EXPECT_EQ (h.toolbar->getDialog(), nullptr);
    EXPECT_EQ (h.session.presetState().ref.name, "Mine");
}

TEST (ToolbarMenus, ConfirmedCardsDoTheirWorkAndFailuresShowAMessage)
{
    MenuHarness h;
    h.toolbar->saveMenuResult (2);
    auto* card = h.toolbar->getDialog();
    ASSERT_NE (card, nullptr);
    // Passing true makes the editor send its change notification, as typing would, so the card can
    // react to the new text.
    card->getEditor().setText ("Crunch", true);
    // finish only confirms the card; the file is written by a message that runs in the pump below.
    card->finish (true);
    testsupport::pumpMessages (100);
    const auto crunch = h.home.presets().getChildFile ("Crunch.kapreset");
    EXPECT_TRUE (crunch.existsAsFile());
    EXPECT_EQ (h.toolbar->getShownName(), "Crunch");

    // Rename onto a preset that appeared while the card was open: refused, with a message.
    h.toolbar->saveMenuResult (3);
    card = h.toolbar->getDialog();
    card->getEditor().setText ("Taken", true);
    // The name is free at this point, so the card allows it. The file made on the next line can
    // therefore be caught only when the rename itself is carried out.
    EXPECT_TRUE (card->isAllowed());
    h.userPreset ("Taken");
    card->finish (true);
    testsupport::pumpMessages (100);
    auto* message = h.toolbar->getDialog();
    ASSERT_NE (message, card);
    EXPECT_EQ (message->getTitle(), "The preset wasn't renamed");
    EXPECT_TRUE (crunch.existsAsFile());

    // A confirmation arriving after the toolbar has gone does nothing.
    h.toolbar->saveMenuResult (4);
    // The confirmation is queued and the toolbar destroyed before messages run again, so the
    // deletion must not happen and the file has to survive.
    h.toolbar->getDialog()->finish (true);
    h.toolbar.reset();
    testsupport::pumpMessages (100);
    EXPECT_TRUE (crunch.existsAsFile());
}
} // namespace
