#pragma once

#include <juce_core/juce_core.h>

namespace ka
{
// The per-user folder where a product keeps its settings: Application Support/<product> on macOS;
// on Linux the XDG configuration folder's <product> folder ($XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config); the user's application data folder elsewhere. Not created here.
juce::File settingsFolder (const juce::String& product);
} // namespace ka
