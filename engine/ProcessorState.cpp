#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "framework/SafeXml.h"
#include "framework/SessionBlock.h"

#include <cmath>
#include <map>

namespace
{
const juce::Identifier programId { "program" };
const juce::Identifier stateVersionId { "stateVersion" };
const juce::Identifier idId { "id" };
const juce::Identifier valueId { "value" };

constexpr int currentStateVersion = 2;
constexpr std::uint32_t blobMagic = 0x21324356; // "VC2!", the framework's binary XML wrapper

// A state is a few kilobytes; a text beyond this is not one of ours and is not parsed. The writer
// keeps to it too.
constexpr size_t maxStateTextBytes = 1 << 20;

// Content of a restored state that this version does not read (root properties other than
// "program" and "stateVersion", children other than the parameters' own, a parameter child's
// properties besides "id" and "value") is kept and saved again, up to this many properties and
// elements in all; the rest is dropped. JUCE writes a tree into XML looking each property's name
// up among those already written, so that 100,000 of them made every save take a minute.
constexpr int maxUnknownItems = 1000;

juce::ValueTree firstChildWithId (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.getProperty (idId).toString() == id)
            return child;
    return {};
}

// The child that sets a parameter: the framework hands every child's "value" to the parameter its
// "id" names, in order, so the last one counts.
juce::ValueTree lastChildWithId (const juce::ValueTree& root, const juce::String& id)
{
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).getProperty (idId).toString() == id)
            return root.getChild (i);
    return {};
}

// Properties and elements inside a tree, not counting the tree itself.
int itemsIn (const juce::ValueTree& tree)
{
    int items = tree.getNumProperties();
    for (const auto& child : tree)
        items += 1 + itemsIn (child);
    return items;
}

// A copy of a state tree under the parameter tree's own type (a root tag in another letter case
// is saved back in ours), without session blocks, with its unknown content kept up to `budget`
// items in document order. Linear in the size of the state: properties are looked up by name
// only while kept.
juce::ValueTree keptState (const juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& read, int budget)
{
    juce::ValueTree tree (parameters.state.getType());

    for (int i = 0; i < read.getNumProperties(); ++i)
    {
        const auto name = read.getPropertyName (i);
        if (name != programId && name != stateVersionId)
        {
            if (budget == 0)
                continue;
            --budget;
        }
        tree.setProperty (name, read.getProperty (name), nullptr);
    }

    std::map<juce::String, int> applied; // parameter ID -> index of the child that sets it
    for (int i = 0; i < read.getNumChildren(); ++i)
        if (const auto id = read.getChild (i).getProperty (idId).toString(); parameters.getParameter (id) != nullptr)
            applied[id] = i;

    for (int i = 0; i < read.getNumChildren(); ++i)
    {
        const auto child = read.getChild (i);
        if (child.hasType (ka::sessionBlockType))
            continue;

        const auto id = child.getProperty (idId).toString();
        const auto found = applied.find (id);
        if (found != applied.end() && found->second == i)
        {
            const auto extra = itemsIn (child) - 1 - (child.hasProperty (valueId) ? 1 : 0);
            if (extra <= budget)
            {
                budget -= extra;
                tree.appendChild (child.createCopy(), nullptr);
            }
            else
            {
                juce::ValueTree own (child.getType(), { { idId, id } });
                if (child.hasProperty (valueId))
                    own.setProperty (valueId, child.getProperty (valueId), nullptr);
                tree.appendChild (own, nullptr);
            }
        }
        else if (const auto items = 1 + itemsIn (child); items <= budget)
        {
            budget -= items;
            tree.appendChild (child.createCopy(), nullptr);
        }
    }
    return tree;
}

// Older layouts: version 0 still carried the "fold" parameter; up to version 1 "toneon" switched
// the tone filter, which is now always on, so an off filter becomes a fully open one.
void migrate (juce::ValueTree& root, int version)
{
    if (version <= 0)
        for (int i = root.getNumChildren(); --i >= 0;)
            if (root.getChild (i).getProperty (idId).toString() == "fold")
                root.removeChild (i, nullptr);

    if (version <= 1)
    {
        auto toneOn = lastChildWithId (root, ParamIds::toneOn);
        if (! toneOn.isValid() || (float) (double) toneOn.getProperty (valueId, 0.0) < 0.5f)
            if (auto tone = lastChildWithId (root, ParamIds::tone); tone.isValid())
                tone.setProperty (valueId, 16000.0, nullptr);

        if (toneOn.isValid())
            toneOn.setProperty (valueId, 1.0, nullptr);
    }

    root.setProperty (stateVersionId, currentStateVersion, nullptr);
}

// The framework hands a PARAM "value" to its parameter as it stands: "nan" becomes a NaN parameter
// and a "split" below 0 the logarithm of a negative number. A value that is not a finite number
// counts as missing (the parameter's default); a finite one is clamped into the parameter's range.
void sanitiseParameterValues (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& root)
{
    for (auto child : root)
    {
        auto* param = parameters.getParameter (child.getProperty (idId).toString());
        if (param == nullptr || ! child.hasProperty (valueId))
            continue;

        const auto value = (double) child.getProperty (valueId);
        const auto& range = param->getNormalisableRange();

        if (! std::isfinite (value))
            child.setProperty (valueId, (double) param->convertFrom0to1 (param->getDefaultValue()), nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (valueId, juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
    }
}
// A parameter without a PARAM child keeps its current value. The framework would give it a fresh
// child without a "value", which the next save leaves so (it writes only values changed since) and
// the load after that turns into the default; the child is made here, with the current value.
void addMissingParameters (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& root)
{
    for (auto* id : ParamIds::all)
    {
        if (firstChildWithId (root, id).isValid())
            continue;
        auto* param = parameters.getParameter (id);
        juce::ValueTree child ("PARAM");
        child.setProperty (idId, juce::String (id), nullptr);
        child.setProperty (valueId, (double) param->convertFrom0to1 (param->getValue()), nullptr);
        root.appendChild (child, nullptr);
    }
}
} // namespace

void TornelixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // The tree's lock is released again by now; the block takes the session's lock on its own.
    const auto block = session != nullptr ? ka::writeSessionBlock (*session) : juce::ValueTree();

    const auto write = [this, &block, &destData] (juce::ValueTree tree) {
        writeIntroPlayed (tree);
        tree.setProperty (programId, currentProgram.load (std::memory_order_relaxed), nullptr);
        tree.setProperty (stateVersionId, currentStateVersion, nullptr);
        if (block.isValid())
            tree.appendChild (block, nullptr);
        if (auto xml = tree.createXml())
            copyXmlToBinary (*xml, destData);
    };
    write (state);

    // Kept unknown content grows when written (a '>' read from a state is written as "&gt;"); a
    // state the reader would refuse is written again without it, never without the parameters or
    // the session.
    if (destData.getSize() > 9 + maxStateTextBytes)
    {
        state.removeChild (block, nullptr); // a tree has one parent: JUCE asserts on a second
        write (keptState (parameters, state, 0));
    }
}

void TornelixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != blobMagic)
        return;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return;

    const auto textBytes = (size_t) juce::jmin (length, sizeInBytes - 8);
    auto xml = ka::parseUtf8XmlSafely (juce::addBytesToPointer (data, 8), textBytes, maxStateTextBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto read = juce::ValueTree::fromXml (*xml);
    readIntroPlayed (read);

    // The session block never enters the live parameter tree; a second one of a foreign writer
    // would otherwise be saved again beside ours and read instead of it next time.
    const auto block = read.getChildWithName (ka::sessionBlockType);
    auto tree = keptState (parameters, read, maxUnknownItems);

    const auto version = (int) tree.getProperty (stateVersionId, 0);
    migrate (tree, version);
    sanitiseParameterValues (parameters, tree);
    addMissingParameters (parameters, tree);

    const auto program = (int) tree.getProperty (programId, 0);
    currentProgram.store (juce::jlimit (0, getNumPrograms() - 1, program), std::memory_order_relaxed);
    lastStateLoadMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    parameters.replaceState (tree);

    // After the tree (whose lock replaceState has released), so that the session sees the
    // restored program and parameters.
    if (session != nullptr)
        ka::readSessionBlock (*session, block, currentProgram.load (std::memory_order_relaxed));
}
