/*
 * Writes the preset parameters of a session to an XML file as plain values and reads such a file
 * back as normalised ones. Writing takes a value from the caller's map where it has one and from
 * the live parameter otherwise, and then drops the cached preset list. Reading starts from a map
 * that already holds the defaults, so the keys of that map decide which parameters a file may set,
 * and whatever the file leaves out keeps its default.
 */
#include "PresetFile.h"
#include "FileMoves.h"
#include "SafeXml.h"

#include <cmath>

namespace ka
{
const juce::Identifier presetTag { "KelvaneAudioPreset" };
const juce::String presetExtension { ".kapreset" };

namespace
{
const juce::Identifier paramTag { "Param" };
const juce::Identifier pluginAttr { "plugin" }, companyAttr { "company" }, formatAttr { "format" },
    versionAttr { "version" }, nameAttr { "name" }, idAttr { "id" }, valueAttr { "value" };
} // namespace

bool normalisedFromPlain (const juce::RangedAudioParameter& param, double plain, float& normalised)
{
    if (! std::isfinite (plain))
        return false;

    const auto& range = param.getNormalisableRange();
    // The clamp is done in double, before the narrowing to float, so a huge plain value such as
    // 1e300 becomes the end of the range instead of an infinity.
    const auto v = param.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, plain));
    if (! std::isfinite (v))
        return false;

    normalised = juce::jlimit (0.0f, 1.0f, v);
    return true;
}

double plainValueOf (const juce::RangedAudioParameter& param, float normalised)
{
    const auto plain = param.convertFrom0to1 (normalised);
    return std::isfinite (plain) ? (double) plain : (double) param.convertFrom0to1 (param.getDefaultValue());
}

bool isPresetFileName (const juce::String& fileName)
{
    const auto hasExtension = juce::File::areFileNamesCaseSensitive() ? fileName.endsWith (presetExtension)
                                                                       : fileName.endsWithIgnoreCase (presetExtension);
    // A file named just ".kapreset" has the extension but no name before it, so the length test
    // refuses it.
    return hasExtension && fileName.length() > presetExtension.length();
}

juce::Result Session::writePreset (const juce::File& file, const Values& values) const
{
    const auto cantWrite = juce::Result::fail ("The preset can't be written. Check that the presets folder isn't read-only.");

    // Only ever a preset file directly in the presets folder, whatever the caller made of a name.
    if (file.getParentDirectory() != presetFolder() || ! isPresetFileName (file.getFileName()))
        return cantWrite;

    juce::XmlElement root (presetTag);
    root.setAttribute (pluginAttr, config.product);
    root.setAttribute (companyAttr, config.company);
    root.setAttribute (formatAttr, "1");
    root.setAttribute (versionAttr, config.version);
    root.setAttribute (nameAttr, file.getFileNameWithoutExtension());

    for (const auto& id : config.presetParams)
    {
        if (auto* p = param (id))
        {
            auto* child = root.createNewChildElement (paramTag);
            child->setAttribute (idAttr, id);
            const auto given = values.find (id);
            // An ID missing from the map is written with the live value, so the file holds an
            // entry for each preset parameter that exists.
            child->setAttribute (valueAttr, plainValueOf (*p, given != values.end() ? given->second : p->getValue()));
        }
    }

    if (file.getParentDirectory().createDirectory().failed())
        return juce::Result::fail ("The presets folder can't be created.");

    if (const auto written = writeXmlFile (root, file, cantWrite); written.failed())
        return written;

    // Rewriting a file in place need not change the folder's modification time, which presetList
    // compares, so the cache is dropped explicitly.
    forgetPresetList();
    return juce::Result::ok();
}

bool readPresetFile (const Session& session, const juce::File& file, Session::Values& values)
{
    const auto xml = parseXmlFileSafely (file, maxPresetFileBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (presetTag.toString()))
        return false;

    // A file without a plugin attribute is accepted; only one that names another product is
    // refused.
    const auto plugin = xml->getStringAttribute (pluginAttr);
    if (plugin.isNotEmpty() && plugin != session.config.product)
        return false;

    auto result = values;
    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (paramTag.toString()))
            continue;

        // Only preset parameters, which are the keys of the defaults; "phase" and the like are
        // ignored.
        const auto id = child->getStringAttribute (idAttr);
        // Looking the ID up without inserting keeps foreign IDs out of the result. When an ID
        // occurs twice, the later usable value wins.
        const auto known = result.find (id);
        auto* p = session.param (id);
        if (known == result.end() || p == nullptr)
            continue;

        float normalised = 0.0f;
        if (normalisedFromPlain (*p, child->getDoubleAttribute (valueAttr, 0.0), normalised))
            known->second = normalised;
    }

    values = std::move (result);
    return true;
}
} // namespace ka
