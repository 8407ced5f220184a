#include "HostRunner.h"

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

Result run (Format format, const juce::StringArray& commandAndArgs, int timeoutMs)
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

    juce::StringArray args { "/usr/bin/env", "HOME=" + home.getFullPathName(), TORNELIX_HOST_PATH };
    args.add (commandAndArgs[0]);
    args.add (plugin.getFullPathName());
    for (int i = 1; i < commandAndArgs.size(); ++i)
        args.add (commandAndArgs[i]);

    Result result;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
        return result;

    result.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (timeoutMs))
        child.kill();
    result.exitCode = (int) child.getExitCode();
    result.json = juce::JSON::parse (result.output);
    home.deleteRecursively();
    return result;
}
} // namespace hostrunner
