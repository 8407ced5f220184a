#include "PluginEditor.h"
#include "editor/SettingsFile.h"
#include "editor/ui/FrameStep.h"
#include "editor/ui/JuceCompat.h"
#include "editor/ui/Theme.h"
#include "framework/SettingsFolder.h"
#include "update/ServiceSettings.h"

#include <BinaryData.h>

#include <cmath>
#include <memory>

namespace
{
const juce::String uiScaleKey { "uiScale" };

SettingsFile openSettings()
{
    return SettingsFile (TornelixAudioProcessorEditor::settingsOptions().getDefaultFile());
}

float readScale()
{
    // A missing key gives 1.0, a text that is not a number reads as 0 (no accepted size).
    return TornelixAudioProcessorEditor::scaleFromStored (openSettings().getValue (uiScaleKey, "1.0").getDoubleValue());
}
} // namespace

TornelixAudioProcessorEditor::TornelixAudioProcessorEditor (TornelixAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      vblank (txui::compat::attachVBlank (this, [this] (double now) { onVBlank (now); }))
{
    // Before any child exists, so that every descendant and every menu opened from one inherits it.
    setLookAndFeel (&lookAndFeel);

    // A picture that does not decode is a null image, which the views receive and skip.
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    makerLogo = juce::ImageCache::getFromMemory (BinaryData::kelvane_png, BinaryData::kelvane_pngSize);

    addAndMakeVisible (content);

    // The hardware panel, lowest of the page's views; shown once the page is laid out.
    funView = std::make_unique<FunView> (processor);
    funView->setLogos (logo);
    content.addChildComponent (*funView);

    // The update card over the panel, hidden until it fades in; its constructor starts the update
    // check when one is due.
    updateView = std::make_unique<txupdate::UpdateView>();
    updateView->logo = logo;
    updateView->layout();
    content.addChildComponent (*updateView);
    funView->onUpdateClick = [this] { openUpdateCard(); };

    // The toolbar's typeface is made by the first editor of the process and kept from then on.
    ka::Hooks hooks;
    hooks.logo = makerLogo;
    hooks.font = barFont();
    hooks.product = processor.session->config.product;
    hooks.version = processor.session->config.version;
    hooks.updateVersion = [this] { return service->latest.available ? service->latest.version : juce::String(); };
    hooks.openUpdate = [this] { openUpdateCard(); };
    hooks.webPage = juce::URL (txupdate::makerSiteUrl);
    hooks.getScale = [this] { return getScale(); };
    hooks.setScale = [this] (float s) { setScale (s); };
    toolbar = std::make_unique<ka::Toolbar> (*processor.session, std::move (hooks));
    content.addAndMakeVisible (*toolbar);

    uiScale = readScale();
    txui::applyTheme();
    applySize();
    funView->setVisible (true);
    repaint();

    // The intro plays on the first showing of a plug-in state. The panel marks it as played at its
    // first frame, so an editor that a host builds and never shows leaves it for the next one.
    if (! processor.hasIntroPlayed())
        funView->startIntro();
    updateView->toFront (false);
}

TornelixAudioProcessorEditor::~TornelixAudioProcessorEditor()
{
    dismissOwnMenus();
    setLookAndFeel (nullptr);
}

void TornelixAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The panel is opaque, but JUCE looks for opaque children only where no transform lies in
    // between, so under the scaled page it would fill the panel's area too, under every paint.
    // The pixels the panel covers whole are left out; its edge pixels, at a fractional place, get
    // the fill under the part the panel does not cover.
    if (funView != nullptr && funView->isVisible())
    {
        const auto area = getLocalArea (funView.get(), funView->getLocalBounds().toFloat());
        const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
        const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
        if (right > left && bottom > top)
            g.excludeClipRegion ({ left, top, right - left, bottom - top });
    }
    g.fillAll (txui::bg);
}

void TornelixAudioProcessorEditor::resized()
{
    content.setTransform ({});
    content.setBounds (0, 0, pageWidth, pageHeight);
    content.setTransform (juce::AffineTransform::scale (uiScale));
    if (funView != nullptr)
        funView->setBounds (0, 30, pageWidth, pageHeight - 30);
    if (toolbar != nullptr)
        toolbar->setBounds (0, 0, pageWidth, 30);
    if (updateView != nullptr)
        updateView->setBounds (0, 30, pageWidth, pageHeight - 30);
}

void TornelixAudioProcessorEditor::openUpdateCard()
{
    if (updateView != nullptr)
        updateView->requestOpen();
}

float TornelixAudioProcessorEditor::scaleFromStored (double stored) noexcept
{
    const auto v = (float) stored;
    for (auto accepted : acceptedScales)
        if (std::abs (v - accepted) < 0.01f)
            return accepted;
    return 1.0f;
}

juce::Point<int> TornelixAudioProcessorEditor::windowSizeFor (float scale) noexcept
{
    return { juce::roundToInt ((float) pageWidth * scale), (int) std::floor ((float) pageHeight * scale) };
}

juce::PropertiesFile::Options TornelixAudioProcessorEditor::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tornelix";
    options.filenameSuffix = ".settings";
    options.folderName = "Tornelix";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put a folder "Tornelix" straight into the home folder; Linux keeps settings in the
    // XDG configuration folder. The Standalone wrapper keeps its own file beside that folder, as
    // ~/.config/Tornelix.settings, so the two never meet.
    options.folderName = ka::settingsFolder ("Tornelix").getFullPathName();
   #endif
    return options;
}

namespace
{
// Keeps the toolbar's typeface until JUCE shuts down. The typeface caches the glyphs it has drawn;
// held by a plain static it would outlive JUCE and be reported as a leak at exit.
struct BarFontHolder : private juce::DeletedAtShutdown
{
    juce::Typeface::Ptr typeface =
        txui::compat::typefaceFromMemory (BinaryData::kafont_ttf, (size_t) BinaryData::kafont_ttfSize);

    ~BarFontHolder() override { instance = nullptr; }

    static inline BarFontHolder* instance = nullptr;
};
} // namespace

juce::Typeface::Ptr TornelixAudioProcessorEditor::barFont()
{
    if (BarFontHolder::instance == nullptr)
        BarFontHolder::instance = new BarFontHolder();
    return BarFontHolder::instance->typeface;
}

juce::Result TornelixAudioProcessorEditor::setScale (float s)
{
    if (! std::isfinite (s) || s <= 0.0f || std::abs (s - uiScale) < 0.001f)
        return juce::Result::ok();

    uiScale = s;

    // Written at once. A failed save changes nothing for this editor (the next one reads whatever
    // the file holds); it is logged and returned, not passed off as a success.
    const auto saved = openSettings().setValue (uiScaleKey, juce::var ((double) s).toString());
    if (saved.failed())
        juce::Logger::writeToLog (saved.getErrorMessage());

    applySize();
    return saved;
}

void TornelixAudioProcessorEditor::applySize()
{
    const auto size = windowSizeFor (uiScale);
    const auto before = getBounds();
    setBounds (getX(), getY(), size.x, size.y);

    // An unchanged window size runs no layout; the page still takes the new scale.
    if (getBounds() == before)
        resized();
}

void TornelixAudioProcessorEditor::onVBlank (double now)
{
    const auto step = txui::nextFrameStep (lastFrame, now);
    lastFrame = step.lastFrame;

    const auto introPlaying = funView != nullptr && funView->introPlaying;
    if (updateView != nullptr)
        updateView->advance (step.dt, introPlaying);

    if (shownThemeVersion != txui::themeVersion)
    {
        shownThemeVersion = txui::themeVersion;
        repaint();
    }

    // A card that covers the panel completely holds the panel's step.
    const auto covered = updateView != nullptr && updateView->isVisible() && updateView->alpha >= 0.999f;
    if (funView != nullptr && ! covered)
        funView->advance (now, step.dt);
}

void TornelixAudioProcessorEditor::dismissOwnMenus()
{
    // A menu opened from inside this editor draws with its look-and-feel and calls back into its
    // views; none may outlive them. Menus of other editors stay open.
    txui::compat::dismissMenusDrawnWith (lookAndFeel);
}
