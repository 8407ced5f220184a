/*
 * Feeds pairs of previous and current time stamps to nextFrameStep and checks the step length and
 * the stamp it returns. That returned stamp is the only state: a caller hands it back as lastFrame
 * on the next call, as the second test does.
 */
#include "editor/ui/FrameStep.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (FrameStep, StepsFromTimeStamps)
{
    struct Row
    {
        const char* name;
        double lastFrame, now;
        double dt;
    };

    const Row rows[] = {
        { "first frame, whatever the clock says", -1.0, 12345.678, 1.0 / 60.0 },
        { "first frame at time zero", -1.0, 0.0, 1.0 / 60.0 },
        { "a previous frame at time zero counts", 0.0, 0.0167, 0.0167 },
        { "one refresh at 60 Hz", 100.0, 100.0167, 0.0167 },
        { "one refresh at 144 Hz", 100.0, 100.0 + 1.0 / 144.0, 1.0 / 144.0 },
        { "just under the bound", 100.0, 100.099, 0.099 },
        { "exactly the bound", 100.0, 100.1, 0.1 },
        { "a pause of 2 s is one bounded step", 100.0, 102.0, 0.1 },
        { "an hour hidden is one bounded step", 100.0, 3700.0, 0.1 },
        { "the same time stamp twice", 100.0, 100.0, 0.0 },
        { "the clock went back 5 ms", 100.0, 99.995, 0.0 },
        { "the clock went back a day", 86500.0, 100.0, 0.0 },
    };

    for (const auto& r : rows)
    {
        const auto step = txui::nextFrameStep (r.lastFrame, r.now);
        // A tolerance is needed because 100.1 - 100.0 isn't exactly 0.1 in binary; the two range
        // checks that follow have none, so the limits 0 and 0.1 are hard.
        EXPECT_NEAR (step.dt, r.dt, 1e-9) << r.name;
        EXPECT_GE (step.dt, 0.0) << r.name;
        EXPECT_LE (step.dt, 0.1) << r.name;
        EXPECT_EQ (step.lastFrame, r.now) << r.name << ": the new time stamp is kept, even an earlier one";
    }
}

TEST (FrameStep, AfterTheClockWentBackStepsResumeFromTheEarlierStamp)
{
    auto step = txui::nextFrameStep (-1.0, 10.0);
    step = txui::nextFrameStep (step.lastFrame, 9.995);
    EXPECT_EQ (step.dt, 0.0);
    step = txui::nextFrameStep (step.lastFrame, 10.005);
    EXPECT_NEAR (step.dt, 0.010, 1e-12) << "measured from 9.995, not from 10.0";
}

TEST (FrameStep, AnUnusableTimeStampGivesAZeroStep)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing, so a NaN leaking into dt fails this comparison too. Only dt is checked,
    // not the stamp that comes back.
    EXPECT_EQ (txui::nextFrameStep (1.0, nan).dt, 0.0);
    EXPECT_EQ (txui::nextFrameStep (nan, 1.0).dt, 0.0);
}
} // namespace
