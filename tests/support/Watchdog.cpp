/*
 * A second thread wakes about every 50 ms, compares the time used since it began with both limits
 * and aborts the process when one is passed. The destructor sets done under the mutex, wakes that
 * thread and joins it, which ends the guard.
 */
#include "Watchdog.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace testsupport
{
namespace
{
double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}
} // namespace

Watchdog::Watchdog (juce::String what) : name (std::move (what))
{
    // Taken on the guarded thread before the watcher starts; inside watch(), pthread_self() would
    // name the watcher, which mostly sleeps.
    pthread_getcpuclockid (pthread_self(), &clock);
    watcher = std::thread ([this] { watch(); });
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> hold (mutex);
        done = true;
    }
    wake.notify_one();
    watcher.join();
}

void Watchdog::watch()
{
    const auto cpuStart = seconds (clock);
    const auto wallStart = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold (mutex);
    while (! wake.wait_for (hold, std::chrono::milliseconds (50), [this] { return done; }))
    {
        const auto cpu = seconds (clock) - cpuStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        if (cpu > cpuLimitSeconds || wall > wallLimitSeconds)
        {
            std::fprintf (stderr, "\n%s did not finish: %.1f s of processor time, %.1f s in all\n", name.toRawUTF8(), cpu, wall);
            std::fflush (stderr);
            std::abort();
        }
    }
}
} // namespace testsupport
