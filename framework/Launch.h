#pragma once

#include <juce_core/juce_core.h>

// Opening things outside the plug-in: web links in the default browser and folders in the file
// manager. Every such opening goes through here, so that no outside text ever reaches a shell.
namespace ka
{
/** True for an https address made only of URL characters (RFC 3986's unreserved, reserved and
    percent signs), at most 2048 characters, with no user info and a host that is a plain DNS name
    or IP address, optionally followed by a port number. */
bool isSafeWebLink (const juce::String& url);

/** Opens a link that isSafeWebLink accepts in the default browser; anything else is refused.
    The opener runs in a session of its own with only standard input, output and error open.
    Returns whether an opener was started. */
bool openWebLink (const juce::String& url);

/** Shows an existing folder in the file manager. Returns whether an opener was started. */
bool revealFolder (const juce::File& folder);
} // namespace ka
