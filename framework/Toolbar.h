#pragma once

#include "DialogCard.h"
#include "Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace ka
{
// Everything product-specific the toolbar needs: filled by the product's editor and moved into
// the toolbar's constructor. The framework itself names no product.
struct Hooks
{
    juce::Image logo;                                  // maker's logo; may be null (an empty slot then)
    juce::ReferenceCountedObjectPtr<juce::Typeface> font; // typeface of every toolbar text; may be null
    juce::String product;                              // product name for the more menu
    juce::String version;                              // version text for the more menu
    juce::URL webPage;                                 // the maker's web page
    std::function<juce::String()> updateVersion;       // newer version's text, or empty; may be empty
    std::function<void()> openUpdate;                  // opens the update notice; may be empty
    std::function<float()> getScale;                   // interface size; 1.0 when empty
    std::function<void (float)> setScale;              // changes the interface size; may be empty

    Hooks() = default;
    Hooks (Hooks&&) = default;
    ~Hooks() = default;
};

// Colours of the toolbar's icons and secondary texts.
constexpr juce::uint32 iconColour = 0xff3a3a3c;
constexpr juce::uint32 iconOff = 0xffb4b4b9;
constexpr juce::uint32 softText = 0xff6e6e73;

// A font of the given typeface (a plain 14-unit default font for a null one) at a point height.
juce::Font makeFont (const juce::ReferenceCountedObjectPtr<juce::Typeface>& typeface, float size);

// Strokes an icon drawn on a 16 x 16 grid into the box, optionally mirrored left to right, with
// the current colour; the stroke width is in grid units.
void strokeIcon (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box, float strokeWidth, bool mirror);

// The strip of controls across the top of the window: logo, undo and redo, the preset selector,
// the A/B switch, copy, save and more. A passive view of a ka::Session: it polls the session's
// revision counter and visible state on a timer and repaints when something it shows changed.
// Message thread only.
class Toolbar : public juce::Component,
                private juce::Timer
{
public:
    // The tooltip that hangs below the toolbar inside the toolbar's parent.
    class Tip : public juce::Component
    {
    public:
        explicit Tip (juce::ReferenceCountedObjectPtr<juce::Typeface> typeface) : font (std::move (typeface)) {}
        void paint (juce::Graphics&) override;

        juce::ReferenceCountedObjectPtr<juce::Typeface> font;
        juce::String text;
    };

    // Part numbers, in hit-test order; 0 is none.
    enum Part
    {
        none = 0,
        undoPart,
        redoPart,
        previousPart,
        presetBoxPart,
        nextPart,
        slotAPart,
        slotBPart,
        copyPart,
        savePart,
        morePart,
        numParts
    };

    Toolbar (Session& session, Hooks hooks);
    ~Toolbar() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The part whose rectangle (slightly widened) holds the point, 0 for none.
    int partAt (juce::Point<float> p) const;

    // A part's rectangle in the toolbar's own units.
    juce::Rectangle<float> partBounds (int part) const;

    // Width of the logo slot: the logo at 15 units high, 40 for a null logo.
    float logoWidth() const;

    // Runs a part's action, then paints its effect at once.
    void press (int part);

    // Options that drop a menu down from just under the toolbar, starting at the area's x and at
    // least `minimumWidth` wide, in one column, with this toolbar as its target.
    juce::PopupMenu::Options menuOptions (juce::Rectangle<float> area, int minimumWidth);

    // The presets, save and more menus, shown asynchronously with the toolbar's look-and-feel; the
    // part stays pressed until the menu's callback has run.
    void showPresetMenu();
    void showSaveMenu();
    void showMoreMenu();

    // The menus as they are shown now, and what each result number does (0 is a dismissal). The
    // presets menu's results are positions in the list it was built from.
    juce::PopupMenu presetMenu (const std::vector<PresetEntry>& list) const;
    juce::PopupMenu saveMenu() const;
    juce::PopupMenu moreMenu() const;
    void presetMenuResult (const std::vector<PresetEntry>& list, int result);
    void saveMenuResult (int result);
    void moreMenuResult (int result);

    // Shows a part's tooltip below the toolbar, in the toolbar's parent.
    void showTip (int part);

    // The tooltip text of a part, made from the session's current state.
    juce::String tipText (int part) const;

    // Opens a dialog card over the toolbar's parent, replacing any card there; without a parent
    // nothing opens.
    void openDialog (Dialog::Spec spec);

    // A card with a title, a message and only an "OK" button.
    void showMessage (const juce::String& title, const juce::String& message);

    // The preset name as it fits the preset box with the given suffix width: cut and ended with
    // an ellipsis when wider than the room.
    static juce::String fitName (const juce::String& name, const juce::Font& font, float suffixWidth);

    // The same for a room and a measure of text widths: the longest start of the name that fits
    // with the ellipsis after it, trailing white space trimmed. Measures about log2 of the
    // name's length texts.
    static juce::String fitName (const juce::String& name, float room, const std::function<float (const juce::String&)>& width);

    // State as last painted and the animation, read by the tests.
    const juce::String& getShownName() const noexcept { return shownName; }
    bool getShownEdited() const noexcept { return shownEdited; }
    bool getShownCanUndo() const noexcept { return shownCanUndo; }
    bool getShownCanRedo() const noexcept { return shownCanRedo; }
    int getShownActive() const noexcept { return shownActive; }
    float getSlotPos() const noexcept { return slotPos; }
    float getHover (int part) const noexcept { return hover[(size_t) part]; }
    float getFlash (int part) const noexcept { return flash[(size_t) part]; }
    int getHoveredPart() const noexcept { return hoveredPart; }
    int getPressedPart() const noexcept { return pressedPart; }
    int timerIntervalMs() const noexcept { return getTimerInterval(); }
    const Tip& getTip() const noexcept { return *tip; }
    int getTipPart() const noexcept { return tipPart; }
    Dialog* getDialog() const noexcept { return dialog.get(); }
    bool isMenuOpen() const noexcept { return menuOpen; }

private:
    static double now() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }
    void hoverAt (juce::Point<float> p);
    void hoverWherePointerIs();
    void hideTip();
    void drawHighlight (juce::Graphics& g, int part) const;
    void showMenu (juce::PopupMenu menu, float x, int minimumWidth, std::function<void (Toolbar&, int)> onResult);
    void openSaveAs();
    void openRename();
    void openDelete();
    void confirmed (const juce::String& failureTitle, const juce::String& error);

    bool menuOpen = false;
    Session& session;
    Hooks hooks;
    std::array<float, numParts> hover {};
    std::array<float, numParts> flash {};
    int hoveredPart = 0;
    int pressedPart = 0;
    float slotPos = 0.0f;
    double hoverSince = 0.0;
    double lastTick = 0.0;
    int tipPart = 0;
    juce::Image logoCache;
    float logoCacheScale = 0.0f;
    juce::String shownName;
    bool shownEdited = false;
    bool shownCanUndo = false;
    bool shownCanRedo = false;
    int shownActive = 0;
    int shownRevision = -1;
    std::unique_ptr<Tip> tip;
    std::unique_ptr<Dialog> dialog; // the card last opened; stays here hidden after it closed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toolbar)
};
} // namespace ka
