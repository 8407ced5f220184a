/*
 * Builds the test host's command line, runs it through runToEnd and parses what it printed as
 * JSON. The plug-in's path is put in right after the command word, so callers pass the command
 * first, which must be there, and then its further arguments.
 */
#include "HostRunner.h"
#include "RunToEnd.h"

namespace hostrunner
{
const char* formatName (Format f)
{
    return f == Format::vst3 ? "VST3" : "LV2";
}

juce::File bundle (Format f)
{
    return juce::File (f == Format::vst3 ? TORNELIX_VST3_PATH : TORNELIX_LV2_PATH);
}

Result run (Format format, const juce::StringArray& commandAndArgs, const Options& options)
{
    juce::TemporaryFile tempHome;
    const auto home = tempHome.getFile();
    home.createDirectory();

    auto plugin = bundle (format);
    if (format == Format::lv2)
    {
        const auto installed = home.getChildFile (".lv2").getChildFile (plugin.getFileName());
        plugin.copyDirectoryTo (installed);
        plugin = installed;
    }
    if (options.prepareHome)
        options.prepareHome (home);

    juce::StringArray args { "/usr/bin/env", "HOME=" + home.getFullPathName(), TORNELIX_HOST_PATH };
    args.add (commandAndArgs[0]);
    args.add (plugin.getFullPathName());
    for (int i = 1; i < commandAndArgs.size(); ++i)
        args.add (commandAndArgs[i]);

    // Error output is left out, since text printed there would be mixed into the answer and spoil
    // the JSON.
    const auto finished = testsupport::runToEnd (args, options.timeoutMs, false);
    Result result;
    result.exitCode = finished.exitCode;
    result.output = finished.output;
    result.json = juce::JSON::parse (result.output);
    home.deleteRecursively();
    return result;
}
} // namespace hostrunner
