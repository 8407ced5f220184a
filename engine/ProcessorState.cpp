#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "framework/SafeXml.h"
#include "framework/SessionBlock.h"

#include <cmath>

namespace
{
const juce::Identifier programId { "program" };
const juce::Identifier stateVersionId { "stateVersion" };
const juce::Identifier idId { "id" };
const juce::Identifier valueId { "value" };

constexpr int currentStateVersion = 2;
constexpr std::uint32_t blobMagic = 0x21324356; // "VC2!", the framework's binary XML wrapper

// A state is a few kilobytes; a text beyond this is not one of ours and is not parsed.
constexpr size_t maxStateTextBytes = 1 << 20;

juce::ValueTree firstChildWithId (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.getProperty (idId).toString() == id)
            return child;
    return {};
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
        auto toneOn = firstChildWithId (root, ParamIds::toneOn);
        if (! toneOn.isValid() || (float) (double) toneOn.getProperty (valueId, 0.0) < 0.5f)
            if (auto tone = firstChildWithId (root, ParamIds::tone); tone.isValid())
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
    writeIntroPlayed (state);
    state.setProperty (programId, currentProgram.load (std::memory_order_relaxed), nullptr);
    state.setProperty (stateVersionId, currentStateVersion, nullptr);

    // The tree's lock is released again by now; the block takes the session's lock on its own.
    if (session != nullptr)
        state.appendChild (ka::writeSessionBlock (*session), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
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

    // A root tag in another letter case is accepted and saved back under the tree's own type.
    const auto read = juce::ValueTree::fromXml (*xml);
    juce::ValueTree tree (parameters.state.getType());
    tree.copyPropertiesAndChildrenFrom (read, nullptr);

    const auto version = (int) tree.getProperty (stateVersionId, 0);

    // The session block never enters the live parameter tree; a second one of a foreign writer
    // would otherwise be saved again beside ours and read instead of it next time.
    const auto block = tree.getChildWithName (ka::sessionBlockType);
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (ka::sessionBlockType))
            tree.removeChild (i, nullptr);

    migrate (tree, version);
    sanitiseParameterValues (parameters, tree);
    addMissingParameters (parameters, tree);
    readIntroPlayed (tree);

    const auto program = (int) tree.getProperty (programId, 0);
    currentProgram.store (juce::jlimit (0, getNumPrograms() - 1, program), std::memory_order_relaxed);
    lastStateLoadMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    parameters.replaceState (tree);

    // After the tree (whose lock replaceState has released), so that the session sees the
    // restored program and parameters.
    if (session != nullptr)
        ka::readSessionBlock (*session, block, currentProgram.load (std::memory_order_relaxed));
}
