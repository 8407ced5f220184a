#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ka
{
// Outside XML (host state, preset files) is parsed only after a scan of its text. JUCE's parser
// expands DOCTYPE entities (a few hundred bytes of nested entities grow without bound), reads the
// files a DTD names, recurses without end on an entity that names itself, and recurses once per
// nesting level of elements (100,000 levels overflow the stack). So a document is refused, before
// parsing, when it is larger than its cap, is not valid UTF-8, declares a DOCTYPE or an entity
// (any "<!" other than a comment or a CDATA section), nests elements deeper than maxXmlDepth, or
// is cut short inside markup.
constexpr int maxXmlDepth = 32;

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, int maxChars);

// UTF-8 bytes (an optional byte-order mark, text up to the first zero byte) of at most maxBytes.
std::unique_ptr<juce::XmlElement> parseUtf8XmlSafely (const void* data, size_t numBytes, size_t maxBytes);

// A regular file of at most maxBytes bytes, parsed as above. Anything else (missing, a folder, a
// device or pipe, too large, unreadable) gives null without blocking.
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::int64 maxBytes);
} // namespace ka
