// TornelixHost: loads a built VST3 or LV2 plug-in through JUCE's own hosting, as a DAW does, and
// prints what the tests ask for as one JSON object on stdout.
//
//   TornelixHost info  <plugin>                      name, category, buses, layouts, parameters, tail,
//                                                    programs
//   TornelixHost texts <plugin> <index> <v> [v ...]  value texts of one parameter at normalised values
//   TornelixHost state <plugin> [<name>=<normalised> ...]
//                                                    sets parameters (by name), plays one block,
//                                                    saves the state, restores it into a second
//                                                    instance and reports the value texts of both
//                                                    and the second one's defaults
//   TornelixHost restore <plugin> <file> [<name>=<normalised> ...]
//                                                    VST3 only: sets parameters (by name), plays one
//                                                    block, restores the plug-in's own state blob read
//                                                    from <file> (as a project stores it), then saves
//                                                    that state and restores it into a fresh instance;
//                                                    reports the value texts after the first restore
//                                                    ("loaded") and after the second ("reloaded")
//   TornelixHost render <plugin> <rate> <block> <blocks> [<name>=<normalised> ...] [options]
//                                                    sets parameters (by name), plays a test signal
//                                                    through the plug-in and reports the output and
//                                                    the parameter values afterwards. Options:
//                                                      --signal=sine|tone|noise|silence|step (sine: 220 Hz
//                                                        with a little noise; tone: a pure 220 Hz cosine)
//                                                      --channels=1 (mono buses; default stereo)
//                                                      --host-bypass (blocks go to processBlockBypassed)
//                                                      --at=<block>:<name>=<normalised> (set before that block)
//                                                      --dump=<file> (every frame's input and output of
//                                                        channel 0 as two little-endian float32)
//                                                      --pace=<ms> (run the message queue that long after
//                                                        each block, so timers can fire between blocks)
//                                                    Pending messages are dispatched between blocks, as
//                                                    a host's message thread would run beside the audio.
//   TornelixHost fuzz <plugin> <seed> <rounds>       per round a random rate and block size (prepared
//                                                    again without a release), random parameter values
//                                                    and block sizes, loud and quiet signals, mono and
//                                                    stereo; reports whether the output stayed finite
//                                                    and free of subnormal numbers
//
// <plugin> is a .vst3 bundle or a .lv2 bundle folder. Of an LV2 bundle, the one plug-in its
// manifest declares is loaded, by its URI; another bundle in the folders LV2 hosts read (~/.lv2,
// /usr/lib/lv2, /usr/local/lib/lv2, the bundle's own folder) that declares the same URI is an
// error, as the hosting could load that one instead. Exit code 0 on success, 1 on a usage or load
// error (with {"error": ...} printed).

#include "tests/support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cfloat>
#include <iostream>
#include <regex>

namespace
{
struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// The URIs of the plug-ins that an LV2 bundle's manifest declares ("<uri> a lv2:Plugin").
juce::StringArray declaredPlugins (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (manifest.getSize() > 1 << 20)
        return {};
    const auto text = manifest.loadFileAsString().toStdString();
    static const std::regex plugin (R"(<([^<>\s]+)>\s+a\s+lv2:Plugin\b)");
    juce::StringArray uris;
    for (std::sregex_iterator it (text.begin(), text.end(), plugin), end; it != end; ++it)
        uris.addIfNotAlreadyThere (juce::String ((*it)[1].str()));
    return uris;
}

// Other bundles in the LV2 folders the host reads that declare the same plug-in: JUCE's hosting
// would load whichever it met first, perhaps an older copy instead of the bundle under test.
juce::StringArray otherBundlesDeclaring (const juce::String& uri, const juce::File& bundle, const juce::FileSearchPath& folders)
{
    juce::StringArray others;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        for (const auto& entry : juce::RangedDirectoryIterator (folders[i], false, "*.lv2", juce::File::findDirectories))
            if (entry.getFile().getLinkedTarget() != bundle.getLinkedTarget()
                && declaredPlugins (entry.getFile()).contains (uri))
                others.addIfNotAlreadyThere (entry.getFile().getFullPathName());
    return others;
}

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
            // The plug-in this bundle declares, by its URI, and only when no other bundle in the
            // folders the host reads declares it too.
            const auto uris = declaredPlugins (file);
            if (uris.size() != 1)
                return { nullptr, "the bundle " + path + " declares " + juce::String (uris.size())
                                      + " plug-ins in its manifest, not one" };

            auto folders = format->getDefaultLocationsToSearch();
            folders.add (file.getParentDirectory());
            if (const auto others = otherBundlesDeclaring (uris[0], file, folders); ! others.isEmpty())
                return { nullptr, "other bundles declare " + uris[0] + " too: " + others.joinIntoString (", ") };

            format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, false);
            format->findAllTypesForFile (found, uris[0]);
            if (found.isEmpty())
                return { nullptr, "the LV2 hosting found no plug-in " + uris[0] + " in " + path };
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
    o->setProperty ("category", p.getPluginDescription().category);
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

bool setParameter (juce::AudioPluginInstance& p, const juce::String& assignment)
{
    auto* param = findParameter (p, assignment.upToFirstOccurrenceOf ("=", false, false));
    if (param == nullptr)
        return false;
    param->setValueNotifyingHost (assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    return true;
}

bool setChannels (juce::AudioPluginInstance& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout);
}

// Messages (timers, asynchronous updates) run between blocks as a host's message thread runs them
// beside the audio callbacks.
using testsupport::dispatchPendingMessages;
using testsupport::pumpMessages;

bool isNormalOrZero (float y) { return std::isfinite (y) && (y == 0.0f || std::abs (y) >= FLT_MIN); }

juce::var render (juce::AudioPluginInstance& p, const juce::StringArray& args)
{
    if (args.size() < 3)
        return {};

    const auto rate = args[0].getDoubleValue();
    const auto block = juce::jmax (1, args[1].getIntValue());
    const auto blocks = juce::jmax (0, args[2].getIntValue());

    juce::String signal = "sine";
    juce::File dumpFile;
    bool hostBypass = false;
    int paceMs = 0;
    std::vector<std::pair<int, juce::String>> changes;
    for (int i = 3; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("--signal="))
            signal = value;
        else if (arg.startsWith ("--channels="))
        {
            if (! setChannels (p, value.getIntValue()))
                return {};
        }
        else if (arg.startsWith ("--pace="))
            paceMs = juce::jlimit (0, 1000, value.getIntValue());
        else if (arg == "--host-bypass")
            hostBypass = true;
        else if (arg.startsWith ("--at="))
            changes.emplace_back (value.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                                  value.fromFirstOccurrenceOf (":", false, false));
        else if (arg.startsWith ("--dump="))
            dumpFile = juce::File (value);
        else if (arg.startsWith ("--") || ! setParameter (p, arg))
            return {};
    }

    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    std::unique_ptr<juce::FileOutputStream> dump;
    if (dumpFile != juce::File())
    {
        dumpFile.deleteFile();
        dump = std::make_unique<juce::FileOutputStream> (dumpFile);
        if (! dump->openedOk())
            return {};
    }

    const auto channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    double phase = 0.0, sumSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;
    int subnormals = 0;
    juce::int64 frames = 0;
    std::vector<float> input ((size_t) block);

    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& change : changes)
            if (change.first == b && ! setParameter (p, change.second))
                return {};

        for (int i = 0; i < block; ++i)
        {
            const auto n = frames + i;
            float x = 0.0f;
            if (signal == "sine")
                x = (float) (0.5 * std::sin (phase)) + 0.05f * (random.nextFloat() - 0.5f);
            else if (signal == "tone")
                x = (float) (0.5 * std::cos (phase));
            else if (signal == "noise")
                x = n == 0 ? 0.0f : 0.8f * (2.0f * random.nextFloat() - 1.0f); // 0 first: no start fade
            else if (signal == "step")
                x = n < 100 ? 0.0f : 0.5f;
            phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
            input[(size_t) i] = x;
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, ch == 0 ? x : -x);
        }
        if (hostBypass)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int ch = 0; ch < p.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < block; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                finite = finite && std::isfinite (y);
                subnormals += std::isfinite (y) && ! isNormalOrZero (y) ? 1 : 0;
                peak = juce::jmax (peak, std::abs (y));
                sumSquares += (double) y * y;
            }
        if (dump != nullptr)
            for (int i = 0; i < block; ++i)
            {
                dump->writeFloat (input[(size_t) i]);
                dump->writeFloat (buffer.getSample (0, i));
            }
        frames += block;
        if (paceMs > 0)
            pumpMessages (paceMs);
        else
            dispatchPendingMessages();
    }
    pumpMessages (150); // a latency change still on its way reaches the host
    p.releaseResources();
    dump.reset();

    auto* o = new juce::DynamicObject();
    o->setProperty ("finite", finite);
    o->setProperty ("subnormals", subnormals);
    o->setProperty ("peak", peak);
    o->setProperty ("rms", frames > 0 ? std::sqrt (sumSquares / (double) (frames * juce::jmax (1, p.getTotalNumOutputChannels()))) : 0.0);
    o->setProperty ("latency", p.getLatencySamples());
    o->setProperty ("channels", p.getTotalNumOutputChannels());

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

// One block of silence, as in a running session: LV2 hosting exchanges parameter values with the
// plug-in only while it processes.
void playOneBlock (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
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

// A state blob written by an earlier session, restored into an instance whose parameters the
// user has already changed, then saved and reopened.
juce::var restoreFromFile (juce::AudioPluginInstance& p, const juce::String& path, const juce::StringArray& args)
{
    if (args.isEmpty() || p.getPluginDescription().pluginFormatName != "VST3")
        return {};
    juce::MemoryBlock pluginState;
    if (! juce::File (args[0]).loadFileAsData (pluginState))
        return {};

    for (const auto& arg : args)
        if (arg.containsChar ('='))
        {
            auto* param = findParameter (p, arg.upToFirstOccurrenceOf ("=", false, false));
            if (param == nullptr)
                return {};
            param->setValueNotifyingHost (arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        }

    playOneBlock (p);

    // JUCE's VST3 hosting keeps the component's state (the plug-in's own blob) as base64 text.
    juce::XmlElement hosted ("VST3PluginState");
    hosted.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (hosted, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    playOneBlock (p);
    const auto loaded = parameterTexts (p);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto second = load (path);
    if (second.instance == nullptr)
        return {};
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    playOneBlock (*second.instance);

    auto* o = new juce::DynamicObject();
    o->setProperty ("loaded", loaded);
    o->setProperty ("reloaded", parameterTexts (*second.instance));
    return juce::var (o);
}

juce::var fuzz (juce::AudioPluginInstance& p, const juce::StringArray& args)
{
    if (args.size() < 2)
        return {};
    juce::Random random (args[0].getLargeIntValue());
    const int rounds = juce::jmax (1, args[1].getIntValue());
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 };
    const int sizes[] = { 32, 64, 256, 512, 1024 };

    juce::MidiBuffer midi;
    bool finite = true;
    int subnormals = 0, blocksRun = 0;
    auto params = p.getParameters();

    juce::Array<juce::var> layouts;
    for (int channels : { 2, 1 })
    {
        p.releaseResources(); // a layout changes only while released
        if (! setChannels (p, channels))
            continue; // an LV2 plug-in's ports are fixed
        layouts.add (channels);
        for (int round = 0; round < rounds; ++round)
        {
            // A new rate and block size without a release in between, as hosts do.
            const auto rate = rates[random.nextInt (5)];
            const auto block = sizes[random.nextInt (5)];
            p.prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (channels, block);
            double phase = 0.0;
            for (int done = 0; done < (int) (0.4 * rate);)
            {
                for (int k = random.nextInt (3); k >= 0; --k)
                    params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());

                // The hosts' wrappers size their own buffers for the prepared block, so blocks stay
                // within it here; larger ones are tried in-process.
                const int n = random.nextInt (block + 1);
                buffer.setSize (channels, n, false, false, true);
                const int kind = random.nextInt (4);
                const float level = kind == 3 ? 8.0f : random.nextFloat();
                for (int i = 0; i < n; ++i)
                {
                    phase += juce::MathConstants<double>::twoPi * (40.0 + 4000.0 * random.nextFloat()) / rate;
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.setSample (ch, i, kind == 0 ? 0.0f
                                                 : kind == 1 ? level * (float) std::sin (phase + ch)
                                                             : level * (2.0f * random.nextFloat() - 1.0f));
                }
                if (random.nextInt (10) == 0)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto y = buffer.getSample (ch, i);
                        finite = finite && std::isfinite (y);
                        subnormals += std::isfinite (y) && ! isNormalOrZero (y) ? 1 : 0;
                    }
                done += juce::jmax (n, 1);
                ++blocksRun;
                dispatchPendingMessages();
            }
        }
    }
    p.releaseResources();

    auto* o = new juce::DynamicObject();
    o->setProperty ("finite", finite);
    o->setProperty ("subnormals", subnormals);
    o->setProperty ("blocks", blocksRun);
    o->setProperty ("layouts", layouts);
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
    else if (args[0] == "restore")
        result = restoreFromFile (plugin, args[1], juce::StringArray (args.begin() + 2, args.size() - 2));
    else if (args[0] == "render")
        result = render (plugin, juce::StringArray (args.begin() + 2, args.size() - 2));
    else if (args[0] == "fuzz")
        result = fuzz (plugin, juce::StringArray (args.begin() + 2, args.size() - 2));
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
