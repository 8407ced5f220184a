// The XML check that every outside document (host state, preset file, settings file) passes
// before JUCE's parser sees it: what the plug-in itself writes is accepted, and each input that
// hangs, crashes or over-reads the parser is refused.

#include "framework/SafeXml.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
struct GateRow
{
    const char* name;
    juce::String text;
    bool accepted;
};

juce::String nested (const juce::String& open, const juce::String& close, int depth)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

// An element with `count` attributes of different names, made in descending order (the order that
// costs JUCE's name list the most), or one element of its own name per attribute.
juce::String manyNames (int count, bool asElements)
{
    std::string text = asElements ? "<r>" : "<r";
    for (int i = count; --i >= 0;)
        text += (asElements ? "<n" : " n") + std::to_string (i) + (asElements ? "/>" : "=\"\"");
    return text + (asElements ? "</r>" : "/>");
}

TEST (SafeXml, Gate)
{
    const juce::String decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const GateRow rows[] = {
        // What the plug-in writes, and ordinary XML around it.
        { "a state as the plug-in writes it", decl + " <TornelixState program=\"0\" stateVersion=\"2\"><PARAM id=\"amount\" value=\"42.5\"/></TornelixState>", true },
        { "a preset as JUCE writes a file", decl + "\r\n\r\n<KelvaneAudioPreset plugin=\"Tornelix\" company=\"Kelvane Audio\"\r\n                    name=\"x\">\r\n  <Param id=\"mix\" value=\"1.0\"/>\r\n</KelvaneAudioPreset>\r\n", true },
        { "no declaration", "<a/>", true },
        { "comments around and inside", "<!-- c --><a><!-- in --></a><!-- after -->", true },
        { "text, CDATA and the five named references", "<a>x &amp; &lt; &gt; &quot; &apos; <![CDATA[<b>]]></a>", true },
        { "numeric references, as JUCE writes them", "<a v=\"&#233;&#128512;&#1;&#x41;&#X1F600;\">&#10;</a>", true },
        { "single-quoted attribute holding a double quote", "<a v='say \"hi\"'/>", true },
        { "closing tag with white space before '>'", "<a><b></b ></a>", true },
        { "nesting at the limit", nested ("<a>", "</a>", ka::maxXmlDepth), true },

        // Processing instructions: one followed by text sends JUCE's parser into an endless loop.
        { "processing instruction before text", "<TornelixState><?p?>x</TornelixState>", false },
        { "processing instruction after the root", "<a/><?p?>", false },
        { "declaration not at the very start", " " + decl + "<a/>", false },
        { "a second declaration", decl + decl + "<a/>", false },

        // Closing tags hold a name and white space only; a quote in one hid the nesting after it.
        { "quote in a closing tag", "<a><b></b '>" + nested ("<c>", "</c>", 40) + "'></a>", false },
        { "attribute in a closing tag", "<a></a x=\"1\">", false },
        { "closing tag of another element", "<a><b></c></a>", false },
        { "closing tag without an open element", "<a/></a>", false },
        { "nesting past the limit", nested ("<a>", "</a>", ka::maxXmlDepth + 1), false },

        // Unclosed documents and cut-off references make the parser read past the end.
        { "root never closed", "<a><b/>", false },
        { "cut inside the root's tag", "<a v=\"1\"", false },
        { "cut inside a value", "<a v=\"1", false },
        { "reference cut at the end", "<a>&#x", false },
        { "reference cut in a value", "<a v=\"&#x", false },
        { "reference without its semicolon", "<a v=\"&#x41\"/>", false },
        { "reference without digits", "<a>&#;</a>", false },
        { "reference to character zero", "<a>&#0;</a>", false },
        { "reference to a surrogate", "<a>&#xD800;</a>", false },
        { "reference past the last character", "<a>&#x110000;</a>", false },
        { "too many digits", "<a>&#x000000041;</a>", false },
        { "unknown named reference", "<a>&nbsp;</a>", false },
        { "bare ampersand", "<a>fish & chips</a>", false },
        { "comment never closed", "<a><!-- </a>", false },
        { "CDATA never closed", "<a><![CDATA[ </a>", false },

        // A name given twice: one value would be read and the other saved.
        { "duplicated attribute", "<PARAM id=\"amount\" value=\"80\" value=\"100\"/>", false },
        { "duplicated attribute, other quotes", "<a x='1' x=\"1\"/>", false },

        // Names: "r" and the ones made here. Each new one costs the parser a move of those after it.
        { "names at the limit", manyNames (ka::maxXmlNames - 1, false), true },
        { "element names at the limit", manyNames (ka::maxXmlNames - 1, true), true },
        { "names past the limit", manyNames (ka::maxXmlNames, false), false },
        { "130,000 attribute names", manyNames (130000, false), false },
        { "130,000 element names", manyNames (130000, true), false },
        { "one name many times is one name", "<r>" + juce::String::repeatedString ("<n v=\"1\"/>", 60000) + "</r>", true },

        // Declarations, and what JUCE's parser forgives.
        { "DOCTYPE", "<!DOCTYPE a><a/>", false },
        { "ENTITY inside", "<a><!ENTITY x \"y\"></a>", false },
        { "text before the root", "x<a/>", false },
        { "second root", "<a/><b/>", false },
        { "text after the root", "<a/>x", false },
        { "space after '<'", "< a/>", false },
        { "attributes without space between", "<a x=\"1\"y=\"2\"/>", false },
        { "unquoted value", "<a x=1/>", false },
        { "'<' in a value", "<a x=\"<\"/>", false },
        { "empty", "", false },
    };

    for (const auto& row : rows)
    {
        testsupport::Watchdog watchdog (row.name);
        EXPECT_EQ (ka::isSafeXml (row.text), row.accepted) << row.name;

        // Whatever the check lets through, JUCE's parser reads as a document.
        if (row.accepted)
        {
            EXPECT_NE (ka::parseXmlSafely (row.text, 1 << 20), nullptr) << row.name;
        }
    }
}

TEST (SafeXml, Utf8)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const auto doc = [] (const char* inside) { return "<a v=\"" + std::string (inside) + "\"/>"; };
    const Row rows[] = {
        { "plain", doc ("x"), true },
        { "two, three and four bytes", doc ("\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80"), true },
        { "a byte-order mark first", "\xef\xbb\xbf" + doc ("x"), true },
        { "a lead byte before a plain character", doc ("\xc3x"), false },
        { "a lone continuation byte", doc ("\x80"), false },
        { "an overlong slash", doc ("\xc0\xaf"), false },
        { "a surrogate", doc ("\xed\xa0\x80"), false },
        { "past U+10FFFF", doc ("\xf4\x90\x80\x80"), false },
        { "0xff", doc ("\xff"), false },
        { "cut inside a character at the end", "<a/>\xf0\x9f", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (ka::parseUtf8XmlSafely (row.bytes.data(), row.bytes.size(), 1000) != nullptr, row.accepted) << row.name;
}

TEST (SafeXml, Utf8CutAtTheVeryEndOfTheBuffer)
{
    // Each buffer is allocated to its exact size, with nothing after its last byte, so that a
    // read past the end shows under AddressSanitizer; the same bytes are then checked as the
    // front of a longer buffer that goes on with the rest of the character, so that a check that
    // looked past the end would find a whole character there.
    struct Row
    {
        const char* name;
        std::string bytes; // the buffer checked
        std::string rest;  // what completes its last character
        bool accepted;
    };
    const Row rows[] = {
        { "a two-byte character without its last byte", "ab\xc3", "\xa9", false },
        { "a three-byte character without its last byte", "ab\xe2\x82", "\xac", false },
        { "a four-byte character without its last byte", "ab\xf0\x9f\x98", "\x80", false },
        { "a four-byte character without its last two", "\xf0\x9f", "\x98\x80", false },
        { "a lead byte alone", "\xe2", "\x82\xac", false },
        { "a whole four-byte character last", "ab\xf0\x9f\x98\x80", "", true },
        { "a whole two-byte character alone", "\xc3\xa9", "", true },
    };
    for (const auto& row : rows)
    {
        const auto n = row.bytes.size();
        const auto exact = std::make_unique<char[]> (n);
        std::copy (row.bytes.begin(), row.bytes.end(), exact.get());
        EXPECT_EQ (ka::isStrictUtf8 (exact.get(), n), row.accepted) << row.name;

        const auto longer = row.bytes + row.rest;
        EXPECT_EQ (ka::isStrictUtf8 (longer.data(), n), row.accepted) << row.name << ", followed by the rest";
        EXPECT_TRUE (ka::isStrictUtf8 (longer.data(), longer.size())) << row.name << ", completed";
    }
}
} // namespace
