#include "SafeXml.h"

#include <cstring>
#include <filesystem>

namespace ka
{
namespace
{
// True when the markup is plain elements, attributes, text, comments, CDATA and processing
// instructions, every construct is closed and elements nest at most maxXmlDepth deep.
bool isPlainMarkup (const juce::String& text)
{
    auto p = text.getCharPointer();
    int depth = 0;

    const auto skipPast = [&p] (const char* terminator)
    {
        const auto found = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (found < 0)
            return false;
        p += found + (int) std::strlen (terminator);
        return true;
    };

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
        {
            p += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
        {
            p += 9;
            if (! skipPast ("]]>"))
                return false;
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
        {
            p += 2;
            if (! skipPast ("?>"))
                return false;
        }
        else if (p[1] == '!')
        {
            return false; // DOCTYPE, ENTITY, ELEMENT, ATTLIST or any other declaration
        }
        else
        {
            const bool closing = p[1] == '/';
            ++p;

            juce::juce_wchar quote = 0, previous = 0;
            for (;; ++p)
            {
                const auto c = *p;
                if (c == 0)
                    return false;
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
                previous = c;
            }
            ++p;

            if (closing)
                --depth;
            else if (previous != '/' && ++depth > maxXmlDepth)
                return false;
        }
    }
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, int maxChars)
{
    if (text.isEmpty() || text.length() > maxChars)
        return {};

    // Entity declarations may hide behind a DOCTYPE in any letter case; refuse the words outright.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return {};

    if (! isPlainMarkup (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUtf8XmlSafely (const void* data, size_t numBytes, size_t maxBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    // A copy with terminating zeros: JUCE's UTF-8 decoding of a sequence cut at the end of a
    // buffer would read past it.
    juce::MemoryBlock copy (numBytes + 4, true);
    copy.copyFrom (data, 0, numBytes);
    auto* bytes = static_cast<const char*> (copy.getData());
    auto length = (int) numBytes;

    if (juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        length -= 3;
    }

    if (length <= 0 || ! juce::CharPointer_UTF8::isValidString (bytes, length))
        return {};

    return parseXmlSafely (juce::String (juce::CharPointer_UTF8 (bytes)), (int) maxBytes);
}

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::int64 maxBytes)
{
    // Only a regular file (a symbolic link is followed): opening a named pipe would block and a
    // device could stream without end.
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    if (error || status.type() != std::filesystem::file_type::regular)
        return {};

    const auto size = file.getSize();
    if (size <= 0 || size > maxBytes)
        return {};

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    return parseUtf8XmlSafely (data.getData(), data.getSize(), (size_t) maxBytes);
}
} // namespace ka
