/*
 * Turns the session's two slots into a ValueTree and rebuilds them from one. Writing copies each
 * slot's preset reference, baseline and, for a filled inactive slot, its stored values; undo
 * histories are left out. Reading resets both slots first, then checks each Slot child field by
 * field before handing it to restoreSlot, so slots the block does not mention stay fresh. Values
 * are plain in the tree and normalised in the session, with valuesToTree and treeToValues
 * converting between them. Both directions hold the session's lock throughout, and neither writes
 * a parameter here.
 */
#include "SessionBlock.h"
#include "PresetFile.h"

namespace ka
{
const juce::Identifier sessionBlockType { "KelvaneSession" };

namespace
{
// These names and the property names below are the saved format: after a rename, blocks saved
// earlier would lose the renamed part on reading, such as every slot if "Slot" changed.
const juce::Identifier slotType { "Slot" }, presetType { "Preset" }, baselineType { "Baseline" },
    valuesType { "Values" }, paramType { "Param" };
const juce::Identifier formatProp { "format" }, activeProp { "active" }, indexProp { "index" },
    filledProp { "filled" }, nameProp { "name" }, factoryProp { "factory" }, fileProp { "file" },
    idProp { "id" }, valueProp { "value" };
} // namespace

// An ID without a parameter is dropped, since its plain value can't be worked out without the
// parameter's range.
juce::ValueTree Session::valuesToTree (const juce::String& tag, const Values& values) const
{
    juce::ValueTree tree (tag);
    for (const auto& [id, normalised] : values)
        if (auto* p = param (id))
            tree.appendChild (juce::ValueTree (paramType, { { idProp, id }, { valueProp, plainValueOf (*p, normalised) } }), nullptr);
    return tree;
}

// Entries with an unknown ID or a value that normalisedFromPlain rejects are left out, so the
// result may be empty. If an ID occurs twice, the later usable entry wins.
Session::Values Session::treeToValues (const juce::ValueTree& tree) const
{
    Values result;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty (idProp).toString();
        float normalised = 0.0f;
        if (auto* p = param (id))
            if (normalisedFromPlain (*p, (double) child.getProperty (valueProp), normalised))
                result[id] = normalised;
    }
    return result;
}

// Stores a user preset by file name alone, without its folder; readSessionBlock looks the name up
// in the presets folder current at that time.
juce::ValueTree Session::refToTree (const PresetRef& ref) const
{
    juce::ValueTree tree (presetType, { { nameProp, ref.name }, { factoryProp, ref.factory } });
    if (ref.isUser())
        tree.setProperty (fileProp, juce::File (ref.file).getFileName(), nullptr);
    return tree;
}

juce::ValueTree writeSessionBlock (Session& session)
{
    const juce::ScopedLock sl (session.lock);

    juce::ValueTree block (sessionBlockType, { { formatProp, 1 }, { activeProp, session.active } });
    for (int i = 0; i < 2; ++i)
    {
        const auto& slot = session.slots[(size_t) i];
        const bool isActive = i == session.active;

        // The active slot is in use by definition, so it is written as filled even if its flag is
        // not set.
        juce::ValueTree tree (slotType, { { indexProp, i }, { filledProp, slot.filled || isActive } });
        tree.appendChild (session.refToTree (slot.state.ref), nullptr);
        if (slot.state.hasBaseline)
            tree.appendChild (session.valuesToTree (baselineType.toString(), slot.state.baseline), nullptr);
        // The active slot's current values live in the parameters and its `values` may be stale,
        // so only the other slot's are written. With B active and A filled, A gets a Values child
        // and B none.
        if (! isActive && slot.filled)
            tree.appendChild (session.valuesToTree (valuesType.toString(), slot.values), nullptr);
        block.appendChild (tree, nullptr);
    }
    return block;
}

// Returns a bare file name directly inside the presets folder, or an empty text when the input
// yields none. The file need not exist.
juce::String presetFileNameFromBlock (const Session& session, const juce::String& text)
{
    // A name our own save could have made is taken as it stands, so that "Bass #1" stays itself;
    // anything else is reduced to its legal form, which has no folder separators.
    const auto stem = text.endsWith (presetExtension) ? text.dropLastCharacters (presetExtension.length()) : text;
    const auto name = Session::cleanName (stem) == stem ? text : juce::File::createLegalFileName (text);

    if (! isPresetFileName (name) || name == "." || name == "..")
        return {};

    const auto folder = session.presetFolder();
    const auto file = folder.getChildFile (name);
    // getChildFile resolves relative parts and takes absolute paths as they are, so the parent is
    // compared to confirm that the file sits directly in the folder.
    if (file.getParentDirectory() != folder || file.isDirectory())
        return {};
    return file.getFileName();
}

void readSessionBlock (Session& session, const juce::ValueTree& block, int program)
{
    const juce::ScopedLock sl (session.lock);
    const auto numFactory = (int) session.config.factoryPresets.size();

    // Without a block, slot A starts on the given factory program, with that preset's own values
    // as baseline rather than the live ones. An out-of-range program, such as -1, leaves both
    // slots without a preset.
    if (! block.isValid())
    {
        session.resetSlots (0);
        if (program >= 0 && program < numFactory)
        {
            const PresetRef ref { program, {}, session.config.factoryPresets[(size_t) program].name };
            bool ok = false;
            session.setPresetState (ref, session.presetValuesFor (ref, ok));
        }
        ++session.revision;
        return;
    }

    // Any positive number selects B and anything else A: 7 gives 1, -3 gives 0. This must precede
    // the loop, which compares each index with session.active.
    session.resetSlots ((int) block.getProperty (activeProp, 0) > 0 ? 1 : 0);

    for (const auto& child : block)
    {
        if (! child.hasType (slotType))
            continue;

        const auto index = (int) child.getProperty (indexProp, -1);
        if (index != 0 && index != 1)
            continue;

        auto filled = (bool) child.getProperty (filledProp, false);

        PresetRef ref;
        if (const auto preset = child.getChildWithName (presetType); preset.isValid())
        {
            // A name is as long as a user can type one: the toolbar measures it on every paint.
            ref.name = preset.getProperty (nameProp).toString().substring (0, Session::maxNameChars);
            ref.factory = (int) preset.getProperty (factoryProp, -1);
            // With 12 factory presets, index 12 becomes -1, and the reference is then tried as a
            // user file. If that fails too, only the saved name remains.
            if (ref.factory < 0 || ref.factory >= numFactory)
                ref.factory = -1;

            // A factory reference shows the preset's current name; a user reference always
            // points into the current presets folder and is named by its file, as the preset list
            // names it, so that what the toolbar shows is what save and delete act on.
            if (ref.factory >= 0)
            {
                ref.name = session.config.factoryPresets[(size_t) ref.factory].name;
            }
            else if (const auto fileName = presetFileNameFromBlock (session, preset.getProperty (fileProp).toString());
                     fileName.isNotEmpty())
            {
                const auto file = session.presetFolder().getChildFile (fileName);
                ref.file = file.getFullPathName();
                ref.name = file.getFileNameWithoutExtension();
            }
        }

        Session::Values baseline, values;
        if (const auto tree = child.getChildWithName (baselineType); tree.isValid())
            baseline = session.treeToValues (tree);
        if (const auto tree = child.getChildWithName (valuesType); tree.isValid())
            values = session.treeToValues (tree);

        // An inactive slot can't count as filled with no usable values to switch to. The active
        // slot is exempt because it is saved without any.
        if (index != session.active && filled && values.empty())
            filled = false;

        session.restoreSlot (index, filled, ref, baseline, values);
    }

    // resetSlots and restoreSlot leave the revision alone, so one restore counts as one visible
    // change.
    ++session.revision;
}
} // namespace ka
