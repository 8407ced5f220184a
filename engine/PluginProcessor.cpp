#include "PluginProcessor.h"
#include "FactoryPrograms.h"
#include "ParameterIds.h"
#include "editor/PluginEditor.h"

TornelixAudioProcessor::TornelixAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "TornelixState", createParameterLayout()),
      capture (std::make_unique<CaptureBuffer>())
{
    auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };
    amountValue = raw (ParamIds::amount);
    driveValue = raw (ParamIds::drive);
    squashValue = raw (ParamIds::squash);
    subValue = raw (ParamIds::sub);
    toneValue = raw (ParamIds::tone);
    mixValue = raw (ParamIds::mix);
    outputValue = raw (ParamIds::output);
    splitValue = raw (ParamIds::split);
    modeValue = raw (ParamIds::mode);
    safetyValue = raw (ParamIds::safety);
    phaseValue = raw (ParamIds::phase);
    bypassValue = raw (ParamIds::bypass);

    // Last: the session looks up and listens to the finished parameters.
    session = std::make_unique<ka::Session> (*this, makeSessionConfig());
}

ka::Config TornelixAudioProcessor::makeSessionConfig()
{
    ka::Config config;
    config.company = "Kelvane Audio";
    config.product = "Tornelix";
    config.version = JucePlugin_VersionString; // the project's version, set in CMakeLists.txt
    config.presetParams = { ParamIds::amount, ParamIds::drive, ParamIds::squash, ParamIds::split, ParamIds::mode,
                            ParamIds::sub, ParamIds::tone, ParamIds::mix, ParamIds::output, ParamIds::safety };
    config.trackedParams = config.presetParams;
    config.trackedParams.add (ParamIds::phase);

    for (int program = 0; program < 2; ++program)
    {
        ka::FactoryPreset preset;
        preset.name = getProgramName (program);
        for (const auto& entry : presetValues (program))
            preset.values[entry.id] = entry.value;
        config.factoryPresets.push_back (std::move (preset));
    }

    // A factory preset loaded through the session becomes the host's current program.
    config.onFactoryPreset = [this] (int index)
    {
        currentProgram.store (index, std::memory_order_relaxed);
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    };
    return config;
}

TornelixAudioProcessor::~TornelixAudioProcessor()
{
    // No latency hand-over may run against a half-destroyed processor.
    latencyPoll.stopTimer();
    // The session listens to the parameters and may call back into the processor.
    session.reset();
}

void TornelixAudioProcessor::reset()
{
    resetRequested.store (true);
}

juce::AudioProcessorParameter* TornelixAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper overwrites the bypass parameter from the host's "enabled" port on every
    // block, which would undo every bypass the user sets in the plug-in. Without a bypass parameter
    // it calls processBlockBypassed when the host disables the plug-in and leaves "bypass" alone.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameters.getParameter (ParamIds::bypass);
}

juce::AudioProcessorEditor* TornelixAudioProcessor::createEditor()
{
    return new TornelixAudioProcessorEditor (*this);
}

namespace
{
const juce::Identifier introPlayedId { "introPlayed" };
}

void TornelixAudioProcessor::writeIntroPlayed (juce::ValueTree& stateCopy) const
{
    if (! hasIntroPlayed())
        return;

    // A tree appends new properties, so the others are set again behind "introPlayed".
    juce::NamedValueSet others;
    for (int i = 0; i < stateCopy.getNumProperties(); ++i)
        if (const auto name = stateCopy.getPropertyName (i); name != introPlayedId)
            others.set (name, stateCopy.getProperty (name));

    stateCopy.removeAllProperties (nullptr);
    stateCopy.setProperty (introPlayedId, true, nullptr);
    for (const auto& property : others)
        stateCopy.setProperty (property.name, property.value, nullptr);
}

void TornelixAudioProcessor::readIntroPlayed (juce::ValueTree& restoredState)
{
    introPlayed.store ((bool) restoredState.getProperty (introPlayedId, false));
    restoredState.removeProperty (introPlayedId, nullptr);
}

bool TornelixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TornelixAudioProcessor();
}
