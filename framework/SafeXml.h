#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ka
{
// Outside XML (host state, preset files, the settings file) is parsed only after a check of its
// text against a strict grammar, because JUCE's parser has faults that outside text can reach:
// it expands DOCTYPE entities without bound and reads the files a DTD names; it loops for ever on
// a processing instruction followed by text inside an element; it takes a closing tag up to the
// first '>' whatever it holds; it recurses once per nesting level (100,000 levels overflow the
// stack); it steps past the end of its text on a reference cut short ("&#x" at the end); and it
// adds every element and attribute name to a process-wide sorted list, each new name moving the
// ones after it, so 130,000 different names took seconds to parse.
//
// Accepted: UTF-8 text (no byte-order mark here, no zero byte, no overlong form or surrogate), an
// optional XML declaration at the very start, one root element with comments and white space
// around it; elements nested at most maxXmlDepth deep, each closed by its own name; attributes
// with quoted values, each name once per element; at most maxXmlNames different element and
// attribute names in the document; text, comments, CDATA sections and references
// (the five named ones and numeric references to characters). Refused: anything else, among
// it DOCTYPE and any other "<!" declaration, processing instructions, unclosed or cut-off markup.
constexpr int maxXmlDepth = 32;
constexpr int maxXmlNames = 4096;

// UTF-8 without an overlong form, a surrogate, a value past U+10FFFF or a sequence cut short.
bool isStrictUtf8 (const void* data, size_t numBytes);

// True when `text` keeps to the grammar above.
bool isSafeXml (const juce::String& text);

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, int maxChars);

// UTF-8 bytes (an optional byte-order mark, text up to the first zero byte) of at most maxBytes.
std::unique_ptr<juce::XmlElement> parseUtf8XmlSafely (const void* data, size_t numBytes, size_t maxBytes);

// The content of a regular file (a symbolic link is followed) of at most maxBytes bytes. False
// for anything else (missing, a folder, a device or pipe, too large, unreadable), without
// blocking: the file is opened without waiting for a writer and its type checked on the opened
// file, so a pipe put in its place after a check cannot stall the caller.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content);

// A regular file of at most maxBytes bytes, parsed as above; null for anything else.
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::int64 maxBytes);
} // namespace ka
