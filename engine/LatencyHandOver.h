#pragma once

#include <atomic>
#include <cstdint>

// Hands the processor's latency to the host from the threads that change it. A preparation
// reports its latency at once, on the thread that prepares; a split-mode switch on the audio
// thread only stores its latency and raises a flag, which the message thread takes and reports.
// The two can meet: a host may prepare on another thread while the message thread hands a
// switch's latency over. Each preparation counts itself before it reports, and a hand-over that
// sees the count change while it reported reports again what is stored now, so the last value
// the host is given is always the latest preparation's or that of a switch after it. `report`
// is the host call (setLatencySamples). Lock-free; nothing is allocated.
class LatencyHandOver
{
public:
    // The latency stored last, by a preparation or a switch.
    int latency() const noexcept { return stored.load(); }

    // Preparing thread: stores and reports newLatency and drops a pending hand-over.
    template <typename Report>
    void prepared (int newLatency, Report&& report)
    {
        stored.store (newLatency);
        pending.store (false);
        preparations.fetch_add (1);
        report (newLatency);
    }

    // Audio thread: a finished switch's latency, for the message thread to report.
    void switched (int newLatency) noexcept
    {
        stored.exchange (newLatency);
        pending.store (true, std::memory_order_release);
    }

    // Message thread: reports the latency of a pending switch, if there is one.
    template <typename Report>
    void apply (Report&& report)
    {
        if (! pending.exchange (false))
            return;
        for (;;)
        {
            const auto seen = preparations.load();
            report (stored.load());
            if (preparations.load() == seen)
                return;
        }
    }

private:
    std::atomic<int> stored { 0 };
    std::atomic<bool> pending { false };
    std::atomic<std::uint32_t> preparations { 0 };
};
