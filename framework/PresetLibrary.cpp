// The preset operations of ka::Session: the presets folder, the list, loading and stepping, the
// edited test, name cleaning and reference fixing.

#include "Launch.h"
#include "PresetFile.h"

#include <cmath>
#include <filesystem>

namespace ka
{
namespace
{
constexpr float editedThreshold = 0.0005f; // normalised difference that counts as an edit

// Whether a reference stands for this user preset file. Files compare as the file system
// compares names (case-sensitive on Linux, where "bass" and "Bass" are two presets).
bool refersTo (const PresetRef& ref, const juce::File& file)
{
    return ref.isUser() && juce::File (ref.file) == file;
}
} // namespace

juce::File Session::presetFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (config.company)
        .getChildFile (config.product)
        .getChildFile ("Presets");
}

std::vector<PresetEntry> Session::presetList() const
{
    std::vector<PresetEntry> list;
    for (size_t i = 0; i < config.factoryPresets.size(); ++i)
        list.push_back ({ { (int) i, {}, config.factoryPresets[i].name }, false });

    // Adding, removing or renaming a file changes the folder's modification time.
    const auto folder = presetFolder();
    std::error_code error;
    const auto changed = std::filesystem::last_write_time (folder.getFullPathName().toStdString(), error);
    const auto exists = ! error;
    const auto changedTicks = exists ? (std::int64_t) changed.time_since_epoch().count() : 0;

    const juce::ScopedLock sl (listLock);
    if (! userList.valid || userList.folder != folder.getFullPathName() || userList.folderExisted != exists
        || userList.folderChanged != changedTicks)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension,
                                            juce::File::FollowSymlinks::yes);
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
        });

        userList = { folder.getFullPathName(), exists, changedTicks, true, {} };
        for (const auto& f : files)
            if (isPresetFileName (f.getFileName()))
                userList.entries.push_back ({ { -1, f.getFullPathName(), f.getFileNameWithoutExtension() }, true });
    }

    list.insert (list.end(), userList.entries.begin(), userList.entries.end());
    return list;
}

void Session::forgetPresetList() const
{
    const juce::ScopedLock sl (listLock);
    userList.valid = false;
}

Session::Values Session::presetValuesFor (const PresetRef& ref, bool& ok) const
{
    if (ref.factory >= 0)
        return factoryValues (ref.factory, ok);

    ok = false;
    auto values = defaultValues();
    if (ref.file.isNotEmpty())
        ok = readPresetFile (*this, juce::File (ref.file), values);
    return values;
}

void Session::loadPreset (const PresetRef& ref)
{
    if (gestureOpen())
        return;

    bool ok = false;
    const auto values = presetValuesFor (ref, ok);
    if (ok)
        loadValues (ref, values);
}

void Session::loadValues (const PresetRef& ref, const Values& values)
{
    if (! applyPreset (ref, values))
        return;

    // Without the session's lock: the processor tells the host about its new program.
    if (ref.factory >= 0 && config.onFactoryPreset)
        config.onFactoryPreset (ref.factory);
}

juce::String Session::step (int delta)
{
    if (gestureOpen())
        return {};

    const auto list = presetList();
    const auto n = (int) list.size();
    if (n == 0)
        return {};

    // Listed paths are full paths already; the current one is made so once, and compared as the
    // file system compares names.
    const auto current = presetState().ref;
    const auto currentPath = current.isUser() ? juce::File (current.file).getFullPathName() : juce::String();
    const auto caseSensitive = juce::File::areFileNamesCaseSensitive();
    int position = -1;
    for (int i = 0; i < n; ++i)
    {
        const auto& entry = list[(size_t) i].ref;
        if (current.factory >= 0 ? entry.factory == current.factory
                                 : currentPath.isNotEmpty() && entry.isUser()
                                       && (caseSensitive ? entry.file == currentPath : entry.file.equalsIgnoreCase (currentPath)))
            position = i;
    }

    const auto wrap = [n] (int i) { return (i % n + n) % n; };
    auto target = position < 0 ? (delta > 0 ? 0 : n - 1) : wrap (position + delta % n);

    // A preset that can't be read is passed over in the direction of the step, up to the current
    // preset again; the files are read without holding the session's lock.
    juce::StringArray unreadable;
    for (int tried = 0; tried < n; ++tried, target = wrap (target + (delta < 0 ? -1 : 1)))
    {
        if (tried > 0 && target == position)
            break;

        const auto& ref = list[(size_t) target].ref;
        bool ok = false;
        const auto values = presetValuesFor (ref, ok);
        if (ok)
        {
            loadValues (ref, values);
            break;
        }
        if (reportedUnreadable.insert (ref.file).second)
            unreadable.add (ref.name);
    }

    if (unreadable.isEmpty())
        return {};
    if (unreadable.size() == 1)
        return "The preset \"" + unreadable[0] + "\" can't be read and was skipped.";
    return juce::String (unreadable.size()) + " presets can't be read and were skipped, among them \"" + unreadable[0] + "\".";
}

bool Session::isEdited() const
{
    // The toolbar asks on every tick; a host thread may be restoring the slots at that moment.
    const juce::ScopedLock sl (lock);
    const auto& state = slots[(size_t) active].state;
    if (! state.hasBaseline)
        return false;

    for (const auto& [id, value] : state.baseline)
        if (auto* p = param (id))
            if (std::abs (p->getValue() - value) > editedThreshold)
                return true;
    return false;
}

juce::String Session::cleanName (const juce::String& name)
{
    juce::String kept;
    for (auto c : name)
        if (c >= 0x20 && juce::String ("\\/:*?\"<>|").indexOfChar (c) < 0)
            kept += juce::String::charToString (c);

    kept = kept.trim();
    while (kept.endsWithChar ('.'))
        kept = kept.dropLastCharacters (1).trimEnd();

    kept = kept.substring (0, maxNameChars);

    // Within the file system's limit on a name's bytes, cut at a whole character.
    while (kept.getNumBytesAsUTF8() > (size_t) maxPresetNameBytes)
        kept = kept.dropLastCharacters (1);

    return kept.trim();
}

bool Session::userPresetExists (const juce::String& name) const
{
    const auto n = cleanName (name);
    return n.isNotEmpty() && presetFolder().getChildFile (n + presetExtension).existsAsFile();
}

void Session::fixRefs (const juce::File& oldFile, const PresetRef& replacement)
{
    const juce::ScopedLock sl (lock);

    const auto fix = [&] (PresetRef& ref)
    {
        if (refersTo (ref, oldFile))
            ref = replacement;
    };
    const auto fixHistory = [&] (std::vector<Step>& steps)
    {
        for (auto& s : steps)
        {
            if (s.kind == Step::presetKind)
            {
                fix (s.before.ref);
                fix (s.after.ref);
            }
        }
    };

    for (auto& slot : slots)
    {
        fix (slot.state.ref);
        fixHistory (slot.undo);
        fixHistory (slot.redo);
    }
}

void Session::showPresetFolder() const
{
    const auto folder = presetFolder();
    folder.createDirectory();
    revealFolder (folder);
}
} // namespace ka
