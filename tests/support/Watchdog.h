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

    // A sanitizer build runs the same code several times slower (ThreadSanitizer five to fifteen
    // times), so an editor built inside the guarded scope may take more than a second there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr double slowdown = 20.0;
#else
    static constexpr double slowdown = 1.0;
#endif
    static constexpr double cpuLimitSeconds = 1.0 * slowdown;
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
