// The host state blob through the processor's own entry points: the bytes a host stores, states
// written by older versions, and hostile blobs that must leave everything as it was.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"
#include "framework/SessionBlock.h"
#include "support/MessagePump.h"
#include "support/ProcessorHarness.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
// Adds state helpers to the shared harness. Going through the processor's two state calls keeps
// the tests on the path a host uses, and the inherited constructors allow a named second instance,
// as in Harness fresh ("fresh").
struct Harness : testsupport::ProcessorHarness
{
    using ProcessorHarness::ProcessorHarness;

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }
    void load (const juce::MemoryBlock& blob) { processor.setStateInformation (blob.getData(), (int) blob.getSize()); }
    void loadXml (const juce::String& xml) { load (wrap (xml)); }

    // Takes a new save on each call and parses it with JUCE's own reader, so the result is null if
    // the header or the XML can't be read. Tests that go on to use it check for null first where a
    // failure should stop them.
    std::unique_ptr<juce::XmlElement> savedXml()
    {
        const auto blob = save();
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    // Normalised values in the processor's parameter order, so two snapshots can be compared as
    // whole vectors.
    std::vector<float> allValues()
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back (p->getValue());
        return v;
    }

    // Builds a blob with a correct header: a 4-byte magic, a 4-byte length, the UTF-8 text and one
    // zero byte, both numbers little-endian. The length leaves out the header and the final zero,
    // so 100 bytes of text give a blob of 109 bytes.
    static juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
        // Trims the block to the bytes really written. It has to happen before the return, because
        // the stream's destructor runs only after the return value has been formed.
        out.flush();
        return blob;
    }
};

// A state in the layout of a given version: PARAM children in plain values.
juce::String stateXml (const juce::String& rootAttributes, const juce::String& params, const juce::String& tag = "TornelixState")
{
    // A space goes before the attributes only when there are some, so an empty string gives a bare
    // root tag. Nothing is escaped, which lets tests pass in broken attributes or child elements
    // as they are.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + (rootAttributes.isEmpty() ? "" : " " + rootAttributes) + ">" + params + "</" + tag + ">";
}

// The value is pasted in as text, so rows can hold things like "nan", "1e30" or "abc" that a float
// argument could not carry.
juce::String paramXml (const char* id, const juce::String& value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"/>";
}

TEST (State, BlobLayout)
{
    Harness h;
    const auto blob = h.save();
    const auto* bytes = static_cast<const char*> (blob.getData());

    // Fatal, because the lines below read the 8 header bytes and the last byte; a blob of 9 bytes
    // or fewer would hold no text.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // Stored little-endian, 0x21324356 becomes the bytes 56 43 32 21, which are the characters V,
    // C, 2 and !.
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The 9 bytes left out are the 8 of the header and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TornelixState "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    // A fresh instance whose editor never opened: "program" and "stateVersion" only.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // An exact count, so an attribute added to a fresh save fails here and has to be a deliberate
    // change of the format.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "program");
    EXPECT_EQ (xml->getAttributeValue (0), "0");
    EXPECT_EQ (xml->getAttributeName (1), "stateVersion");
    EXPECT_EQ (xml->getAttributeValue (1), "2");

    // One PARAM per parameter with its plain value, then the session block last.
    ASSERT_EQ (xml->getNumChildElements(), ParamIds::count + 1);
    juce::StringArray ids;
    for (int i = 0; i < ParamIds::count; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
        EXPECT_NEAR (child->getDoubleAttribute ("value"), h.plain (child->getStringAttribute ("id").toRawUTF8()), 1e-9);
    }
    // Checks that the ids are all there but not their order; only the session block has a fixed
    // place, after the parameters.
    for (const auto* id : ParamIds::all)
        EXPECT_TRUE (ids.contains (id)) << id;
    EXPECT_EQ (xml->getChildElement (ParamIds::count)->getTagName(), "KelvaneSession");
}

TEST (State, IntroPlayedComesFirstAndTravels)
{
    Harness h;
    h.processor.markIntroPlayed();
    auto xml = h.savedXml();
    ASSERT_NE (xml, nullptr);
    // The flag is a third attribute that appears once the intro has been marked as played; a fresh
    // save has two.
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "introPlayed");
    EXPECT_EQ (xml->getAttributeName (1), "program");
    EXPECT_EQ (xml->getAttributeName (2), "stateVersion");

    Harness other;
    other.load (h.save());
    EXPECT_TRUE (other.processor.hasIntroPlayed());
}

TEST (State, SaveLoadSaveKeepsValuesAndAttributes)
{
    Harness h;
    // Each value differs from that parameter's default, so one that is lost on the way can't pass
    // by chance.
    const std::pair<const char*, float> values[] = {
        { ParamIds::amount, 63.3f }, { ParamIds::drive, 17.9f }, { ParamIds::squash, 12.1f },
        { ParamIds::split, 71.0f },  { ParamIds::mode, 1.0f },   { ParamIds::sub, -20.4f },
        { ParamIds::toneOn, 1.0f },  { ParamIds::tone, 2350.0f }, { ParamIds::mix, 33.3f },
        { ParamIds::output, -7.7f }, { ParamIds::safety, 1.0f }, { ParamIds::phase, 1.0f },
        { ParamIds::bypass, 1.0f },
    };
    for (const auto& [id, v] : values)
        h.set (id, v);
    // Choosing a program can overwrite parameter values, so they are set once more afterwards. The
    // saved state then holds program 1 together with values that are not that program's, and the
    // load has to bring back both.
    h.processor.setCurrentProgram (1);
    for (const auto& [id, v] : values)
        h.set (id, v);
    const auto first = h.savedXml();

    Harness other;
    other.load (h.save());
    for (const auto& [id, v] : values)
        EXPECT_NEAR (other.plain (id), h.plain (id), 1e-6f) << id;
    EXPECT_EQ (other.processor.getCurrentProgram(), 1);

    // The same document again, the session block aside (its slot A baseline is the program's).
    const auto second = other.savedXml();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Deletes the session child from the element it is given, then prints the rest on one line.
    // The comparison therefore covers attribute order, child order and the exact number texts, not
    // just the values.
    auto withoutBlock = [] (juce::XmlElement& xml)
    {
        xml.removeChildElement (xml.getChildByName ("KelvaneSession"), true);
        return xml.toString (juce::XmlElement::TextFormat().singleLine());
    };
    EXPECT_EQ (withoutBlock (*second), withoutBlock (*first));
}

// Each row: a stored state and what the parameters read after it was restored.
struct OldStateRow
{
    const char* name;
    juce::String xml;
    // An empty list checks no values, only the fold child and the version of the next save.
    std::vector<std::pair<const char*, float>> expected; // plain values
    // Whether a PARAM with the id "fold" is still present in the next save.
    bool foldKept;
};

TEST (State, OlderVersionsAreMigrated)
{
    const auto fold = paramXml ("fold", "3");
    const OldStateRow rows[] = {
        { "version 0 with a fold child", stateXml ("stateVersion=\"0\"", paramXml (ParamIds::amount, "20") + fold + paramXml (ParamIds::tone, "5000") + paramXml (ParamIds::toneOn, "1")), { { ParamIds::amount, 20.0f }, { ParamIds::tone, 5000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "no version at all counts as 0", stateXml ("", fold + paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "negative version counts as 0", stateXml ("stateVersion=\"-4\"", fold), {}, false },
        { "version 1 keeps a fold child", stateXml ("stateVersion=\"1\"", fold + paramXml (ParamIds::toneOn, "1")), {}, true },
        { "version 1, tone filter off", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "version 1, tone filter on", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::toneOn, "1") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 5000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "version 1, no tone filter switch", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 0.0f } }, false },
        { "version 1, switch without a value", stateXml ("stateVersion=\"1\"", "<PARAM id=\"toneon\"/>" + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "version 2 is read as it is", stateXml ("stateVersion=\"2\"", fold + paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 5000.0f }, { ParamIds::toneOn, 0.0f } }, true },
        { "version 3 is read like version 2", stateXml ("stateVersion=\"3\"", paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 5000.0f }, { ParamIds::toneOn, 0.0f } }, false },
        { "non-numeric version counts as 0", stateXml ("stateVersion=\"two\"", fold + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f } }, false },
        // The framework sets a parameter from each child naming it in turn, so the last one counts.
        { "version 1, two tone children", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000") + paramXml (ParamIds::tone, "9000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "version 1, two switches, the last one off", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::toneOn, "1") + paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 16000.0f }, { ParamIds::toneOn, 1.0f } }, false },
        { "version 1, two switches, the last one on", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::toneOn, "0") + paramXml (ParamIds::toneOn, "1") + paramXml (ParamIds::tone, "5000")), { { ParamIds::tone, 5000.0f }, { ParamIds::toneOn, 1.0f } }, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        h.loadXml (row.xml);
        for (const auto& [id, v] : row.expected)
            EXPECT_NEAR (h.plain (id), v, 1e-3f) << id;

        const auto saved = h.savedXml();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("stateVersion"), "2");
        bool hasFold = false;
        for (auto* child : saved->getChildIterator())
            hasFold = hasFold || child->getStringAttribute ("id") == "fold";
        EXPECT_EQ (hasFold, row.foldKept);
    }
}

// A parameter that a restored state does not name keeps its current value, and the next save
// carries that value, so that loading that save into a fresh instance gives it back.
TEST (State, ParametersMissingFromAStateKeepTheirValueThroughTheNextSave)
{
    struct Row
    {
        const char* name;
        juce::String xml;
    };
    const Row rows[] = {
        { "version 1 without the tone filter switch", stateXml ("stateVersion=\"1\"", paramXml (ParamIds::tone, "5000")) },
        { "version 2 naming only the amount", stateXml ("stateVersion=\"2\"", paramXml (ParamIds::amount, "20")) },
        { "version 2 without any parameter", stateXml ("stateVersion=\"2\"", {}) },
    };
    // These ids appear in none of the three states, and none of the values is a default, so both a
    // reset to defaults and a value taken from the state would show. Version 1 migration must not
    // touch toneon here either, since the state has no entry for it.
    const std::pair<const char*, float> current[] = {
        { ParamIds::drive, 17.9f }, { ParamIds::mode, 1.0f }, { ParamIds::toneOn, 1.0f }, { ParamIds::mix, 33.3f },
        { ParamIds::safety, 1.0f }, { ParamIds::phase, 1.0f }, { ParamIds::split, 71.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        for (const auto& [id, v] : current)
            h.set (id, v);
        h.loadXml (row.xml);
        for (const auto& [id, v] : current)
            EXPECT_NEAR (h.plain (id), v, 1e-3f) << "after the load: " << id;

        const auto saved = h.savedXml();
        ASSERT_NE (saved, nullptr);
        // The restored tree may lack these children, so the save has to supply each one with its
        // value; an id on its own would not carry the value to the next instance.
        for (auto* id : ParamIds::all)
        {
            const auto* child = saved->getChildByAttribute ("id", id);
            ASSERT_NE (child, nullptr) << id;
            EXPECT_TRUE (child->hasAttribute ("value")) << id;
        }

        // A second instance is needed: h already holds the right values in its parameters and
        // would hide a value missing from the blob.
        Harness fresh ("fresh");
        fresh.load (h.save());
        for (auto* id : ParamIds::all)
            EXPECT_NEAR (fresh.plain (id), h.plain (id), 1e-3f) << "after the next load: " << id;
    }
}

TEST (State, ProgramAttribute)
{
    // With two programs the valid indices are 0 and 1, so 5 is limited to 1 and -2 to 0. A
    // missing, empty or non-numeric attribute counts as 0.
    const std::pair<const char*, int> rows[] = {
        { "program=\"1\"", 1 }, { "program=\"5\"", 1 }, { "program=\"-2\"", 0 }, { "", 0 },
        { "program=\"one\"", 0 }, { "program=\"\"", 0 },
    };
    for (const auto& [attribute, expected] : rows)
    {
        SCOPED_TRACE (attribute);
        Harness h;
        // Starts on program 1, so the rows that expect 0 prove that the load sets the program
        // instead of leaving the old one.
        h.processor.setCurrentProgram (1);
        h.loadXml (stateXml (juce::String ("stateVersion=\"2\" ") + attribute, paramXml (ParamIds::amount, "33")));
        EXPECT_EQ (h.processor.getCurrentProgram(), expected);
        EXPECT_NEAR (h.plain (ParamIds::amount), 33.0f, 1e-4f); // the tree's values, not the program's
        // The limited index is what gets written, so a stored 5 does not come back in later saves.
        EXPECT_EQ (h.savedXml()->getStringAttribute ("program"), juce::String (expected));
    }
}

TEST (State, RootTagInAnyCaseAndUnknownContentKept)
{
    Harness h;
    // The lower-case root is accepted on loading, but the next save uses the usual spelling. The
    // unknown attribute and the Extra child have to travel through the load and the save.
    h.loadXml (stateXml ("stateVersion=\"2\" program=\"1\" vendorFlag=\"x\"", paramXml (ParamIds::amount, "44") + "<Extra keep=\"1\"/>", "tornelixstate"));
    EXPECT_NEAR (h.plain (ParamIds::amount), 44.0f, 1e-4f);
    EXPECT_EQ (h.processor.getCurrentProgram(), 1);

    const auto saved = h.savedXml();
    EXPECT_EQ (saved->getTagName(), "TornelixState");
    EXPECT_EQ (saved->getStringAttribute ("vendorFlag"), "x");
    EXPECT_NE (saved->getChildByName ("Extra"), nullptr);
    // Kept unknown children go before the session block, which stays last.
    EXPECT_EQ (saved->getChildElement (saved->getNumChildElements() - 1)->getTagName(), "KelvaneSession");
}

TEST (State, OutOfRangeAndNonNumericParameterValuesStayInRange)
{
    struct Row { const char* name; const char* id; const char* value; float expected; };
    // Two rules apply. Non-finite values give the default, so "inf" on drive gives 0, not the
    // upper limit of 24. Finite values go to the nearer limit. "abc" falls under the second rule:
    // it reads as 0, and split's lower limit turns that into 50, not its default of 100.
    const Row rows[] = {
        { "nan gives the default", ParamIds::split, "nan", 100.0f },
        { "nan on a choice gives its default", ParamIds::mode, "nan", 0.0f },
        { "infinity gives the default", ParamIds::drive, "inf", 0.0f },
        { "negative infinity gives the default", ParamIds::tone, "-inf", 16000.0f },
        { "split below zero", ParamIds::split, "-5", 50.0f },
        { "split of zero", ParamIds::split, "0", 50.0f },
        { "split far above its range", ParamIds::split, "1e30", 200.0f },
        { "tone below its range", ParamIds::tone, "-100", 1500.0f },
        { "mix above its range", ParamIds::mix, "250", 100.0f },
        { "text that is no number", ParamIds::split, "abc", 50.0f },
        { "a huge exponent", ParamIds::output, "1e400", 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        // Moves the parameter away from its default first where the range allows it. Split starts
        // at 76 Hz, which none of its rows expects, so a load that was ignored would fail.
        h.set (row.id, h.param (row.id).convertFrom0to1 (0.3f));
        h.loadXml (stateXml ("stateVersion=\"2\"", paramXml (row.id, row.value)));
        EXPECT_TRUE (std::isfinite (h.param (row.id).getValue()));
        // The raw value is a separate atomic from the parameter's normalised one, so both have to
        // be free of NaN and infinity.
        EXPECT_TRUE (std::isfinite (h.processor.parameters.getRawParameterValue (row.id)->load()));
        EXPECT_NEAR (h.plain (row.id), row.expected, 1e-3f);

        // What is saved next is a number again.
        const auto saved = h.savedXml();
        for (auto* child : saved->getChildIterator())
        {
            if (child->getStringAttribute ("id") == row.id)
            {
                EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value")));
            }
        }
    }
}

// Content this version does not read is kept and saved again, but only so much of it: properties
// and elements beyond the bound are dropped, so that neither the load nor any later save stalls.
TEST (State, UnknownContentIsKeptUpToABound)
{
    constexpr int bound = 1000; // unknown properties and elements kept in all
    const auto attributes = [] (int count, int from = 0) {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += " u" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        return juce::String (text);
    };
    const auto elements = [] (const juce::String& element, int count) { return juce::String::repeatedString (element, count); };
    const auto amount = paramXml (ParamIds::amount, "77");

    struct Row
    {
        const char* name;
        juce::String xml;
        int rootAttributes;                   // unknown ones kept, the first ones in order
        std::map<juce::String, int> children; // unknown children kept, by tag
        int amountAttributes;                 // of the amount's child
    };
    const Row rows[] = {
        { "a few of each are all kept", stateXml ("stateVersion=\"2\"" + attributes (3), amount + elements ("<Z a=\"1\"/>", 2)), 3, { { "Z", 2 } }, 2 },
        { "3,000 root attributes, \"program\" last", stateXml ("stateVersion=\"2\"" + attributes (3000) + " program=\"1\"", amount), bound, {}, 2 },
        { "130,000 children", stateXml ("stateVersion=\"2\" program=\"1\"", amount + elements ("<Z/>", 130000)), 0, { { "Z", bound } }, 2 },
        { "600 attributes leave room for 400 children", stateXml ("program=\"1\" stateVersion=\"2\"" + attributes (600), elements ("<Z/>", 1000) + amount), 600, { { "Z", 400 } }, 2 },
        { "a parameter's child with 3,000 more attributes keeps its id and value",
          stateXml ("program=\"1\" stateVersion=\"2\"", "<PARAM id=\"amount\" value=\"77\"" + attributes (3000) + "/>"),
          0,
          {},
          2 },
        { "a parameter's child with a few more keeps them", stateXml ("program=\"1\" stateVersion=\"2\"", "<PARAM id=\"amount\" value=\"77\"" + attributes (5) + "/>"), 0, {}, 7 },
        { "a child too big for the bound goes, a small one after it stays",
          stateXml ("program=\"1\" stateVersion=\"2\"", amount + "<Big>" + elements ("<x/>", bound) + "</Big><Small a=\"1\"/>"),
          0,
          { { "Small", 1 } },
          2 },
        { "an earlier child naming a parameter is unknown content", stateXml ("program=\"1\" stateVersion=\"2\"", paramXml (ParamIds::amount, "10") + amount), 0, { { "PARAM", 1 } }, 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        std::unique_ptr<juce::XmlElement> saved;
        {
            testsupport::Watchdog watchdog (row.name);
            h.loadXml (row.xml);
            saved = h.savedXml();
            Harness ("again").load (h.save());
        }
        EXPECT_NEAR (h.plain (ParamIds::amount), 77.0f, 1e-3f);
        ASSERT_NE (saved, nullptr);

        int rootAttributes = 0;
        for (int i = 0; i < saved->getNumAttributes(); ++i)
        {
            const auto name = saved->getAttributeName (i);
            if (name == "program" || name == "stateVersion")
                continue;
            EXPECT_EQ (name, "u" + juce::String (rootAttributes)) << "kept in order, the first ones";
            ++rootAttributes;
        }
        EXPECT_EQ (rootAttributes, row.rootAttributes);
        EXPECT_EQ (saved->getStringAttribute ("stateVersion"), "2");
        if (row.xml.contains ("program=\"1\""))
        {
            EXPECT_EQ (saved->getStringAttribute ("program"), "1");
        }

        // A parameter's own child is the last one naming it (the one that sets it); every other
        // child but the session block is unknown content.
        std::map<juce::String, const juce::XmlElement*> own;
        for (auto* child : saved->getChildIterator())
            if (h.processor.parameters.getParameter (child->getStringAttribute ("id")) != nullptr)
                own[child->getStringAttribute ("id")] = child;
        std::map<juce::String, int> children;
        for (auto* child : saved->getChildIterator())
            if (! child->hasTagName ("KelvaneSession") && own[child->getStringAttribute ("id")] != child)
                ++children[child->getTagName()];
        EXPECT_EQ (children, row.children);

        ASSERT_NE (own[ParamIds::amount], nullptr);
        EXPECT_EQ (own[ParamIds::amount]->getNumAttributes(), row.amountAttributes);
    }
}

// Kept unknown content grows when written: a '>' read from a state is written as "&gt;". A state
// that would come out larger than the reader takes is written without that content, with its
// parameters and session.
TEST (State, AStateThatWouldGrowPastWhatTheReaderTakesIsSavedWithoutItsUnknownContent)
{
    struct Row
    {
        const char* name;
        int characters;
        bool kept;
    };
    const Row rows[] = { { "1 KB of '>' is kept", 1000, true }, { "300 KB of '>' would make 1.2 MB", 300000, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness original ("original");
        original.set (ParamIds::amount, 77.0f);
        original.session.selectSlot (1);
        const auto xml = original.savedXml();
        ASSERT_NE (xml, nullptr);
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine())
                              .replace ("<KelvaneSession", "<Z a=\"" + juce::String::repeatedString (">", row.characters) + "\"/><KelvaneSession");

        Harness h;
        h.loadXml (text);
        ASSERT_NEAR (h.plain (ParamIds::amount), 77.0f, 1e-3f);
        const auto saved = h.save();
        EXPECT_LE (saved.getSize(), (size_t) (9 + (1 << 20)));

        Harness reopened ("reopened");
        reopened.load (saved);
        EXPECT_NEAR (reopened.plain (ParamIds::amount), 77.0f, 1e-3f);
        EXPECT_EQ (reopened.session.active, 1);
        EXPECT_TRUE (reopened.session.slots[0].filled);
        const auto again = reopened.savedXml();
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getChildByName ("Z") != nullptr, row.kept);
    }
}

// Hostile blobs: each must leave parameters, program, session and the next save untouched.
TEST (State, HostileBlobsChangeNothing)
{
    const auto valid = stateXml ("stateVersion=\"2\" program=\"1\"", paramXml (ParamIds::amount, "77"));
    const auto withHeader = [] (juce::uint32 magic, juce::int32 length, const juce::String& text, int bytesOfText)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.toRawUTF8(), (size_t) bytesOfText);
        out.flush();
        return blob;
    };
    const auto validBytes = (int) valid.getNumBytesAsUTF8();

    juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE TornelixState [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
    for (char c = 'b'; c <= 'z'; ++c)
    {
        const auto prev = juce::String::charToString ((juce::juce_wchar) (c - 1));
        laughs << "<!ENTITY " << juce::String::charToString (c) << " \"";
        for (int i = 0; i < 16; ++i)
            laughs << "&" << prev << ";";
        laughs << "\">";
    }
    laughs << "]><TornelixState program=\"1\"><PARAM id=\"amount\" value=\"&z;\"/></TornelixState>";

    std::string deepText = "<?xml version=\"1.0\"?><TornelixState program=\"1\">";
    for (int i = 0; i < 100000; ++i)
        deepText += "<a>";
    for (int i = 0; i < 100000; ++i)
        deepText += "</a>";
    deepText += "</TornelixState>";
    const auto deep = juce::String (deepText);

    const auto big = stateXml ("program=\"1\"", paramXml (ParamIds::amount, "77") + juce::String::repeatedString ("<!-- padding -->", 70000));

    juce::MemoryBlock invalidUtf8 = Harness::wrap (valid);
    static_cast<char*> (invalidUtf8.getData())[8 + 50] = (char) 0xC3; // a lead byte before a plain character
    static_cast<char*> (invalidUtf8.getData())[8 + 51] = 'x';

    juce::MemoryBlock cutInsideSequence;
    {
        const auto text = valid.dropLastCharacters (20) + juce::String::charToString ((juce::juce_wchar) 0x1F600);
        cutInsideSequence = withHeader (0x21324356, 100000, text, (int) text.getNumBytesAsUTF8() - 2);
    }

    // 300,000 open elements, hidden from a check that counted quotes in closing tags.
    std::string hiddenText = "<?xml version=\"1.0\"?><TornelixState program=\"1\"><b></b '>";
    for (int i = 0; i < 300000; ++i)
        hiddenText += "<a>";
    hiddenText += "'></TornelixState>";
    const auto hidden = juce::String (hiddenText);

    // "1" followed by U+D800 in three bytes, in place of "XYZ".
    const auto surrogateText = stateXml ("stateVersion=\"2\" program=\"1XYZ\"", paramXml (ParamIds::amount, "77"));
    juce::MemoryBlock surrogate = Harness::wrap (surrogateText);
    {
        auto* bytes = static_cast<unsigned char*> (surrogate.getData()) + 8 + surrogateText.indexOf ("XYZ");
        bytes[0] = 0xed;
        bytes[1] = 0xa0;
        bytes[2] = 0x80;
    }

    // 130,000 attributes of three letters each in descending order (907 KB, under the size cap):
    // every new name costs JUCE's process-wide name list a move of all the names after it.
    std::string manyText = "<?xml version=\"1.0\"?><TornelixState program=\"1\"";
    {
        const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (int i = 130000; --i >= 0;)
            manyText += std::string (" ") + letters[i / (52 * 52)] + letters[(i / 52) % 52] + letters[i % 52] + "=\"\"";
        manyText += "><PARAM id=\"amount\" value=\"77\"/></TornelixState>";
    }

    juce::MemoryBlock zeroText = withHeader (0x21324356, 10, "", 0);
    zeroText.append (juce::MemoryBlock (10, true).getData(), 10);

    struct Row { const char* name; juce::MemoryBlock blob; };
    const Row rows[] = {
        { "empty", {} },
        { "eight bytes", withHeader (0x21324356, 5, "", 0) },
        { "wrong magic", withHeader (0x21324357, validBytes, valid, validBytes) },
        { "zero length", withHeader (0x21324356, 0, valid, validBytes) },
        { "negative length", withHeader (0x21324356, -1, valid, validBytes) },
        { "truncated", withHeader (0x21324356, validBytes, valid, validBytes / 2) },
        { "truncated inside a character", cutInsideSequence },
        { "text starts with a zero byte", zeroText },
        { "not XML", Harness::wrap ("program=1 amount=77") },
        { "another root", Harness::wrap (stateXml ("program=\"1\"", paramXml (ParamIds::amount, "77"), "OtherState")) },
        { "root tag with a prefix", Harness::wrap (stateXml ("program=\"1\"", paramXml (ParamIds::amount, "77"), "TornelixStateX")) },
        { "entity bomb", Harness::wrap (laughs) },
        { "DOCTYPE with an outside file", Harness::wrap ("<?xml version=\"1.0\"?><!DOCTYPE TornelixState SYSTEM \"/dev/zero\"><TornelixState program=\"1\"/>") },
        { "deep nesting", Harness::wrap (deep) },
        { "an entity that names itself", Harness::wrap ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"x&a;\">]><TornelixState program=\"&a;\"/>") },
        { "over the size cap", Harness::wrap (big) },
        { "invalid UTF-8", invalidUtf8 },
        { "processing instruction before text", Harness::wrap ("<TornelixState><?p?>x</TornelixState>") },
        { "quote in a closing tag hiding deep nesting", Harness::wrap (hidden) },
        { "root never closed", Harness::wrap ("<?xml version=\"1.0\"?><TornelixState program=\"1\">" + paramXml (ParamIds::amount, "77")) },
        { "root cut inside its tag", Harness::wrap ("<?xml version=\"1.0\"?><TornelixState program=\"1\"") },
        { "reference cut at the end", Harness::wrap ("<?xml version=\"1.0\"?><TornelixState program=\"1\">" + paramXml (ParamIds::amount, "77") + "&#x") },
        { "reference swallowing a quote", Harness::wrap (stateXml ("program=\"1&#x41\" stateVersion=\"2\"", paramXml (ParamIds::amount, "77"))) },
        { "duplicated value attribute", Harness::wrap (stateXml ("stateVersion=\"2\" program=\"1\"", "<PARAM id=\"amount\" value=\"80\" value=\"100\"/>")) },
        { "surrogate in an attribute", surrogate },
        { "130,000 root attributes", Harness::wrap (juce::String (manyText)) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h;
        h.set (ParamIds::amount, 12.0f);
        h.session.selectSlot (1);
        const auto values = h.allValues();
        const auto before = h.save();
        const auto revision = h.session.revision.load();

        {
            testsupport::Watchdog watchdog (row.name);
            h.processor.setStateInformation (row.blob.getData(), (int) row.blob.getSize());
        }

        EXPECT_EQ (h.allValues(), values);
        EXPECT_EQ (h.processor.getCurrentProgram(), 0);
        EXPECT_EQ (h.session.revision.load(), revision);
        EXPECT_EQ (h.session.active, 1);
        EXPECT_EQ (h.save(), before);

        // A state load would arm the repeat guard; a refused one does not.
        h.processor.setCurrentProgram (0);
        EXPECT_NEAR (h.plain (ParamIds::amount), 0.0f, 1e-6f);
    }
}

TEST (State, NullDataAndNegativeSizeAreIgnored)
{
    Harness h;
    const auto before = h.save();
    h.processor.setStateInformation (nullptr, 100);
    // Starts with the right magic, so the negative size is what must cause the refusal. Converted
    // to an unsigned size, -5 would become a huge length.
    const char bytes[16] = { 'V', 'C', '2', '!' };
    h.processor.setStateInformation (bytes, -5);
    EXPECT_EQ (h.save(), before);
}
} // namespace
