// TornelixHost: loads a built VST3 or LV2 plug-in through JUCE's own hosting, as a DAW does, and
// prints what the tests ask for as one JSON object on stdout.
//
//   TornelixHost info  <plugin>                      name, buses, layouts, parameters, tail, programs
//   TornelixHost texts <plugin> <index> <v> [v ...]  value texts of one parameter at normalised values
//   TornelixHost state <plugin> [<name>=<normalised> ...]
//                                                    sets parameters (by name), plays one block,
//                                                    saves the state, restores it into a second
//                                                    instance and reports the value texts of both
//                                                    and the second one's defaults
//   TornelixHost render <plugin> <rate> <block> <blocks> [<name>=<normalised> ...]
//                                                    sets parameters (by name), plays a test signal
//                                                    through the plug-in and reports the output and
//                                                    the parameter values afterwards
//
// <plugin> is a .vst3 bundle or a .lv2 bundle folder. Exit code 0 on success, 1 on a usage or load
// error (with {"error": ...} printed).

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

Loaded load (const juce::String& path, double sampleRate = 44100.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const juce::File file (path);
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
    {
        if (file.hasFileExtension ("vst3") && format->getName() == "VST3")
            format->findAllTypesForFile (found, file.getFullPathName());

        if (file.hasFileExtension ("lv2") && format->getName() == "LV2")
        {
            // Load every bundle beside this one, then pick the plug-ins that live in this bundle.
            for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, false))
                format->findAllTypesForFile (found, uri);
        }
    }

    if (found.isEmpty())
        return { nullptr, "no plug-in found in " + path };

    juce::String error;
    auto instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
    return { std::move (instance), error };
}

juce::var layoutsAccepted (juce::AudioPluginInstance& p)
{
    using CS = juce::AudioChannelSet;
    const std::pair<const char*, std::pair<CS, CS>> cases[] = {
        { "mono/mono", { CS::mono(), CS::mono() } },
        { "stereo/stereo", { CS::stereo(), CS::stereo() } },
        { "mono/stereo", { CS::mono(), CS::stereo() } },
        { "stereo/mono", { CS::stereo(), CS::mono() } },
        { "3/3", { CS::discreteChannels (3), CS::discreteChannels (3) } },
        { "lcr/lcr", { CS::createLCR(), CS::createLCR() } },
    };

    auto* result = new juce::DynamicObject();
    for (const auto& [name, io] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (io.first);
        layout.outputBuses.add (io.second);
        result->setProperty (name, p.checkBusesLayoutSupported (layout));
    }
    return juce::var (result);
}

juce::var info (juce::AudioPluginInstance& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", p.getName());
    o->setProperty ("inputBuses", p.getBusCount (true));
    o->setProperty ("outputBuses", p.getBusCount (false));
    o->setProperty ("inputChannels", p.getTotalNumInputChannels());
    o->setProperty ("outputChannels", p.getTotalNumOutputChannels());
    o->setProperty ("acceptsMidi", p.acceptsMidi());
    o->setProperty ("producesMidi", p.producesMidi());
    o->setProperty ("layouts", layoutsAccepted (p));
    o->setProperty ("tail", p.getTailLengthSeconds());
    o->setProperty ("latency", p.getLatencySamples());
    o->setProperty ("numPrograms", p.getNumPrograms());

    juce::Array<juce::var> programs;
    for (int i = 0; i < p.getNumPrograms(); ++i)
        programs.add (p.getProgramName (i));
    o->setProperty ("programs", programs);

    juce::Array<juce::var> params;
    for (auto* param : p.getParameters())
    {
        auto* q = new juce::DynamicObject();
        q->setProperty ("name", param->getName (100));
        q->setProperty ("default", param->getDefaultValue());
        q->setProperty ("text", param->getCurrentValueAsText());
        q->setProperty ("automatable", param->isAutomatable());
        q->setProperty ("steps", param->getNumSteps());
        q->setProperty ("discrete", param->isDiscrete());
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            q->setProperty ("id", withId->getParameterID());
        params.add (juce::var (q));
    }
    o->setProperty ("parameters", params);
    o->setProperty ("hasBypass", p.getBypassParameter() != nullptr);
    return juce::var (o);
}

juce::var texts (juce::AudioPluginInstance& p, int index, const juce::StringArray& values)
{
    auto params = p.getParameters();
    if (! juce::isPositiveAndBelow (index, params.size()))
        return {};

    auto* param = params[index];
    juce::Array<juce::var> result;
    for (const auto& v : values)
    {
        param->setValue (v.getFloatValue());
        result.add (param->getCurrentValueAsText());
    }
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
                withId == nullptr || ! withId->getParameterID().startsWith ("sym:"))
                return param;
    return nullptr;
}

juce::var render (juce::AudioPluginInstance& p, const juce::StringArray& args)
{
    if (args.size() < 3)
        return {};

    const auto rate = args[0].getDoubleValue();
    const auto block = juce::jmax (1, args[1].getIntValue());
    const auto blocks = juce::jmax (0, args[2].getIntValue());

    for (int i = 3; i < args.size(); ++i)
    {
        auto* param = findParameter (p, args[i].upToFirstOccurrenceOf ("=", false, false));
        if (param == nullptr)
            return {};
        param->setValueNotifyingHost (args[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    const auto channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    double phase = 0.0, sumSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;
    juce::int64 frames = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto x = (float) (0.5 * std::sin (phase)) + 0.05f * (random.nextFloat() - 0.5f);
            phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, x);
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < p.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < block; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                finite = finite && std::isfinite (y);
                peak = juce::jmax (peak, std::abs (y));
                sumSquares += (double) y * y;
            }
        frames += block;
    }
    p.releaseResources();

    auto* o = new juce::DynamicObject();
    o->setProperty ("finite", finite);
    o->setProperty ("peak", peak);
    o->setProperty ("rms", frames > 0 ? std::sqrt (sumSquares / (double) (frames * juce::jmax (1, p.getTotalNumOutputChannels()))) : 0.0);
    o->setProperty ("latency", p.getLatencySamples());

    auto* values = new juce::DynamicObject();
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
            withId == nullptr || ! withId->getParameterID().startsWith ("sym:"))
            values->setProperty (param->getName (100), param->getValue());
    o->setProperty ("values", juce::var (values));
    return juce::var (o);
}

// Value texts by parameter name (the LV2 hosting's own "sym:" controls left out).
juce::var parameterTexts (juce::AudioPluginInstance& p)
{
    auto* texts = new juce::DynamicObject();
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
            withId == nullptr || ! withId->getParameterID().startsWith ("sym:"))
            texts->setProperty (param->getName (100), param->getCurrentValueAsText());
    return juce::var (texts);
}

// The state a host saves with its project, restored into a fresh instance as when the project is
// opened again.
juce::var stateRoundTrip (juce::AudioPluginInstance& p, const juce::String& path, const juce::StringArray& args)
{
    for (const auto& arg : args)
    {
        auto* param = findParameter (p, arg.upToFirstOccurrenceOf ("=", false, false));
        if (param == nullptr)
            return {};
        param->setValueNotifyingHost (arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    // One block each, as in a running session: LV2 hosting exchanges parameter values with the
    // plug-in only while it processes.
    const auto playOneBlock = [] (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        instance.releaseResources();
    };
    playOneBlock (p);

    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    auto second = load (path);
    if (second.instance == nullptr)
        return {};
    const auto defaults = parameterTexts (*second.instance);
    second.instance->setStateInformation (blob.getData(), (int) blob.getSize());
    playOneBlock (*second.instance);

    auto* o = new juce::DynamicObject();
    o->setProperty ("blobSize", (int) blob.getSize());
    o->setProperty ("saved", parameterTexts (p));
    o->setProperty ("defaults", defaults);
    o->setProperty ("restored", parameterTexts (*second.instance));
    return juce::var (o);
}

int fail (const juce::String& message)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("error", message);
    std::cout << juce::JSON::toString (juce::var (o), true) << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() < 2)
        return fail ("usage: TornelixHost info|texts <plugin> [args]");

    auto loaded = load (args[1]);
    if (loaded.instance == nullptr)
        return fail ("load failed: " + loaded.error);

    auto& plugin = *loaded.instance;
    juce::var result;

    if (args[0] == "info")
        result = info (plugin);
    else if (args[0] == "state")
        result = stateRoundTrip (plugin, args[1], juce::StringArray (args.begin() + 2, args.size() - 2));
    else if (args[0] == "render")
        result = render (plugin, juce::StringArray (args.begin() + 2, args.size() - 2));
    else if (args[0] == "texts" && args.size() >= 3)
        result = texts (plugin, args[2].getIntValue(), juce::StringArray (args.begin() + 3, args.size() - 3));
    else
        return fail ("unknown command " + args[0]);

    if (result.isVoid())
        return fail ("bad arguments");

    std::cout << juce::JSON::toString (result, true) << std::endl;
    loaded.instance.reset();
    return 0;
}
