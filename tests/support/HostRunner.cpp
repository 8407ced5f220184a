#include "HostRunner.h"

#include <atomic>
#include <thread>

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

    Result result;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
    {
        result.output = "the test host did not start";
        return result;
    }

    // The output is read to its end; a host that hangs is ended at the deadline.
    std::atomic<bool> answered { false }, killed { false };
    std::thread watchdog ([&]
    {
        if (! testsupport::waitUntil ([&] { return answered.load(); }, options.timeoutMs))
        {
            killed = true;
            child.kill();
        }
    });
    result.output = child.readAllProcessOutput();
    answered = true;
    watchdog.join();

    child.waitForProcessToFinish (options.timeoutMs);
    result.exitCode = killed ? -1 : (int) child.getExitCode();
    if (killed)
        result.output = "the test host gave no answer within " + juce::String (options.timeoutMs / 1000) + " s: "
                        + result.output;
    result.json = juce::JSON::parse (result.output);
    home.deleteRecursively();
    return result;
}
} // namespace hostrunner
