// The Standalone's application: JUCE's own Standalone application, re-made so that its settings
// file passes the framework's XML check before JUCE's properties reader sees it. That reader takes
// ~/.config/Tornelix.settings with JUCE's XML parser, which crashes on deep nesting and loops for
// ever on some processing instructions (see framework/SafeXml.h). The file's place and format stay
// JUCE's, so settings saved by earlier versions still load.

#include "framework/FileMoves.h"
#include "framework/SafeXml.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// The file holds the audio setup and the plug-in's state, base64-encoded: room for the largest
// state the plug-in reads (1 MB of text, a third more in base64) with the rest.
constexpr juce::int64 maxSettingsBytes = 2 * 1024 * 1024;

// True when JUCE's properties reader may be given `file`: nothing is there, or it is a regular
// file that passes the XML check and so do the values that JUCE parses as XML. JUCE parses a value
// whenever it asks for it as XML (the audio setup) and every value when it writes the file again;
// its parser finds markup in a value only when the value starts with '<' after white space. A
// value held as an element has passed the check with the file.
bool juceMayRead (const juce::File& file)
{
    if (! file.exists())
        return true;

    const auto xml = ka::parseXmlFileSafely (file, maxSettingsBytes);
    if (xml == nullptr)
        return false;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto value = e->getStringAttribute ("val");
        if (e->getFirstChildElement() == nullptr && value.trimStart().startsWithChar ('<') && ! ka::isSafeXml (value))
            return false;
    }
    return true;
}

// JUCE's properties file for the Standalone. A file that JUCE may not read is kept beside it as
// "Tornelix.settings.refused" (or a numbered name), and the Standalone starts with its defaults and
// writes a new file. When the file can't be moved, the settings live in memory only, so that the
// file is never written over.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    if (juceMayRead (file))
        return std::make_unique<juce::PropertiesFile> (options);

    const auto aside = file.getSiblingFile (file.getFileName() + ".refused").getNonexistentSibling();
    if (ka::moveWithoutReplacing (file, aside))
    {
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " can't be read; it was kept as "
                                  + aside.getFullPathName() + " and the Standalone starts with its default settings.");
        return std::make_unique<juce::PropertiesFile> (options);
    }

    juce::Logger::writeToLog ("The settings file " + file.getFullPathName()
                              + " can't be read nor moved aside; the Standalone's settings are not saved this time.");
    return std::make_unique<juce::PropertiesFile> (juce::File(), options);
}

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // JUCE's Standalone application's file: ~/.config/<name>.settings on Linux.
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = openSettings (options);
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings.get(), false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // As JUCE's application does: a dialog still open is closed first, and quitting is tried
        // again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> settings; // outlives the window, which uses it
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
