#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The project's one adapter between the JUCE 8 calls its code is written against and the JUCE 7
// it builds with. Every workaround for a missing or faulty JUCE 7 call lives here.
namespace txui::compat
{
// JUCE 8 builds fonts from juce::FontOptions, which JUCE 7 lacks.
juce::Font fontWithTypeface (const juce::Typeface::Ptr& typeface, float height);
juce::Font fontNamed (const juce::String& family, float height, int styleFlags);

// juce::Typeface::createSystemTypefaceFor for an embedded font. JUCE 7 hands the bytes to FreeType
// unchecked and crashes on anything FreeType refuses, so the sfnt signature (TrueType, OpenType/CFF
// or a collection) is checked first and, on Linux, FreeType is asked to open the font before JUCE
// is. Gives null for bytes that are not a usable font.
juce::Typeface::Ptr typefaceFromMemory (const void* data, size_t size);

// A display-refresh attachment whose callback receives the frame's time stamp in seconds, as JUCE
// 8's does. JUCE 7's callback gets no time stamp; it is read from the high-resolution clock.
juce::VBlankAttachment attachVBlank (juce::Component* owner, std::function<void (double)> onFrame);

// Adds a section header to a popup menu. JUCE 7 has no look-and-feel call for a header's size and
// derives it from the item size (half as high again, a quarter wider), which can never give a
// header its own height. This header item asks txui::LookAndFeel for its size, draws through the
// look-and-feel's section-header call, and like a built-in header is never highlighted or chosen.
// Menus use it instead of juce::PopupMenu::addSectionHeader.
void addSectionHeader (juce::PopupMenu& menu, const juce::String& title);

// Closes the open popup menus that draw with this look-and-feel, as Escape would: their callbacks
// get no choice. JUCE 7 can only close every menu of the process (other plug-in instances'
// included) through juce::PopupMenu::dismissAllActiveMenus. A menu window is recognised by JUCE's
// name for it, "menu"; it stops using the look-and-feel at once, so that may go right after.
void dismissMenusDrawnWith (const juce::LookAndFeel& lookAndFeel);
} // namespace txui::compat
