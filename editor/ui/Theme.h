#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Process-wide look settings shared by every editor of every plug-in instance in the process:
// the colours, the theme version that tells views when to rebuild cached pictures, and the UI font.
// All of it is read and written on the message thread only.
namespace txui
{
// Background fill of the editor, and colour of the wave-folded product logo. Both hold their theme
// values from load time on; applying the theme writes the same values again.
extern juce::Colour bg;
extern juce::Colour ink;

// How often the theme has been applied in this process: 0 at load, 1 once the first editor exists.
// A view remembers the value it last built its pictures for (-1 when new) and rebuilds on a change.
extern int themeVersion;

// Colours of every popup menu.
namespace menuLook
{
inline const juce::Colour face { 0xfff9f9f9 };   // menu background
inline const juce::Colour border { 0xffe5e5e5 }; // menu outline
inline const juce::Colour hover { 0xfff0f0f0 };  // highlighted item
inline const juce::Colour text { 0xff000000 };   // item text
inline const juce::Colour header { 0xff9f9f9f }; // section headers and disabled items
inline const juce::Colour line { 0xffd7d7d7 };   // separators
} // namespace menuLook

// Sets bg and ink to the theme and counts the application, once per process: later calls change nothing.
void applyTheme();

// The UI font (the embedded Inter Display SemiBold) at the given height in logical pixels. Falls
// back to the system's "Inter" in bold when the embedded typeface cannot be made.
juce::Font uiFont (float height);

// The font uiFont builds from a typeface: the typeface at that height, or the fallback when it is null.
juce::Font uiFontFrom (const juce::Typeface::Ptr& typeface, float height);
} // namespace txui
