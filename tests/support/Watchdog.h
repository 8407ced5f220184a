#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport
{
// Ends the test program with a message when the thread that made it keeps working for more than
// a second of processor time (a parser in an endless loop), or is still inside the guarded
// scope after a minute (a read that blocks). A hostile input must finish; this turns a hang into
// a failure that names the input instead of a suite that never ends. Processor time, not wall
// time, is what the limit counts, so a busy machine does not trip it.
class Watchdog
{
public:
    explicit Watchdog (juce::String what);
    ~Watchdog();

    static constexpr double cpuLimitSeconds = 1.0;
    static constexpr double wallLimitSeconds = 60.0;

private:
    void watch();

    const juce::String name;
    clockid_t clock {};
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (Watchdog)
};
} // namespace testsupport
