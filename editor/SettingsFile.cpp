/*
 * Loads the settings into an in-memory map once, at construction, and answers lookups from that
 * map alone. A change goes into the map first and the whole document is then rebuilt from it, so
 * loaded entries survive a change to another key. Edits made to the file after construction are
 * not seen here.
 */
#include "SettingsFile.h"

#include "framework/FileMoves.h"
#include "framework/SafeXml.h"

namespace
{
const juce::Identifier rootTag { "PROPERTIES" }, valueTag { "VALUE" }, nameAttr { "name" }, valAttr { "val" };
} // namespace

SettingsFile::SettingsFile (juce::File f) : file (std::move (f))
{
    const auto xml = ka::parseXmlFileSafely (file, maxBytes);
    if (xml == nullptr || xml->getTagName() != rootTag.toString())
        return;

    // As JUCE's properties file reads it: a later VALUE of the same name replaces an earlier one,
    // and a value kept as an element stands as that element's text.
    for (auto* e : xml->getChildIterator())
    {
        if (e->getTagName() != valueTag.toString())
            continue;
        const auto name = e->getStringAttribute (nameAttr);
        if (name.isEmpty())
            continue;
        if (auto* inner = e->getFirstChildElement())
            values.set (name, inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.set (name, e->getStringAttribute (valAttr));
    }
}

juce::String SettingsFile::getValue (const juce::String& key, const juce::String& fallback) const
{
    // Asking for the key first keeps a stored empty text apart from a missing key, and only the
    // latter gives the fallback.
    return values.containsKey (key) ? values[key] : fallback;
}

juce::Result SettingsFile::setValue (const juce::String& key, const juce::String& value)
{
    // A missing key reads as empty text, so without containsKey a new key set to "" would count as
    // unchanged and not be written.
    if (values.containsKey (key) && values[key] == value)
        return juce::Result::ok();

    values.set (key, value);

    const auto fail = juce::Result::fail ("The settings file " + file.getFullPathName() + " can't be written.");

    if (file.getParentDirectory().createDirectory().failed())
        return fail;

    juce::XmlElement root (rootTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = root.createNewChildElement (valueTag);
        e->setAttribute (nameAttr, values.getAllKeys()[i]);
        // A value loaded from a child element goes back as attribute text, which the constructor
        // reads as the same string.
        e->setAttribute (valAttr, values.getAllValues()[i]);
    }
    return ka::writeXmlFile (root, file, fail);
}
