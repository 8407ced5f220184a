#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/PluginProcessor.h"
#include "panel/Art.h"
#include "panel/DiscOptics.h"
#include "panel/DiscSimulation.h"
#include "panel/DiscSlices.h"
#include "panel/HelpTexts.h"
#include "panel/PaintedLook.h"
#include "panel/PanelText.h"
#include "panel/SpriteCache.h"
#include "panel/ThumbShadow.h"
#include "update/ServiceClient.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The hardware panel: a photographed front plate of 900 x 500 units with three large knobs on the
    left, four small ones on the right, the "amount" fader, two slide switches, the soft-clip lamp,
    the plug-and-cable bypass, a 22-segment LED meter, the disc and the version corner.

    The editor creates one per window, places it below the toolbar and advances it once per display
    frame. Every control writes the processor's host parameters by ID; the panel keeps only display
    copies of their values. Message thread only. */
class FunView : public juce::Component
{
public:
    /** Which control: indexes touchMarkers; the knobs' index into `knobs` is id - 1. */
    enum Id : int { amount = 0, drive, squash, split, tone, sub, mix, output };

    struct Knob
    {
        Id id;
        const char* paramId;
        juce::Point<float> centre; // panel units
        bool big;                  // one of the three large left knobs
        float value;               // displayed normalised value
        double lastTouch;          // `now` at the last press or double click
        bool pressed;              // being dragged
    };

    explicit FunView (TornelixAudioProcessor&);
    ~FunView() override;

    /** Draws the panel from panelPicture, after painting again into it what changed since. Where
        the panel lies on the display's own pixels the picture is at the static layer's pixels;
        elsewhere (half pixels, another scale) at the display's, painted as paintPanel paints there
        layer by layer. Layer by layer only where the context is not JUCE's software renderer. */
    void paint (juce::Graphics&) override;

    /** What the image painted into holds already, wherever the disc's square does not cover it:
        the static layer, or that with the plugged-in cable on it (pluggedLayer); or the static
        layer and, over the disc's square, the disc composed (paintPicture). */
    enum class Laid
    {
        nothing,
        staticLayer,
        staticLayerAndPlug,
        staticLayerAndDisc
    };

    /** Paints every layer of the panel, in their order, but for those laid already; oneToOne when
        the context lays the static layer on its own pixels (see onWholePixels). */
    void paintPanel (juce::Graphics&, bool oneToOne, Laid laid = Laid::nothing);

    /** What the panel's own code calls instead of repaint: the area (panel units) is repainted
        and painted again into panelPicture. Without an area, the whole panel. The list of areas
        is kept short: past maxStale areas they are joined into one. */
    void markChanged (juce::Rectangle<int> area);
    void markChanged();
    static constexpr size_t maxStale = 32;

    /** What shows where the static layer, resampled to another scale, leaves its edge translucent. */
    static constexpr juce::uint32 emptyFill = 0xffeeefee;

    /** The parameter's current value as its text, asked of the parameter again only when the value
        has changed; empty when there is no such parameter. */
    const juce::String& valueText (const char* id) const;

    /** What a point (panel units) belongs to: {kind, knob index or -1}. */
    enum HitKind : int { hitNone = 0, hitKnob = 1, hitFader = 3, hitPlug = 4, hitMode = 5, hitSafety = 6, hitUpdate = 8, hitPhase = 9 };
    std::pair<int, int> hitTest (juce::Point<float> p) const;
    using juce::Component::hitTest;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The parameter with that ID, or null. */
    juce::RangedAudioParameter* param (const char* id) const;

    /** The parameter's plain current value, 0 when there is no such parameter. */
    float value (const char* id) const;

    /** Sends v (clamped to 0..1, snapped to a legal value of the range) to the host. Opens no
        change gesture; callers do. */
    void setNormalised (const char* id, float v);

    /** Flips a two-way choice inside one change gesture: above 0.5 sends 0, else 1. */
    void toggleChoice (const char* id);

    /** Flips "bypass" inside one change gesture, deciding on its plain value. */
    void toggleBypass();

    /** The fader's write: clamps v, sends it as "amount" and turns the disc's field with it. No
        gesture; callers open and close it. */
    void setCurve (float v);

    /** The product wordmark, shared with the editor. */
    void setLogos (const juce::Image& productLogo);

    /** Starts the intro at the next frame (IntroLogo.cpp). While it plays the panel ignores the
        mouse but for a double click, which ends it. */
    struct IntroLogo;
    void startIntro();

    // ---- Context menus (PanelMenus.cpp). Each is built when it opens and shown asynchronously;
    // the callbacks hold a safe pointer to the panel. ----

    /** The menu of a control: title, "Reset to default" when paramId is not null, and the help
        lines in a "Learn more" paragraph. Choosing the reset sends the default as one gesture. */
    void showControlMenu (juce::String title, const char* paramId, Id id, std::vector<txlearn::Line> lines);

    /** The menu of a knob or the fader, titled with its parameter's name; opens nothing when the
        processor lacks the parameter. */
    void showResetMenu (Id id);

    /** Shows a built menu at the mouse, while the panel is on screen; its item 1 is the reset. */
    void showMenu (juce::PopupMenu menu, const char* paramId, Id id);

    /** The disc's menu with its two switches. */
    void showDiscMenu();

    /** The menus as the show calls build them, for the show calls and for inspection; a reset menu
        is empty when the processor lacks the parameter. */
    juce::PopupMenu makeControlMenu (const juce::String& title, const char* paramId, std::vector<txlearn::Line> lines);
    juce::PopupMenu makeResetMenu (Id id);
    juce::PopupMenu makeDiscMenu();

    /** The effect of "Reset to default": the parameter's default in one change gesture (nothing
        when it is unknown), then the control flashes. */
    void resetToDefault (const char* paramId, Id id);

    /** The parameter a knob or the fader writes. */
    static const char* paramIdFor (Id id) noexcept;

    /** The per-frame step: `now` is the frame time and `dt` the time since the last frame, in seconds. */
    void advance (double now, double dt);

    /** One slide switch: thumb at pos (0 = left half, 1 = right half) and its two labels; the
        track is part of the chassis photograph. */
    void drawSwitch (juce::Graphics&, juce::Rectangle<float> box, float pos, const char* leftLabel,
                     const char* rightLabel, bool on, float alpha) const;

    /** Width of "v" + short version + " · " in the corner's font. */
    float cornerPrefixWidth() const;

    /** The update pill beside the version. */
    juce::Rectangle<float> updateArea() const;

    /** Rebuilds the static layer and the knob patches at the given display scale. */
    void makeCaches (float scale);

    /** One mark of the printed scales round the knobs, in panel units: its tick, a line of that
        width in that colour, and for a major mark its number, centred on x with its baseline at y
        in txui::uiFont (size x 1.21), whose glyphs' ink lies in `box`. */
    struct ScaleMark
    {
        juce::Line<float> tick;
        float tickWidth;
        juce::Colour tickColour;
        juce::String label; // empty for a minor mark
        juce::Point<float> anchor;
        float size;
        juce::Rectangle<float> box;
    };
    std::vector<ScaleMark> scaleMarks() const;
    static void paintScaleMarks (juce::Graphics&, const std::vector<ScaleMark>&, bool ticks, bool numbers);

    /** Brings pluggedLayer up to date for cacheScale; returns whether it is (there is a cable). */
    bool preparePluggedLayer();

    /** The plug-in version as the corner shows it: "1.1.0" becomes "1.1". */
    static juce::String shortVersion (const juce::String& version);

    /** Worker threads for the disc renderer on a machine with that many logical CPUs. */
    static int workerThreadsFor (int cpus) noexcept;

    /** How many pool threads join the message thread in each disc pass: none on a single
        processor, where the message thread would only wait for a thread it competes with. */
    static int sliceHelpersFor (int cpus) noexcept;

    // ---- The disc (DiscStep.cpp: its simulation; DiscRender.cpp: its picture). advance runs the
    // steps in this order. ----

    /** Capture freshness, the rings' analysis and the output energy (while the sound bends the
        reflections), the loudness followers and the field phase. */
    void analyseDisc (double dt);

    /** The disc's share of the quiet test: no loudness left and every ring level settled. */
    bool discQuiet() const noexcept;

    /** The spin model: kick and boost from the amount, the shown speed's soft limit, and the
        coast that brings the disc to rest exactly on a whole turn. */
    void stepSpin (double dt);

    /** The meter's and the soft-clip lamp's reflection colours and how strongly they show. */
    void stepReflections (double dt);

    /** Whether the sound bends the reflections this frame. */
    bool discLens() const noexcept;

    /** Renders the disc picture when it changed and repaints the disc's bounds; returns whether it
        did. A disc at rest, or a whole-turn blur already shown, costs nothing and repaints nothing. */
    bool renderOptics (bool lens);

    /** Prepares the still disc, its images and the optics for that display scale; cheap when
        nothing changed. */
    void prepareCd (float scale);

    /** Where the disc picture lies, in panel units. */
    juce::Rectangle<int> discBounds() const;

    /** Where the disc picture lies in the static layer's pixels, when the prepared disc and the
        hub overlay sit there on whole pixels, one to one; empty otherwise (a display scale of 1.25
        puts the disc on half pixels). */
    juce::Rectangle<int> discPixelArea() const;

    /** Brings discComposite up to date with the disc picture shown (the rendered frame while
        discValid, else the still disc), when discPixelArea is not empty; returns whether it is.
        Only the pixels the disc's frames can change (the annulus, see movingSpans) are blended
        again when nothing but the picture changed. */
    bool composeDisc();

    /** The same for the disc's square at the display's pixels where the picture is kept there
        (pictureSquare), the disc picture resampled as JUCE draws it; false where that square is
        not prepared. */
    bool composeSquare();

    /** Brings discImage up to date with the rendered frame, for the paths that draw the disc
        picture through JUCE. */
    void refreshDiscImage();

    // Fixed places, in panel units.
    static constexpr float faderX = 678.0f;
    static float faderCapY (float amountPercent) noexcept { return 398.0f - 300.0f * (amountPercent / 100.0f); }
    // The fader's value, 0..1 (not clamped), where the cap's centre is at panel height y.
    static float faderValueAt (float y) noexcept { return (398.0f - y) / 300.0f; }

    /** The dormant knob patches' local contrast: a brightness difference of d levels from the flat
        surroundings is kept up to +-5 levels, and a quarter of what lies beyond. */
    static float compressedContrast (float d) noexcept;
    static const juce::Rectangle<float> modeBox;
    static const juce::Rectangle<float> phaseBox;
    static const juce::Rectangle<float> safetyButton;
    static constexpr juce::Point<float> safetyLamp { 826.0f, 34.0f };
    static constexpr juce::Point<float> plugSocket { 874.0f, 34.0f };
    static constexpr float plugSocketRadius = 17.0f;
    static constexpr juce::Point<float> discCentre { 450.0f, 248.0f };
    static constexpr int meterSegments = 22;
    static constexpr float meterX = 600.0f;
    static const juce::Rectangle<int> meterArea; // every lamp of the meter
    static constexpr float versionX = 24.0f;

    // ---- State. Public so the editor's driver, the gesture and animation code and the tests read
    // it; only the panel itself writes it. ----
    std::function<void()> onUpdateClick;
    TornelixAudioProcessor& processor;

    bool introPlaying = false;
    double introStart = -1.0;
    double introTime = 99.0;
    std::unique_ptr<IntroLogo> introLogo;

    // Written by the disc step: colours the meter and the soft-clip lamp take from the disc's
    // reflections, and how strongly.
    float tint = 0.0f;
    juce::Colour ledColour[meterSegments] {};
    juce::Colour softClipColour {};

    juce::ThreadPool pool;
    float displayScale = 1.0f;

    double now = 0.0;
    float fieldPhase = 0.0f;
    float modeShown = 0.0f;
    float phaseShown = 0.0f;
    float amountShown = 0.0f;
    float leftActive = -1.0f;
    float plugIn = 1.0f;
    float meter = 0.0f;
    float pressX = 0.0f;
    float grabOffset = 0.0f;
    std::vector<Knob> knobs;
    float touchMarkers[8] {};
    double lastInteraction = -9.0;
    int dragState = 0;
    int dragIndex = -1;
    int hover = -1; // knob index 0..6, -4 update pill, -5 fader, -6 plug, -1 none
    float dragValue = 0.0f;
    juce::Point<float> lastPos;
    juce::Point<float> savedScreenPos;
    bool cursorHidden = false;
    bool faderJump = false;
    juce::Time lastWheelTime;
    juce::Image backgroundCache;
    juce::Image hubOverlay;
    float cacheScale = 0.0f;
    int shownThemeVersion = -1;
    // The hub lettering, laid out once per theme: one arrangement and one transform per letter.
    std::vector<std::pair<juce::GlyphArrangement, juce::AffineTransform>> hubLetters;
    int hubLettersTheme = -1;
    juce::Image logo;
    juce::Image restingLogo; // the logo pre-scaled with filtering to its place at cacheScale
    juce::Image movingLogo;  // the intro's last shrunk logo, for the next frame of that size
    juce::Point<float> movingLogoSize;
    mutable txpanel::ThumbShadow thumbShadow; // the switches' shadows at cacheScale
    txpanel::SpriteCache spriteCache;         // the sprites resampled to cacheScale's pixels
    // The static layer with the plugged-in cable drawn on it, where the cable lies: the plug's three
    // pictures blended once per display scale instead of on every paint. RGB; pluggedArea is
    // where it lies in the static layer's pixels.
    juce::Image pluggedLayer;
    juce::Rectangle<int> pluggedArea;
    txpanel::PaintedLook painted;             // the moving parts at the last repaint request
    juce::SharedResourcePointer<txhw::Art> art;
    juce::SharedResourcePointer<txpanel::LaidLines> laidLines; // kept while the panel lives
    juce::Image knobPatches[3];
    juce::Rectangle<float> knobPatchRects[3];
    juce::SharedResourcePointer<txupdate::ServiceClient> service; // the update record for the pill
    int shownRevision = -1;
    double lastRender = -1.0; // `now` of the last frame that repainted the panel, -1 before the first

    // The disc's two switches, both on for a new panel and never saved; the disc menu flips them.
    bool soundBends = true;
    bool spinOn = true;

    // The disc's state; angles in turns, radii in logical pixels, times in seconds.
    fundisc::Rings discRings;
    fundisc::Optics optics;
    int lastCaptureIndex = -1;      // capture write index seen last
    double lastCaptureChange = -1.0; // frame time at which it last changed
    bool captureLive = false;       // the capture advanced within the last 0.15 s
    float energyFast = 0.0f;        // fast follower of the rings' energy
    float energySlow = 0.0f;        // slow follower of energyFast
    double spinAngle = 0.0;         // integrated from spinSpeed
    float spinSpeed = 0.0f;         // turns per second
    float spinBoost = 0.0f;         // extra speed from raising the fader
    float lastAmount = -1.0f;       // amountShown of the previous frame, -1 before the first
    bool settling = false;          // coasting to rest at a whole turn
    double settleTarget = 0.0;
    float settleDecel = 0.0f;       // turns per second squared
    float settleMax = 0.0f;         // speed cap while settling
    double discAngle = 0.0;         // shown rotation
    float shownSpeed = 0.0f;
    float limitFollow = 0.0f, limitSmooth = 0.0f; // followers of the soft-limited speed
    float engage = 0.0f, engageTarget = 0.0f;      // weight of the limited speed in shownSpeed
    std::shared_ptr<const std::vector<float>> spectrum; // shared by every panel of the process
    double ledPhase = 0.0, lastDiscAngle = 0.0;         // where the lamps read the spectrum

    juce::Image staticDisc;          // the still disc at display size
    juce::Image discImage;           // the rendered disc, when discImageCurrent
    bool discImageCurrent = true;    // discImage holds discPixels
    std::vector<uint32_t> discSource; // staticDisc's pixels, premultiplied ARGB
    std::vector<uint32_t> discPixels; // renderRows' output
    float preparedScale = 0.0f;
    bool discValid = false;          // discImage holds a rendered frame

    int slices = 2;                  // row slices per pass
    bool fastLast = false;           // the previous frame rendered a whole-turn blur without lens
    std::vector<float> radialBlur;   // 64 x 256
    std::vector<float> lensSource;   // 64 x 256 x (value, radial difference)
    juce::Rectangle<float> hubOverlayArea; // where hubOverlay is drawn, whole device pixels

    // The disc's square as the panel shows it, opaque: the static layer, the disc picture and the
    // hub overlay blended there once per change of the disc instead of on every paint. Drawn in
    // their place, it is one opaque blit, and the static layer is not drawn under it.
    juce::Image discComposite;       // RGB, discPixelArea's size

    // The whole panel as last painted, opaque: a paint for a window that was covered or newly
    // shown costs one blit, and one that follows a change paints only the changed areas into it
    // first. At the static layer's size where the panel lies on whole pixels of it; elsewhere at
    // the window's pixels from its corner, pictureDensity of them a unit, the panel's corner at
    // pictureOffset, pictureLayer holding the static layer resampled there.
    juce::Image panelPicture;               // RGB
    std::vector<juce::Rectangle<int>> pictureStale; // panel units, to paint again into panelPicture
    float pictureDensity = 0.0f;                    // 0 while the picture is at the static layer's pixels
    juce::Point<float> pictureOffset;
    juce::Image pictureLayer;           // RGB, panelPicture's size
    juce::Image pictureHub;             // ARGB, discComposite's size: the hub overlay resampled
    juce::Image placedLayer, placedHub; // the static layer and hub overlay those were made from
    juce::Rectangle<int> pictureSquare; // the disc's square in the picture's pixels
    // Per column and row of that square: the disc picture's two pixels it mixes and the weight of
    // the second (0..256), as JUCE's bilinear resampling takes them.
    struct Tap
    {
        int first, second, weight;
    };
    std::vector<Tap> tapsAcross, tapsDown;
    // What discComposite's unchanging pixels were blended from; a frame that changed none of them
    // blends again only the spans where the disc's frames differ from the still disc.
    struct Composed
    {
        juce::Image under, hub, still;
        juce::Rectangle<int> square;
        float placement = 0.0f;
        bool operator== (const Composed&) const;
    } composedFrom;
    std::vector<std::array<int, 4>> movingSpans; // per row of discComposite: two column ranges
    bool compositeValid = false;     // holds the picture shown now
    fundisc::SliceRunner sliceRunner;
    // How the one-to-one square blends its pixels: one at a time, four (SSE2) or eight (AVX2, where
    // the processor runs it), all to the same bytes.
    enum class ComposeLanes
    {
        one,
        four,
        eight
    };
    ComposeLanes composeLanes = widestComposeLanes();
    static ComposeLanes widestComposeLanes() noexcept;

private:
    // The picture of the panel (PanelPicture.cpp): brought up to date where stale, for a placement
    // at the static layer's pixels (oneToOne) or at device pixels; the static layer and the hub
    // laid at device pixels; the disc's square composed there, and the spans that move.
    void paintPicture (bool oneToOne, float scale, juce::Point<float> offset);
    void placePicture (float scale, juce::Point<float> offset);
    bool compose (const Composed& key, juce::Rectangle<int> hubArea);
    void findMovingSpans();

    void advanceIntro();
    void paintIntro (juce::Graphics&);
    void repaintIntro();
    void drawLogo (juce::Graphics&, juce::Rectangle<float> area);
    juce::Rectangle<float> introPainted; // what the intro covered at its last repaint, panel units

    // Repainting what changed (PanelRepaint.cpp): each moving part's area on the panel, how the
    // moving parts look now, and the repaint of the areas of those that look different.
    juce::Rectangle<float> plugArea() const;
    juce::Rectangle<float> faderArea (float shownAmount) const;
    juce::Rectangle<float> knobArea (size_t index) const;
    txpanel::PaintedLook currentLook() const;
    void repaintChanged();
    juce::RectangleList<float> dirtyAreas; // repaintChanged's, kept for its storage

    void hideCursor (const juce::MouseEvent&);
    void endDragGesture(); // closes the gesture a drag holds open, if any, and ends the drag
    // The sprites: oneToOne as paintPanel has it, and then drawn from spriteCache.
    void drawSprite (juce::Graphics&, const txhw::Sprite&, bool oneToOne, juce::Point<float> offset = {});
    void paintFader (juce::Graphics&, bool oneToOne);
    void paintPlug (juce::Graphics&, bool oneToOne);
    void paintCable (juce::Graphics&, bool oneToOne); // the plugged-in cable
    void paintHubLettering (juce::Graphics&);
    void paintKnobs (juce::Graphics&, bool oneToOne);
    void paintMeter (juce::Graphics&);
    void paintSoftClipLamp (juce::Graphics&);
    void paintVersionCorner (juce::Graphics&, bool updateAvailable);
    void makeKnobPatch (int index, float scale);
    void paintDisc (juce::Graphics&, bool composed);
    void makeHubOverlay (float scale);

    // The parameters the panel has looked up, by the address of their ID: the set of parameters
    // is fixed for the processor's life, so each string lookup happens once.
    struct KnownParameter
    {
        const char* id = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* raw = nullptr;
        float textValue = -1.0f; // the normalised value `text` was asked for at
        juce::String text;
    };
    mutable std::array<KnownParameter, 32> knownParameters {};
    mutable size_t knownCount = 0;
    const KnownParameter* known (const char* id) const;

    // The colours the lamps glide toward depend on ledPhase alone (the spectrum is fixed), so
    // they are worked out again only when it moves.
    juce::Colour ledTarget[meterSegments] {};
    juce::Colour softClipTarget {};
    double targetPhase = -1.0; // ledPhase of the targets, -1 before the first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FunView)
};
