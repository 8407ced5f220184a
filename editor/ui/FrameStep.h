#pragma once

#include <algorithm>

namespace txui
{
// One display frame's time step. The first frame (no previous time stamp, marked by a negative
// lastFrame) steps 1/60 s; after that the step is the time since the previous frame, at most
// 0.1 s, so a pause of any length costs one bounded step and missed frames are not replayed; a
// clock that went backwards gives a zero step. lastFrame takes the new time stamp either way.
struct FrameStep
{
    double dt;
    double lastFrame;
};

constexpr double firstFrameStep = 1.0 / 60.0;
constexpr double largestFrameStep = 0.1;

constexpr FrameStep nextFrameStep (double lastFrame, double now) noexcept
{
    if (lastFrame < 0.0)
        return { firstFrameStep, now };

    const double d = now - lastFrame;
    return { d > 0.0 ? std::min (d, largestFrameStep) : 0.0, now };
}
} // namespace txui
