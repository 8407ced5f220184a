#include "JuceCompat.h"
#include "LookAndFeel.h"

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace txui::compat
{
juce::Font fontWithTypeface (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (typeface).withHeight (height);
}

juce::Font fontNamed (const juce::String& family, float height, int styleFlags)
{
    return juce::Font (family, height, styleFlags);
}

namespace
{
bool hasFontSignature (const void* data, size_t size)
{
    // An sfnt font starts with a 12-byte offset table whose first four bytes name its flavour.
    if (data == nullptr || size < 12)
        return false;

    const auto tag = juce::ByteOrder::bigEndianInt (data);
    return tag == 0x00010000        // TrueType outlines
        || tag == 0x74727565        // "true", TrueType (Apple)
        || tag == 0x4f54544f        // "OTTO", OpenType with CFF outlines
        || tag == 0x74746366;       // "ttcf", font collection
}

#if JUCE_LINUX || JUCE_BSD
// JUCE 7 on Linux also dereferences the face when FreeType refuses the data, so bytes with a font's
// signature but a damaged body crash it as well. FreeType is asked first, on a library of our own.
bool freeTypeOpens (const void* data, size_t size)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    if (opened)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return opened;
}
#endif
} // namespace

juce::Typeface::Ptr typefaceFromMemory (const void* data, size_t size)
{
    if (! hasFontSignature (data, size))
        return nullptr;

   #if JUCE_LINUX || JUCE_BSD
    if (! freeTypeOpens (data, size))
        return nullptr;
   #endif

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

    // A damaged font with a valid signature gives a typeface without a face behind it: no name.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;
    return typeface;
}

juce::VBlankAttachment attachVBlank (juce::Component* owner, std::function<void (double)> onFrame)
{
    return juce::VBlankAttachment (owner, [frame = std::move (onFrame)]
                                   { frame (juce::Time::getMillisecondCounterHiRes() * 0.001); });
}

namespace
{
class SectionHeaderItem final : public juce::PopupMenu::CustomComponent
{
public:
    explicit SectionHeaderItem (const juce::String& title)
        : juce::PopupMenu::CustomComponent (false)
    {
        setName (title);
    }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        const juce::PopupMenu::Options options;
        if (auto* look = dynamic_cast<txui::LookAndFeel*> (&getLookAndFeel()))
        {
            look->getIdealPopupMenuSectionHeaderSizeWithOptions (getName(), 0, idealWidth, idealHeight, options);
            return;
        }

        // Another look-and-feel: JUCE 7's own header sizing.
        getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (getName(), false, -1, idealWidth, idealHeight, options);
        idealHeight += idealHeight / 2;
        idealWidth += idealWidth / 4;
    }

    void paint (juce::Graphics& g) override
    {
        getLookAndFeel().drawPopupMenuSectionHeaderWithOptions (g, getLocalBounds(), getName(), {});
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionHeaderItem)
};

// Never returned: the item is disabled, so the menu can neither highlight nor choose it. JUCE
// wants a non-zero ID for anything that is not a separator, a built-in header or a sub-menu.
constexpr int sectionHeaderItemId = -0x48454144;
} // namespace

void addSectionHeader (juce::PopupMenu& menu, const juce::String& title)
{
    juce::PopupMenu::Item item (title);
    item.itemID = sectionHeaderItemId;
    item.isEnabled = false;
    item.customComponent = new SectionHeaderItem (title);
    menu.addItem (std::move (item));
}
void dismissMenusDrawnWith (const juce::LookAndFeel& lookAndFeel)
{
    // Sub-menus are windows of their own; all are collected before any lets go of the look.
    juce::Array<juce::Component::SafePointer<juce::Component>> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu" && &window->getLookAndFeel() == &lookAndFeel)
            menus.add (window);

    for (auto& menu : menus)
        menu->setLookAndFeel (nullptr);

    // Escape on any of a menu's windows closes the whole menu, its callback receiving 0.
    for (auto& menu : menus)
        if (menu != nullptr && menu->isVisible())
            menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}
} // namespace txui::compat
