#include "engine/ParameterIds.h"
#include "panel/FunView.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The panel's per-frame step: displayed values glide toward their parameters at rates that do not
// depend on the frame rate, the dragged control follows the mouse at once, the LED meter reads the
// input peak once per frame, and a panel at rest repaints 12 times a second.
namespace
{
constexpr double frame = 1.0 / 60.0;

struct Panel
{
    testsupport::ProcessorHarness harness { "animation" };
    std::unique_ptr<FunView> view;
    double t = 100.0;

    Panel() { make(); }
    void make()
    {
        view = std::make_unique<FunView> (harness.processor);
        view->setSize (900, 500);
    }

    void run (double seconds, double dt = frame)
    {
        for (double end = t + seconds - 1.0e-9; t < end;)
        {
            t += dt;
            view->advance (t, dt);
        }
    }
    void step (double dt = frame) { t += dt; view->advance (t, dt); }

    FunView::Knob& knob (FunView::Id id) { return view->knobs[(size_t) id - 1]; }
};

// The share of the remaining distance a glide at rate k covers in one 60 Hz frame.
float share (float k) { return 1.0f - std::exp (-k / 60.0f); }
} // namespace

TEST (PanelAnimation, GlideSharesPerFrame)
{
    // In one 60 Hz frame a knob covers 35.2 % of the way to its value, a switch 18.1 %, the
    // meter's fall 12.0 %, whatever the distance.
    struct Row
    {
        const char* name;
        float share;
        std::function<float (Panel&)> oneFrame; // the share of the way one frame covered
    };
    const Row rows[] {
        { "knob", 0.352f, [] (Panel& p)
          {
              p.harness.param (ParamIds::tone).setValueNotifyingHost (0.2f);
              p.make();
              p.step();
              const auto from = p.knob (FunView::tone).value;
              p.harness.param (ParamIds::tone).setValueNotifyingHost (0.8f);
              const auto to = p.harness.param (ParamIds::tone).getValue();
              p.step();
              return (p.knob (FunView::tone).value - from) / (to - from);
          } },
        { "switch", 0.181f, [] (Panel& p)
          {
              p.step();
              p.harness.param (ParamIds::mode).setValueNotifyingHost (1.0f);
              p.step();
              return p.view->modeShown;
          } },
        { "meter fall", 0.120f, [] (Panel& p)
          {
              p.harness.processor.inputPeak.store (1.0f);
              p.step();
              const auto top = p.view->meter;
              p.step();
              return (top - p.view->meter) / top;
          } },
    };
    for (const auto& r : rows)
    {
        Panel p;
        EXPECT_NEAR (r.oneFrame (p), r.share, 0.001f) << r.name;
    }
}

TEST (PanelAnimation, DisplayedValuesGlideToHostChanges)
{
    struct Row
    {
        const char* name;
        const char* paramId;
        float from, to;         // normalised
        float (*shown) (Panel&); // the displayed value, in the same units
        float rate;
    };
    const Row rows[] {
        { "small knob", ParamIds::tone, 0.2f, 0.8f, [] (Panel& p) { return p.knob (FunView::tone).value; }, 26.0f },
        { "big knob", ParamIds::drive, 0.9f, 0.1f, [] (Panel& p) { return p.knob (FunView::drive).value; }, 26.0f },
        { "fader", ParamIds::amount, 0.1f, 0.7f, [] (Panel& p) { return p.view->amountShown / 100.0f; }, 26.0f },
        { "mode switch", ParamIds::mode, 0.0f, 1.0f, [] (Panel& p) { return p.view->modeShown; }, 12.0f },
        { "phase switch", ParamIds::phase, 1.0f, 0.0f, [] (Panel& p) { return p.view->phaseShown; }, 12.0f },
    };

    for (const auto& r : rows)
    {
        Panel p;
        auto& prm = p.harness.param (r.paramId);
        prm.setValueNotifyingHost (r.from);
        const auto from = prm.getValue(); // as the range's steps hold it
        p.make(); // opens showing the value as it stands
        p.step();
        EXPECT_NEAR (r.shown (p), from, 1.0e-4f) << r.name;

        prm.setValueNotifyingHost (r.to);
        const auto to = prm.getValue();
        p.step();
        EXPECT_NEAR (r.shown (p), from + (to - from) * share (r.rate), 1.0e-3f) << r.name;

        // The same time in two frames or in four gives the same place.
        Panel q;
        q.harness.param (r.paramId).setValueNotifyingHost (r.from);
        q.make();
        q.step();
        q.harness.param (r.paramId).setValueNotifyingHost (r.to);
        q.run (frame, frame / 4.0);
        EXPECT_NEAR (r.shown (q), r.shown (p), 1.0e-3f) << r.name;

        p.run (1.0);
        EXPECT_NEAR (r.shown (p), to, 1.0e-3f) << r.name;
    }
}

TEST (PanelAnimation, DraggedControlsFollowAtOnce)
{
    Panel p;
    p.harness.set (ParamIds::amount, 50.0f);
    p.step();

    // The knob being dragged takes its value at once.
    p.view->dragState = FunView::hitKnob;
    p.view->dragIndex = 3;
    p.harness.param (ParamIds::tone).setValueNotifyingHost (0.9f);
    p.step();
    EXPECT_EQ (p.knob (FunView::tone).value, p.harness.param (ParamIds::tone).getValue());

    // The fader's cap follows a drag exactly...
    p.view->dragState = FunView::hitFader;
    p.view->dragIndex = -1;
    p.harness.set (ParamIds::amount, 60.0f);
    p.step();
    EXPECT_FLOAT_EQ (p.view->amountShown, 60.0f);

    // ...but glides after a jump until it is within 1 % of the value, then follows again.
    p.view->faderJump = true;
    p.harness.set (ParamIds::amount, 90.0f);
    p.step();
    EXPECT_NEAR (p.view->amountShown, 60.0f + 30.0f * share (26.0f), 0.01f);
    EXPECT_TRUE (p.view->faderJump);
    p.run (0.3);
    EXPECT_FALSE (p.view->faderJump);
    p.harness.set (ParamIds::amount, 20.0f);
    p.step();
    EXPECT_FLOAT_EQ (p.view->amountShown, 20.0f);
}

TEST (PanelAnimation, CableAndDormantKnobsSnap)
{
    Panel p;
    p.harness.set (ParamIds::amount, 0.0f);
    p.make();
    p.step();
    // The first frame shows the big knobs dormant at once, without a fade.
    EXPECT_EQ (p.view->leftActive, 0.0f);

    p.harness.set (ParamIds::amount, 40.0f);
    p.step();
    EXPECT_NEAR (p.view->leftActive, share (12.0f), 1.0e-3f);

    // Bypass from the host: the cable goes on the next frame, and comes back on the next.
    p.harness.set (ParamIds::bypass, 1.0f);
    p.step();
    EXPECT_EQ (p.view->plugIn, 0.0f);
    p.harness.set (ParamIds::bypass, 0.0f);
    p.step();
    EXPECT_EQ (p.view->plugIn, 1.0f);
}

TEST (PanelAnimation, MeterReadsEachPeakOnce)
{
    struct Row
    {
        float peak, segments;
    };
    const Row rows[] { { 1.0f, 22.0f }, { 0.5f, 18.85f }, { 0.00794f, 0.0f }, { 0.001f, 0.0f }, { 0.0f, 0.0f }, { 2.0f, 22.0f } };
    for (const auto& r : rows)
    {
        Panel p;
        p.harness.processor.inputPeak.store (r.peak);
        p.step();
        EXPECT_NEAR (p.view->meter, r.segments, 0.01f) << r.peak;
        EXPECT_EQ (p.harness.processor.inputPeak.load(), 0.0f) << "taken by the panel";
    }

    // A rise is taken at once, a fall glides: from full scale in silence it goes dark after about 0.91 s.
    Panel p;
    p.harness.processor.inputPeak.store (1.0f);
    p.step();
    p.run (0.85);
    EXPECT_GT (p.view->meter, 0.02f);
    p.run (0.1);
    EXPECT_LT (p.view->meter, 0.02f);
    p.harness.processor.inputPeak.store (0.5f);
    p.step();
    EXPECT_NEAR (p.view->meter, 18.85f, 0.01f);
}

TEST (PanelAnimation, RepaintCadence)
{
    // Counts the frames that repainted over one second at 60 frames a second.
    auto repaintsInASecond = [] (Panel& p, const std::function<void()>& eachFrame) {
        int count = 0;
        for (int i = 0; i < 60; ++i)
        {
            if (eachFrame)
                eachFrame();
            const auto before = p.view->lastRender;
            p.step();
            count += p.view->lastRender != before ? 1 : 0;
        }
        return count;
    };

    Panel p;
    p.run (0.5); // settles
    const auto idle = repaintsInASecond (p, {});
    EXPECT_GE (idle, 10);
    EXPECT_LE (idle, 12);

    // A lit meter repaints every frame.
    EXPECT_EQ (repaintsInASecond (p, [&] { p.harness.processor.inputPeak.store (0.5f); }), 60);

    // So does a panel touched within the last two seconds, and then it calms down again.
    p.run (1.5);
    p.view->lastInteraction = p.t;
    p.view->touchMarkers[FunView::tone] = 1.0f;
    EXPECT_EQ (repaintsInASecond (p, {}), 60);
    p.run (4.0);
    EXPECT_LE (repaintsInASecond (p, {}), 12);

    // A host change glides, every frame, until it arrives.
    p.harness.param (ParamIds::mix).setValueNotifyingHost (0.0f);
    int frames = 0;
    for (int i = 0; i < 10; ++i)
    {
        const auto before = p.view->lastRender;
        p.step();
        frames += p.view->lastRender != before ? 1 : 0;
    }
    EXPECT_EQ (frames, 10);
}
