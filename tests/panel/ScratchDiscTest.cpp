/*
 * Runs the panel with sound going through it and writes pictures of it to disk, with the view's
 * inner values printed beside them, to be judged by eye. One panel serves the whole run: painted
 * at rest, then after 1.5 at a high amount, then after 1.5 more at a low one, so each picture
 * depends on the steps before it.
 */
#include "DiscHarness.h"
#include <gtest/gtest.h>

static void save (const juce::Image& img, const char* name)
{
    juce::File f (juce::String ("/tmp/hdisc/") + name);
    // FileOutputStream appends to an existing file, so without this a second run would leave the
    // old picture at the front.
    f.deleteFile();
    juce::FileOutputStream out (f);
    juce::PNGImageFormat().writeImageToStream (img, out);
}

static juce::Image paintAt (FunView& v, float scale)
{
    // Rounded up so that a fractional scale keeps its last partial row and column.
    juce::Image out (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (scale));
    v.paint (g);
    return out;
}

TEST (ScratchDisc, Dump)
{
    disctest::Panel p;
    p.startAudio();
    p.harness.set (ParamIds::amount, 80.0f);
    save (paintAt (*p.view, 1.0f), "still.png");
    p.run (1.5, [&] { p.playFrame (110.0, 0.5f); });
    auto t0 = juce::Time::getMillisecondCounterHiRes();
    p.step();
    auto t1 = juce::Time::getMillisecondCounterHiRes();
    printf ("frame %.2f ms valid %d speed %f angle %f smear %f lens %d energy %f\n", t1 - t0, p.view->discValid, p.view->spinSpeed, p.view->discAngle, p.view->optics.smear, p.view->optics.lensOn, p.view->energySlow);
    save (paintAt (*p.view, 1.0f), "spin1.png");
    { auto im = paintAt (*p.view, 2.0f); save (im, "spin2.png"); save (im.getClippedImage ({1180, 900, 420, 90}).rescaled (840, 180), "meter.png"); }
    printf ("meter %f tint %f led0 %s led10 %s lamp %s\n", p.view->meter, p.view->tint, p.view->ledColour[0].toDisplayString(true).toRawUTF8(), p.view->ledColour[10].toDisplayString(true).toRawUTF8(), p.view->softClipColour.toDisplayString(true).toRawUTF8());
    p.harness.set (ParamIds::amount, 25.0f);
    p.run (1.5, [&] { p.playFrame (110.0, 0.5f); });
    save (paintAt (*p.view, 2.0f), "slow2.png");
    printf ("speed %f lens %d\n", p.view->spinSpeed, p.view->optics.lensOn);
}
