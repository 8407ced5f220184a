/*
 * Checks the editor through a real processor, mostly inside a temporary home so that no stored
 * settings leak in. Editors are created by the processor, may be stepped by hand through the
 * panel's advance(), and are reported back to the processor before they are deleted. State tests
 * save to a binary blob, read its XML root attributes and restore the blob into the same or
 * another instance. Two tests run a second thread that saves and restores while the main thread
 * works on editors; they stop and join it before checking results.
 */
#include "editor/PluginEditor.h"
#include "editor/ui/Theme.h"
#include "engine/PluginProcessor.h"
#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "support/FindChild.h"
#include "support/MessagePump.h"
#include "support/PanelOf.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <array>
#include <atomic>
#include <optional>
#include <thread>

// The editor without a window: layout, interface-size rules, where the settings live, and the
// intro-once flag in the plug-in state. The window itself is tested under Xvfb (EditorWindowTest).
namespace
{
// Sets or clears an environment variable for the life of the object.
class ScopedEnv
{
public:
    // Saves the old value before touching the variable. std::nullopt removes the variable, while
    // any String, even an empty one, sets it.
    ScopedEnv (const char* name, std::optional<juce::String> value)
        : variable (name)
    {
        // Copied at once, because the pointer from getenv may not survive the setenv or unsetenv
        // that follows.
        if (const char* old = std::getenv (name))
            previous = juce::String::fromUTF8 (old);
        if (value)
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    // Puts back the old value, or removes the variable if there was none before, so nested or
    // successive uses leave no trace.
    ~ScopedEnv()
    {
        if (previous)
            setenv (variable, previous->toRawUTF8(), 1);
        else
            unsetenv (variable);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the uses here pass string
    // literals.
    const char* variable;
    std::optional<juce::String> previous;
};

// A fresh HOME without an XDG configuration folder of its own, so the user's settings stay out.
struct FreshUser
{
    // Member order matters: the home is created first and destroyed last, so JUCE starts up and
    // shuts down while the temporary environment is in force.
    testsupport::TempHome home;
    ScopedEnv xdg { "XDG_CONFIG_HOME", std::nullopt };
    juce::ScopedJuceInitialiser_GUI gui;
};

using testsupport::panelOf;

// Opens an editor, shows one frame of it (what its display driver would do) and closes it.
void showOneFrame (TornelixAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (auto* panel = panelOf (*editor))
        panel->advance (1.0, 1.0 / 60.0);
    // The processor has to forget the editor before the unique_ptr deletes it; otherwise the next
    // createEditorIfNeeded() would hand out the dead one.
    processor.editorBeingDeleted (editor.get());
}

// Names come back in the order they are written, which the layout checks below compare. A blob
// that holds no readable XML gives an empty list.
juce::StringArray rootAttributes (TornelixAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    juce::StringArray names;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            names.add (xml->getAttributeName (i));
    return names;
}

TEST (Editor, ScaleFromStoredValue)
{
    struct Row
    {
        const char* name;
        double stored;
        float scale;
    };
    const Row rows[] = {
        { "75%", 0.75, 0.75f },
        { "100%", 1.0, 1.0f },
        { "125%", 1.25, 1.25f },
        { "150%", 1.5, 1.5f },
        { "200%", 2.0, 2.0f },
        { "just below 125%", 1.245, 1.25f },
        { "just above 125%", 1.255, 1.25f },
        { "1.2449 snaps to the exact value", 1.2449, 1.25f },
        { "just above 200%", 2.005, 2.0f },
        { "just below 75%", 0.7401, 0.75f },
        { "1.27 is no size", 1.27, 1.0f },
        { "1.3 is no size", 1.3, 1.0f },
        { "1.1 is no size", 1.1, 1.0f },
        { "3 is no size", 3.0, 1.0f },
        { "0.5 is no size", 0.5, 1.0f },
        { "text that is not a number reads as 0", 0.0, 1.0f },
        { "negative 125%", -1.25, 1.0f },
        { "NaN", std::nan (""), 1.0f },
        { "infinity", HUGE_VAL, 1.0f },
    };
    // The comparison is exact, so a result merely near 1.25 would fail: the function has to return
    // the listed size itself.
    for (const auto& r : rows)
        EXPECT_EQ (TornelixAudioProcessorEditor::scaleFromStored (r.stored), r.scale) << r.name;
}

// The sizes are the 900 by 530 page times the scale, for example 1350 by 795 at 1.5.
TEST (Editor, WindowSizeAtEachInterfaceSize)
{
    struct Row
    {
        float scale;
        int width, height;
    };
    // The height rounds down, the width to nearest: 397.5 gives 397, 662.5 gives 662.
    const Row rows[] = { { 0.75f, 675, 397 }, { 1.0f, 900, 530 }, { 1.25f, 1125, 662 }, { 1.5f, 1350, 795 }, { 2.0f, 1800, 1060 } };
    for (const auto& r : rows)
    {
        const auto size = TornelixAudioProcessorEditor::windowSizeFor (r.scale);
        EXPECT_EQ (size.x, r.width) << r.scale;
        EXPECT_EQ (size.y, r.height) << r.scale;
    }
}

TEST (Editor, LaysOutOnePageThroughOneScale)
{
    FreshUser user;
    TornelixAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<TornelixAudioProcessorEditor*> (editor.get()), nullptr);

    // The fresh home holds no stored interface size, so the editor opens at 100%.
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 530);
    ASSERT_EQ (editor->getNumChildComponents(), 1) << "the page is the editor's only child";
    auto* page = editor->getChildComponent (0);
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 900, 530));
    // At 100% the page needs no scaling, so its transform must be the identity.
    EXPECT_TRUE (page->getTransform().isIdentity());
    EXPECT_TRUE (page->isVisible());
    EXPECT_EQ (&page->getLookAndFeel(), &editor->getLookAndFeel()) << "children inherit the editor's look";
    EXPECT_NE (dynamic_cast<txui::LookAndFeel*> (&editor->getLookAndFeel()), nullptr);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_GE (txui::themeVersion, 1);

    processor.editorBeingDeleted (editor.get());
}

// Each block sets the variable for its own scope only, so the cases do not depend on one another.
// The first three must fall back to .config under the home; only the absolute path in the last one
// moves the settings.
TEST (Editor, SettingsLiveInTheXdgConfigurationFolder)
{
    testsupport::TempHome home;
    const auto config = home.folder().getChildFile (".config");

    {
        ScopedEnv xdg ("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ (TornelixAudioProcessorEditor::settingsOptions().getDefaultFile(),
                   config.getChildFile ("Tornelix").getChildFile ("Tornelix.settings"));
    }
    {
        ScopedEnv xdg ("XDG_CONFIG_HOME", juce::String());
        EXPECT_EQ (TornelixAudioProcessorEditor::settingsOptions().getDefaultFile(),
                   config.getChildFile ("Tornelix").getChildFile ("Tornelix.settings"))
            << "an empty XDG_CONFIG_HOME counts as unset";
    }
    {
        ScopedEnv xdg ("XDG_CONFIG_HOME", juce::String ("relative/config"));
        EXPECT_EQ (TornelixAudioProcessorEditor::settingsOptions().getDefaultFile(),
                   config.getChildFile ("Tornelix").getChildFile ("Tornelix.settings"))
            << "a relative XDG_CONFIG_HOME is ignored";
    }
    {
        const auto elsewhere = home.folder().getChildFile ("elsewhere");
        ScopedEnv xdg ("XDG_CONFIG_HOME", elsewhere.getFullPathName());
        EXPECT_EQ (TornelixAudioProcessorEditor::settingsOptions().getDefaultFile(),
                   elsewhere.getChildFile ("Tornelix").getChildFile ("Tornelix.settings"));
    }
}

TEST (Editor, SettingsFileOptions)
{
    const auto options = TornelixAudioProcessorEditor::settingsOptions();
    EXPECT_EQ (options.applicationName, "Tornelix");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    // A changed setting is written after three seconds, and a further change within that time
    // restarts the wait.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
}

// Both files carry the same name, so only the folder keeps them apart: the wrapper's is
// .config/Tornelix.settings, the editor's .config/Tornelix/Tornelix.settings. Sharing one file
// would let each overwrite the other's settings.
TEST (Editor, SettingsFileIsNotTheStandaloneWrappersFile)
{
    testsupport::TempHome home;
    ScopedEnv xdg ("XDG_CONFIG_HOME", std::nullopt);

    // The options JUCE's Standalone wrapper uses for its own settings on Linux.
    juce::PropertiesFile::Options standalone;
    standalone.applicationName = "Tornelix";
    standalone.filenameSuffix = ".settings";
    standalone.osxLibrarySubFolder = "Application Support";
    standalone.folderName = "~/.config";

    // Resolved while the temporary home is in force, so the ~ in the folder name leads there.
    const auto theirs = standalone.getDefaultFile();
    const auto ours = TornelixAudioProcessorEditor::settingsOptions().getDefaultFile();
    EXPECT_EQ (theirs, home.folder().getChildFile (".config").getChildFile ("Tornelix.settings"));
    EXPECT_NE (ours, theirs);
    EXPECT_FALSE (ours.isAChildOf (theirs));
    EXPECT_FALSE (theirs.isAChildOf (ours.getParentDirectory())) << "the wrapper's file sits beside our folder, not in it";
}

TEST (Editor, IntroPlaysOncePerPluginState)
{
    FreshUser user;
    TornelixAudioProcessor processor;
    EXPECT_FALSE (processor.hasIntroPlayed()) << "a fresh instance has not shown its intro";
    // Before the intro has played the flag is left out altogether rather than written as 0.
    EXPECT_EQ (rootAttributes (processor), juce::StringArray ({ "program", "stateVersion" }));

    // Whether a newly opened editor starts the intro.
    auto opensWithIntro = [&processor]
    {
        // Reads the flag straight after creation and never calls advance(), so the call itself
        // shows no frame and can be repeated.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* panel = panelOf (*editor);
        const bool playing = panel != nullptr && panel->introPlaying;
        processor.editorBeingDeleted (editor.get());
        return playing;
    };

    // A host may build an editor and delete it unseen: that uses nothing up.
    EXPECT_TRUE (opensWithIntro());
    EXPECT_FALSE (processor.hasIntroPlayed()) << "no frame of the intro was shown";
    EXPECT_EQ (rootAttributes (processor), juce::StringArray ({ "program", "stateVersion" }));

    // The first frame is what uses the intro up, not the creation of the editor.
    showOneFrame (processor);
    EXPECT_TRUE (processor.hasIntroPlayed());
    EXPECT_FALSE (opensWithIntro()) << "closing and reopening does not start it again";
    // The return value tells whether this call was the one that set the flag, so here it must be
    // false.
    EXPECT_FALSE (processor.markIntroPlayed()) << "a second window finds the intro played";
    EXPECT_FALSE (processor.parameters.state.hasProperty ("introPlayed"))
        << "the flag stays out of the tree that hosts copy and replace on their own threads";

    // A second, fresh instance in the same process has its own intro.
    TornelixAudioProcessor second;
    // Had the flag been shared by the whole process, the first instance's intro would already have
    // used up this one's.
    EXPECT_FALSE (second.hasIntroPlayed());
    std::unique_ptr<juce::AudioProcessorEditor> editor (second.createEditorIfNeeded());
    ASSERT_NE (panelOf (*editor), nullptr);
    EXPECT_TRUE (panelOf (*editor)->introPlaying);
    second.editorBeingDeleted (editor.get());
}

// Follows the flag through a save, a restore into another instance and a second save. It has to
// come back in the same first position and must not appear as a property of the parameter tree.
TEST (Editor, IntroFlagTravelsFirstInTheSavedState)
{
    FreshUser user;
    TornelixAudioProcessor processor;
    showOneFrame (processor);

    EXPECT_EQ (rootAttributes (processor), juce::StringArray ({ "introPlayed", "program", "stateVersion" }));

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("introPlayed"), "1");

    // A project saved after the intro: no intro when it is loaded into a fresh instance.
    TornelixAudioProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (restored.hasIntroPlayed());
    EXPECT_FALSE (restored.parameters.state.hasProperty ("introPlayed"));
    EXPECT_EQ (rootAttributes (restored), juce::StringArray ({ "introPlayed", "program", "stateVersion" }))
        << "saving again keeps the layout";

    // A project saved before the editor ever opened: loading it shows the intro again.
    TornelixAudioProcessor fresh;
    juce::MemoryBlock freshBlob;
    fresh.getStateInformation (freshBlob);
    // Loaded on purpose into the instance whose flag is already set: a state without the attribute
    // must clear the flag, not leave it as it was.
    restored.setStateInformation (freshBlob.getData(), (int) freshBlob.getSize());
    EXPECT_FALSE (restored.hasIntroPlayed());
    EXPECT_EQ (rootAttributes (restored), juce::StringArray ({ "program", "stateVersion" }));
}

// Feeds hand-written XML to the restore, so the flag is read by its meaning and at any position
// among the attributes. Text that is no flag counts as not played.
TEST (Editor, IntroFlagFromForeignStateText)
{
    struct Row
    {
        const char* name;
        const char* attributes;
        bool played;
    };
    const Row rows[] = {
        { "\"1\"", "introPlayed=\"1\"", true },
        { "\"true\"", "introPlayed=\"true\"", true },
        { "\"0\"", "introPlayed=\"0\"", false },
        { "not a flag", "introPlayed=\"maybe\"", false },
        { "after the other attributes", "program=\"0\" stateVersion=\"2\" introPlayed=\"1\"", true },
        { "missing", "program=\"0\"", false },
    };

    for (const auto& r : rows)
    {
        TornelixAudioProcessor processor;
        // The first row, for instance, becomes <TornelixState introPlayed="1"/>.
        const auto text = juce::String ("<TornelixState ") + r.attributes + "/>";
        juce::MemoryBlock blob;
        // The parse result is dereferenced unchecked, so every row must stay well-formed XML.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor.hasIntroPlayed(), r.played) << r.name;
        // Checks the written position as well: the row that has the flag last on input must give
        // it first on output.
        if (r.played)
            EXPECT_EQ (rootAttributes (processor)[0], "introPlayed") << r.name << ": written back first";
        else
            EXPECT_FALSE (rootAttributes (processor).contains ("introPlayed")) << r.name;
    }
}

TEST (Editor, StateSavedAndRestoredOnOtherThreadsWhileWindowsOpen)
{
    // Hosts save and restore on threads of their own while the editor marks the intro on the
    // message thread; the flag is an atomic, never a write into the shared tree.
    FreshUser user;
    TornelixAudioProcessor processor;
    juce::MemoryBlock withIntro;
    {
        // The blob is filled before the thread starts and only read afterwards, so it needs no
        // lock.
        TornelixAudioProcessor source;
        source.markIntroPlayed();
        source.getStateInformation (withIntro);
    }

    std::atomic<bool> stop { false };
    // The thread works on these locals by reference, so it must be joined before any of them goes
    // out of scope.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            processor.setStateInformation (withIntro.getData(), (int) withIntro.getSize());
        }
    });

    // Creates and deletes editors on this thread while the other one keeps replacing the state,
    // without showing a frame.
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        processor.editorBeingDeleted (editor.get());
    }
    stop.store (true);
    host.join();

    // Read after the join, so no restore can still be running.
    EXPECT_TRUE (processor.hasIntroPlayed());
    EXPECT_FALSE (processor.parameters.state.hasProperty ("introPlayed"));
}

// Paints the editor alone over a marker colour: a pixel that still has the marker was not filled,
// one in the background colour was. This shows that the editor leaves the panel's area to the
// panel.
TEST (Editor, FillsOnlyWhatThePanelLeavesUncovered)
{
    FreshUser user;
    TornelixAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<TornelixAudioProcessorEditor*> (base.get());
    ASSERT_NE (editor, nullptr);

    // At each interface size the panel covers (0, 30, 900, 500) of the page, scaled.
    for (auto scale : { 1.0f, 1.25f, 2.0f })
    {
        editor->setScale (scale);
        juce::Image picture (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        const juce::Colour marker { 0xff00ff00 };
        picture.clear (picture.getBounds(), marker);
        {
            // The inner scope ends the Graphics object before the pixels are read back.
            juce::Graphics g (picture);
            editor->paint (g);
        }
        // At scale 1.25 this is 37.5: row 37 is only half covered by the panel and must be filled,
        // while row 38, the rounded-up value, is the first the editor leaves alone.
        const auto panelTop = 30.0f * scale;
        EXPECT_EQ (picture.getPixelAt (editor->getWidth() / 2, (int) (panelTop + 250.0f * scale)), marker) << "under the panel, " << scale;
        EXPECT_EQ (picture.getPixelAt (editor->getWidth() - 1, (int) std::ceil (panelTop)), marker) << scale;
        EXPECT_EQ (picture.getPixelAt (10, 10), txui::bg) << "under the toolbar, " << scale;
        // Only a fractional edge has a partly covered row; at scales 1 and 2 the top lies at 30
        // and 60 and the check is skipped.
        if (panelTop != std::floor (panelTop))
        {
            EXPECT_EQ (picture.getPixelAt (10, (int) panelTop), txui::bg) << "the pixel the panel covers in part, " << scale;
        }
    }
    processor.editorBeingDeleted (editor);
}

TEST (Editor, HostThreadSavesAndRestoresWhileTheToolbarTicksAndThePanelAnimates)
{
    // A host saves and restores the state on a thread of its own while the editor is open: the
    // toolbar's timer reads the session and the panel's frames read the parameters meanwhile. The
    // ThreadSanitizer build (TORNELIX_TSAN) sees any access the session's lock does not cover.
    FreshUser user;
    TornelixAudioProcessor processor;
    // Two states that differ in the drive value, so that each restore after the first changes
    // something the panel and the toolbar may be reading. They are complete before the thread
    // starts.
    std::array<juce::MemoryBlock, 2> states;
    for (size_t i = 0; i < states.size(); ++i)
    {
        TornelixAudioProcessor source;
        source.parameters.getParameter (ParamIds::drive)->setValueNotifyingHost (i == 0 ? 0.2f : 0.8f);
        source.getStateInformation (states[i]);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto* panel = testsupport::panelOf (*editor);
    auto* toolbar = testsupport::findChild<ka::Toolbar> (*editor);
    // These assertions leave the test at once, so they stand before the thread is started:
    // destroying a thread that was not joined ends the whole process.
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (toolbar, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            // Alternates by the count so far: states[0] on even rounds, states[1] on odd ones.
            const auto& next = states[(size_t) (rounds.load() % 2)];
            processor.setStateInformation (next.getData(), (int) next.getSize());
            // Counted after the restore, so the number stands for completed restores only.
            ++rounds;
        }
    });

    // The message thread runs the toolbar's timer and the panel's frames until the host has
    // restored the state a few hundred times.
    double now = 100.0;
    const auto done = testsupport::pumpUntil ([&]
    {
        // The clock moves by the same sixtieth of a second that is passed as the frame's length,
        // whatever the real speed of the loop.
        now += 1.0 / 60.0;
        panel->advance (now, 1.0 / 60.0);
        toolbar->timerCallback();
        return rounds.load() >= 300;
    });
    // Stop and join come before the check, so the thread is gone even when the target was not
    // reached.
    stop.store (true);
    host.join();
    EXPECT_TRUE (done) << "the host thread restored the state only " << rounds.load() << " times";

    // The last state restored is the one in force.
    const auto last = (rounds.load() - 1) % 2;
    EXPECT_NEAR (processor.parameters.getParameter (ParamIds::drive)->getValue(), last == 0 ? 0.2f : 0.8f, 1e-6f);
    processor.editorBeingDeleted (editor.get());
}
} // namespace
