// The latency a host is left with after preparations and split-mode switches, in every order the
// preparing, audio and message threads can put them, including a preparation that lands while the
// message thread is handing a switch's latency over.

#include "engine/LatencyHandOver.h"

#include <gtest/gtest.h>

namespace
{
// What the host was told last, and how often.
struct Host
{
    int latency = -1;
    int reports = 0;

    auto reporter()
    {
        return [this] (int l)
        {
            latency = l;
            ++reports;
        };
    }
};
} // namespace

TEST (LatencyHandOver, SwitchIsReportedOnceByTheMessageThread)
{
    LatencyHandOver handOver;
    Host host;
    handOver.prepared (5187, host.reporter());
    EXPECT_EQ (host.latency, 5187);

    handOver.switched (6);
    EXPECT_EQ (host.latency, 5187) << "the audio thread never reports";
    EXPECT_EQ (handOver.latency(), 6);
    handOver.apply (host.reporter());
    EXPECT_EQ (host.latency, 6);
    handOver.apply (host.reporter());
    EXPECT_EQ (host.reports, 2) << "a switch is handed over once";
}

TEST (LatencyHandOver, PreparationDropsAPendingSwitch)
{
    LatencyHandOver handOver;
    Host host;
    handOver.prepared (5187, host.reporter());
    handOver.switched (6);
    handOver.prepared (10307, host.reporter());
    handOver.apply (host.reporter());
    EXPECT_EQ (host.latency, 10307);
    EXPECT_EQ (host.reports, 2);
}

// The message thread has read the switch's latency, and before its report reaches the host a
// preparation on another thread stores and reports its own: the host must end with the
// preparation's latency, not the switch's older one.
TEST (LatencyHandOver, PreparationDuringAHandOverHasTheLastWord)
{
    LatencyHandOver handOver;
    Host host;
    handOver.prepared (5187, host.reporter());
    handOver.switched (6);

    bool preparedMeanwhile = false;
    handOver.apply ([&] (int l)
                    {
                        if (! preparedMeanwhile)
                        {
                            preparedMeanwhile = true;
                            handOver.prepared (10307, host.reporter());
                        }
                        host.reporter() (l);
                    });
    ASSERT_TRUE (preparedMeanwhile);
    EXPECT_EQ (host.latency, 10307);
    EXPECT_EQ (handOver.latency(), 10307);

    handOver.apply (host.reporter());
    EXPECT_EQ (host.latency, 10307) << "nothing is left pending";
}
