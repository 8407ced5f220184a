#include "FactoryPrograms.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"

const std::vector<PresetValue>& presetValues (int program)
{
    // "phase" and "bypass" are in neither list: a program never changes the split mode or the
    // bypass. "toneon" is always switched on.
    static const std::vector<PresetValue> fullReset {
        { ParamIds::amount, 0.0f },  { ParamIds::drive, 0.0f },      { ParamIds::squash, 0.0f },
        { ParamIds::split, 100.0f }, { ParamIds::mode, 0.0f },       { ParamIds::sub, 0.0f },
        { ParamIds::toneOn, 1.0f },  { ParamIds::tone, 16000.0f },   { ParamIds::mix, 100.0f },
        { ParamIds::output, 0.0f },  { ParamIds::safety, 0.0f },
    };
    static const std::vector<PresetValue> original {
        { ParamIds::amount, 80.0f }, { ParamIds::drive, 0.0f },      { ParamIds::squash, 50.0f },
        { ParamIds::split, 100.0f }, { ParamIds::mode, 0.0f },       { ParamIds::sub, 0.0f },
        { ParamIds::toneOn, 1.0f },  { ParamIds::tone, 8800.0f },    { ParamIds::mix, 100.0f },
        { ParamIds::output, 0.0f },  { ParamIds::safety, 1.0f },
    };
    return program == 1 ? original : fullReset;
}

const juce::String TornelixAudioProcessor::getProgramName (int index)
{
    return index == 1 ? "Original" : "Full Reset";
}

void TornelixAudioProcessor::setCurrentProgram (int index)
{
    const auto p = juce::jlimit (0, getNumPrograms() - 1, index);

    // A host that re-selects the restored program right after a state load (several do) must not
    // overwrite the loaded values with the program's.
    if (p == currentProgram.load (std::memory_order_relaxed))
    {
        const auto sinceLoad = juce::Time::getMillisecondCounter() - lastStateLoadMs.load (std::memory_order_relaxed);
        if (sinceLoad < 3000u)
            return;
    }

    currentProgram.store (p, std::memory_order_relaxed);

    // No change gesture: the session makes no undo step of a host program change.
    for (const auto& entry : presetValues (p))
        if (auto* param = parameters.getParameter (entry.id))
            param->setValueNotifyingHost (param->convertTo0to1 (entry.value));

    // The session records the program on the message thread. The host is not told: it made the
    // change itself.
    if (session != nullptr)
        session->programChangedByHost (p);
}
