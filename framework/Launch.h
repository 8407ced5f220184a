#pragma once

#include <juce_core/juce_core.h>

// Opening things outside the plug-in: web links in the default browser and folders in the file
// manager. Every such opening goes through here, so that no outside text ever reaches a shell.
namespace ka
{
/** True for an https address made only of URL characters (RFC 3986's unreserved, reserved and
    percent signs), with a host, at most 2048 characters and no white space or control character. */
bool isSafeWebLink (const juce::String& url);

/** Opens a link that isSafeWebLink accepts in the default browser; anything else is refused.
    Returns whether an opener was started. */
bool openWebLink (const juce::String& url);

/** Shows an existing folder in the file manager. Returns whether an opener was started. */
bool revealFolder (const juce::File& folder);
} // namespace ka
