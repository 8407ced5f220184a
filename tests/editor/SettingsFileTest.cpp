// The settings file as the editor meets it, in-process with a fresh HOME: hostile files of every
// kind open the editor at 100% without blocking, and a save that can't be made says so.

#include "editor/PluginEditor.h"
#include "editor/SettingsFile.h"
#include "engine/PluginProcessor.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A fresh HOME with XDG_CONFIG_HOME out of the way, so the settings file is
// ~/.config/Tornelix/Tornelix.settings inside it.
struct SettingsUser
{
    SettingsUser()
    {
        // Copied into a juce::String before the variable is removed, because the pointer from
        // getenv need not stay usable after unsetenv. The optional stays empty when the variable
        // was not set, which tells that case from one set to an empty text.
        if (const char* x = std::getenv ("XDG_CONFIG_HOME"))
            previousXdg = juce::String::fromUTF8 (x);
        unsetenv ("XDG_CONFIG_HOME");
        // mkfifo and symlink don't create missing folders, so the rows and tests below rely on
        // this one being there. The path must be asked for after the unsetenv, since the variable
        // would move it out of the temporary HOME.
        file().getParentDirectory().createDirectory();
    }
    ~SettingsUser()
    {
        // An empty optional needs no work, as the constructor has already left the variable unset.
        // This runs ahead of the members' destructors, so the temporary home is still there.
        if (previousXdg)
            setenv ("XDG_CONFIG_HOME", previousXdg->toRawUTF8(), 1);
    }

    // Worked out anew from the editor's own options on each call, so test and editor mean the same
    // file. Call it only while a SettingsUser is alive, or it names a file outside the temporary
    // home.
    static juce::File file() { return TornelixAudioProcessorEditor::settingsOptions().getDefaultFile(); }

    // Opens an editor, reads the scale it came up with and closes it again, so a caller sees only
    // what was loaded from the file.
    float openedScale()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        const auto scale = dynamic_cast<TornelixAudioProcessorEditor&> (*editor).getScale();
        // JUCE's processor keeps a pointer to its active editor and has to be told before the
        // unique_ptr deletes it.
        processor.editorBeingDeleted (editor.get());
        return scale;
    }

    // The order of the members matters: they are destroyed in reverse, so the processor goes while
    // JUCE is still initialised and the home folder goes last.
    testsupport::TempHome home;
    std::optional<juce::String> previousXdg;
    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
};

// Puts the values into the document unescaped, so callers write entities such as &amp; themselves
// and can also pass in malformed elements.
juce::String properties (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  " + values + "\n</PROPERTIES>\n";
}

TEST (SettingsFile, HostileFilesOpenAtTheDefaultSize)
{
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        float scale;
    };
    // Each helper returns a function holding its own copy of the content, as the rows run long
    // after the argument is gone. The two false flags and the null line ending write plain UTF-8
    // with no byte order mark and the line breaks as given.
    const auto text = [] (juce::String t) { return [t] (const juce::File& f) { f.replaceWithText (t, false, false, nullptr); }; };
    // Raw bytes go round juce::String, which is meant to hold valid Unicode only; the lone 0xf0
    // has to reach the disk as it is.
    const auto bytes = [] (std::string b) { return [b] (const juce::File& f) { f.replaceWithData (b.data(), b.size()); }; };

    // The damaged texts, apart from the empty one, still carry 2.0, so a reader that lets one
    // through gives 2.0 and not the default 1.0. The padding is 16 characters repeated 5000 times,
    // 80,000 in all. The expected scales are exact in binary, so they can be compared with
    // EXPECT_EQ.
    const Row rows[] = {
        { "a good file", text (properties ("<VALUE name=\"uiScale\" val=\"1.5\"/>")), 1.5f },
        { "other keys kept beside it", text (properties ("<VALUE name=\"other\" val=\"x\"/><VALUE name=\"uiScale\" val=\"2.0\"/>")), 2.0f },
        { "a later value of the key wins", text (properties ("<VALUE name=\"uiScale\" val=\"2.0\"/><VALUE name=\"uiScale\" val=\"0.75\"/>")), 0.75f },
        { "root in other letters", text ("<properties><VALUE name=\"uiScale\" val=\"2.0\"/></properties>"), 1.0f },
        { "processing instruction before text", text ("<PROPERTIES><?p?>x<VALUE name=\"uiScale\" val=\"2.0\"/></PROPERTIES>"), 1.0f },
        { "quote in a closing tag", text ("<PROPERTIES><VALUE name=\"uiScale\" val=\"2.0\"></VALUE '></x '></PROPERTIES>"), 1.0f },
        { "root never closed", text ("<PROPERTIES><VALUE name=\"uiScale\" val=\"2.0\"/>"), 1.0f },
        { "reference cut at the end", text ("<PROPERTIES><VALUE name=\"uiScale\" val=\"2.0\"/>&#x"), 1.0f },
        { "invalid UTF-8", bytes ("<PROPERTIES><VALUE name=\"uiScale\" val=\"2.0\xf0\"/></PROPERTIES>"), 1.0f },
        { "duplicated val attribute", text (properties ("<VALUE name=\"uiScale\" val=\"2.0\" val=\"1.5\"/>")), 1.0f },
        { "an entity behind a DOCTYPE", text ("<!DOCTYPE p [<!ENTITY s \"2.0\">]><PROPERTIES><VALUE name=\"uiScale\" val=\"&s;\"/></PROPERTIES>"), 1.0f },
        { "over the size cap", text (properties ("<VALUE name=\"uiScale\" val=\"2.0\"/>" + juce::String::repeatedString ("<!-- padding -->", 5000))), 1.0f },
        { "empty", text (""), 1.0f },
        { "named pipe", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, 1.0f },
        { "a link to a device", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); }, 1.0f },
        { "a dangling link", [] (const juce::File& f) { ASSERT_TRUE (f.getSiblingFile ("nowhere").createSymbolicLink (f, true)); }, 1.0f },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); }, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsUser user;
        // An ASSERT inside a row's function leaves only that function; the loop body carries on
        // after it.
        row.make (SettingsUser::file());

        // Set up ahead of the open because reading could hang here: a pipe without a writer blocks
        // and /dev/zero never ends.
        testsupport::Watchdog watchdog (row.name);
        EXPECT_EQ (user.openedScale(), row.scale);
        // getValue is the normalised value, so 0 to 1 holds for every parameter whatever its own
        // range.
        for (auto* p : user.processor.getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
    }
}

TEST (SettingsFile, WrittenInJucesPropertiesFormKeepingOtherKeys)
{
    SettingsUser user;
    const auto file = SettingsUser::file();
    file.replaceWithText (properties ("<VALUE name=\"other\" val=\"a &amp; b\"/><VALUE name=\"uiScale\" val=\"1.0\"/>"));

    SettingsFile settings (file);
    ASSERT_TRUE (settings.setValue ("uiScale", "2.0").wasOk());

    // JUCE's own reader of the format agrees with what was written.
    juce::PropertiesFile juces (file, TornelixAudioProcessorEditor::settingsOptions());
    EXPECT_EQ (juces.getValue ("uiScale"), "2.0");
    EXPECT_EQ (juces.getValue ("other"), "a & b");
    // A new SettingsFile has to take the value from disk, not from what the first object
    // remembers.
    EXPECT_EQ (SettingsFile (file).getValue ("uiScale", {}), "2.0");

    // An unchanged value writes nothing.
    ASSERT_TRUE (file.deleteFile());
    // With the file deleted, any write would bring it back and so show itself.
    EXPECT_TRUE (settings.setValue ("uiScale", "2.0").wasOk());
    EXPECT_FALSE (file.exists());
}

// What a symbolic link holds; empty for anything else.
std::string linkTextOf (const std::string& path)
{
    // The error_code overload doesn't throw. If a save replaced the link with an ordinary file,
    // the empty text returned here fails the comparison with the link's text.
    std::error_code error;
    return std::filesystem::read_symlink (path, error).string();
}

// A settings file kept in another folder with a link to it: a save updates the file there and the
// link stays a link.
TEST (SettingsFile, ASaveThroughALinkUpdatesTheLinkedFile)
{
    SettingsUser user;
    const auto file = SettingsUser::file();
    const auto target = user.home.folder().getChildFile ("dotfiles/tornelix/Tornelix.settings");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText (properties ("<VALUE name=\"other\" val=\"kept\"/><VALUE name=\"uiScale\" val=\"1.0\"/>")));
    const std::string linkText = "../../dotfiles/tornelix/Tornelix.settings"; // from ~/.config/Tornelix
    // A relative link is resolved from the folder it lies in, so two steps up from
    // ~/.config/Tornelix is the home folder. symlink fails if the name is taken, so nothing may
    // have saved settings before this.
    ASSERT_EQ (::symlink (linkText.c_str(), file.getFullPathName().toRawUTF8()), 0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (user.processor.createEditorIfNeeded());
    auto& ours = dynamic_cast<TornelixAudioProcessorEditor&> (*editor);
    EXPECT_EQ (ours.getScale(), 1.0f);
    const auto saved = ours.setScale (1.5f);
    EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    user.processor.editorBeingDeleted (editor.get());

    EXPECT_EQ (linkTextOf (file.getFullPathName().toStdString()), linkText);
    // Read at the target's own path, so the values prove that the linked file itself changed.
    juce::PropertiesFile juces (target, TornelixAudioProcessorEditor::settingsOptions());
    EXPECT_EQ (juces.getValue ("uiScale"), "1.5");
    EXPECT_EQ (juces.getValue ("other"), "kept");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2) << "the link and server.txt alone";
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
}

TEST (SettingsFile, ASaveThatCantBeMadeIsAFailure)
{
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> make;
    };
    // Each row leaves something at the path, or at its folder's, that a save must not replace or
    // write through. The folder row has a file inside, so it can't be removed as an empty folder
    // could.
    const Row rows[] = {
        { "a file where the folder should be", [] (const juce::File& f) {
             f.getParentDirectory().deleteRecursively();
             f.getParentDirectory().replaceWithText ("in the way");
         } },
        { "a named pipe in its place", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a folder in its place", [] (const juce::File& f) { f.getChildFile ("inside").create(); } },
        { "a link to a device in its place", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (f, true)); } },
        { "a link to a missing file in its place", [] (const juce::File& f) { ASSERT_EQ (::symlink ("gone", f.getFullPathName().toRawUTF8()), 0); } },
        { "a link to itself in its place", [] (const juce::File& f) { ASSERT_EQ (::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SettingsUser user;
        const auto f = SettingsUser::file();
        row.make (f);

        testsupport::Watchdog watchdog (row.name);
        std::unique_ptr<juce::AudioProcessorEditor> editor (user.processor.createEditorIfNeeded());
        auto& ours = dynamic_cast<TornelixAudioProcessorEditor&> (*editor);
        const auto saved = ours.setScale (1.5f);
        EXPECT_TRUE (saved.failed());
        EXPECT_TRUE (saved.getErrorMessage().contains ("can't be written")) << saved.getErrorMessage();
        // Only the row with the link to a missing file names "gone"; there it shows that the save
        // didn't create the link's target.
        EXPECT_FALSE (f.getSiblingFile ("gone").exists());
        EXPECT_EQ (ours.getScale(), 1.5f) << "the open editor takes the size all the same";
        // The width at 100 % is 900, and 900 x 1.5 = 1350.
        EXPECT_EQ (ours.getWidth(), 1350);
        user.processor.editorBeingDeleted (editor.get());
    }

    // A size that can be saved is a success.
    SettingsUser user;
    // No settings file exists yet in this fresh home, so the save also has to create it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (user.processor.createEditorIfNeeded());
    EXPECT_TRUE (dynamic_cast<TornelixAudioProcessorEditor&> (*editor).setScale (2.0f).wasOk());
    EXPECT_EQ (SettingsFile (SettingsUser::file()).getValue ("uiScale", {}), "2.0");
    user.processor.editorBeingDeleted (editor.get());
}
} // namespace
