#include "SafeXml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ka
{
namespace
{
// Walks a document by the grammar in the header. Every construct is checked up to its end, so
// the walk never leaves the text, and it keeps no recursion: the open elements are a list.
class MarkupCheck
{
public:
    // Holds only a pointer into the string, so the string must outlive the check; isSafeXml
    // creates and uses the object within one expression.
    explicit MarkupCheck (const juce::String& text) : p (text.getCharPointer()) {}

    bool document()
    {
        // The sixth character is tested so that "<?xml-stylesheet" is not taken for a declaration;
        // it falls through to startTag, which refuses the '?'.
        if (startsWith ("<?xml") && (isSpace (p[5]) || p[5] == '?'))
        {
            const auto end = p.indexOf (juce::CharPointer_ASCII ("?>"));
            if (end < 0)
                return false;
            p += end + 2;
        }

        if (! misc() || *p != '<' || ! element())
            return false;

        // A second root or stray text after the first one leaves p short of the terminator, which
        // refuses the document.
        return misc() && p.isEmpty();
    }

private:
    // White space and comments, as allowed before and after the root.
    bool misc()
    {
        for (;;)
        {
            while (isSpace (*p))
                ++p;
            if (! startsWith ("<!--"))
                return true;
            if (! comment())
                return false;
        }
    }

    // The root and everything inside it; p is at its '<'.
    bool element()
    {
        if (! startTag())
            return false;

        // Each branch below moves p forward or returns, so the loop ends at the terminator at the
        // latest. An empty root such as "<a/>" opens nothing and skips the loop.
        while (! open.empty())
        {
            const auto c = *p;
            if (c == 0)
                return false; // a document cut short or never closed
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else if (c != '<')
            {
                ++p;
            }
            else if (p[1] == '/')
            {
                if (! endTag())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                // Steps over the nine characters of the opener; the content up to "]]>" is not
                // examined, since '<' and '&' are plain text there.
                p += 9;
                const auto end = p.indexOf (juce::CharPointer_ASCII ("]]>"));
                if (end < 0)
                    return false;
                p += end + 3;
            }
            else if (! startTag()) // "<!" declarations and "<?" instructions fail here too
            {
                return false;
            }
        }
        return true;
    }

    // "<name", attributes, then "/>" or ">" (which opens the element).
    bool startTag()
    {
        ++p;
        juce::String tag;
        if (! name (tag) || ! counted (tag))
            return false;

        std::set<juce::String> attributes;
        for (;;)
        {
            const bool spaced = isSpace (*p);
            while (isSpace (*p))
                ++p;

            if (*p == '>')
            {
                ++p;
                open.push_back (tag);
                return (int) open.size() <= maxXmlDepth;
            }
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                return true;
            }

            juce::String attribute;
            if (! spaced || ! name (attribute) || ! attributes.insert (attribute).second || ! counted (attribute))
                return false; // a name given twice would be read with one value and saved with the other
            while (isSpace (*p))
                ++p;
            if (*p != '=')
                return false;
            ++p;
            while (isSpace (*p))
                ++p;
            if (! quotedValue())
                return false;
        }
    }

    // "</name>", the name of the innermost open element, white space allowed before the '>'.
    bool endTag()
    {
        p += 2;
        juce::String tag;
        // back() needs an open element, which holds because element() calls this only while the
        // list is not empty.
        if (! name (tag) || tag != open.back())
            return false;
        while (isSpace (*p))
            ++p;
        if (*p != '>')
            return false;
        ++p;
        open.pop_back();
        return true;
    }

    bool quotedValue()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == 0 || c == '<')
                return false;
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#digits;" or "&#xhex;" naming a character
    // that a text can hold; p is at the '&'.
    bool reference()
    {
        ++p;
        for (const char* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            // The names are compared with their ';', so "&ampx" matches none of them and is
            // refused at the '#' test.
            if (startsWith (named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        // JUCE reads at most 8 hex or 12 decimal digits.
        const int maxDigits = hex ? 8 : 12;
        // 64 bits hold the largest 12-digit decimal, so the range test below sees the true number.
        // In 32 bits, 4294967361 would wrap to 65 and pass as 'A'.
        juce::int64 value = 0;
        int digits = 0;
        for (;; ++p, ++digits)
        {
            const auto c = *p;
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);
            if (digit < 0)
                break;
            // Tested only once a further digit has turned up, so exactly maxDigits digits still
            // pass; leading zeros count as digits.
            if (digits == maxDigits)
                return false;
            value = value * (hex ? 16 : 10) + digit;
        }
        if (digits == 0 || *p != ';')
            return false;
        ++p;
        return value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
    }

    bool comment()
    {
        // Past the opener first, so that its own dashes can't serve as the end: "<!-->" is not a
        // complete comment.
        p += 4;
        const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
        if (end < 0)
            return false;
        p += end + 3;
        return true;
    }

    // A name in the characters JUCE's parser takes for one.
    bool name (juce::String& out)
    {
        const auto start = p;
        while (isNameCharacter (*p))
            ++p;
        if (p == start)
            return false;
        out = juce::String (start, p);
        return true;
    }

    // False once the document holds more than maxXmlNames different names.
    bool counted (const juce::String& n)
    {
        names.insert (n);
        return (int) names.size() <= maxXmlNames;
    }

    // The terminating zero is not a name character, which is what stops the loop in name() at the
    // end of the text. The cast to char is made only below 0x80, where it keeps the value.
    static bool isNameCharacter (juce::juce_wchar c)
    {
        if (c < 0x80)
            return juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' || c == '.';
        return c >= 0xa0 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    static bool isSpace (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool startsWith (const char* s) const { return p.compareUpTo (juce::CharPointer_ASCII (s), (int) std::strlen (s)) == 0; }

    juce::String::CharPointerType p;
    std::vector<juce::String> open; // the open elements, outermost first
    std::set<juce::String> names;   // every element and attribute name seen
};
} // namespace

bool isStrictUtf8 (const void* data, size_t n)
{
    const auto* s = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < n;)
    {
        const auto c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 value = 0, minimum = 0;
        // `minimum` is the smallest value that needs this length. C3 A9 gives 3, then (3 << 6) |
        // 0x29 = 0xE9, which is accepted; C0 80 gives 0, below 0x80, and is refused as overlong.
        if ((c & 0xe0) == 0xc0)      { extra = 1; value = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; value = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; value = c & 0x07u; minimum = 0x10000; }
        else                         return false;

        // n - i counts the lead byte too, so a sequence needs more than `extra` bytes left.
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (s[i + k] & 0x3fu);
        }
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

bool isSafeXml (const juce::String& text)
{
    return MarkupCheck (text).document();
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, int maxChars)
{
    if (text.isEmpty() || text.length() > maxChars || ! isSafeXml (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUtf8XmlSafely (const void* data, size_t numBytes, size_t maxBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    auto* bytes = static_cast<const unsigned char*> (data);
    auto length = numBytes;
    // The length is tested first because the mark is three bytes long.
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        length -= 3;
    }

    // The text ends at the first zero byte.
    for (size_t i = 0; i < length; ++i)
    {
        if (bytes[i] == 0)
        {
            length = i;
            break;
        }
    }

    // Reached with length 0 when the data held only a byte-order mark or began with a zero byte.
    if (length == 0 || ! isStrictUtf8 (bytes, length))
        return {};

    // UTF-8 text never has more characters than bytes, so the byte limit also serves as the
    // character limit.
    return parseXmlSafely (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) length), (int) maxBytes);
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    content.reset();
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;

    // Read to the end, however long the file has grown since, but never more than maxBytes + 1.
    char chunk[8192];
    while (ok)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // Zero means the end of the file and success, even for an empty file; a negative
            // result is a read error.
            ok = got == 0;
            break;
        }
        content.append (chunk, (size_t) got);
        ok = (juce::int64) content.getSize() <= maxBytes;
    }

    ::close (fd);
    // A failure halfway must not leave the part already read in `content`.
    if (! ok)
        content.reset();
    return ok;
}

// An empty file is read successfully but still gives null, because the byte stage refuses zero
// bytes.
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock data;
    if (! readRegularFile (file, maxBytes, data))
        return {};
    return parseUtf8XmlSafely (data.getData(), data.getSize(), (size_t) maxBytes);
}
} // namespace ka
