#include "editor/PluginEditor.h"
#include "framework/Toolbar.h"
#include "panel/FunView.h"
#include "support/ProcessorHarness.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// The panel and the toolbar at rest, at interface sizes 100 % and 200 %, against reference pictures
// in tests/resources/references: whatever only a picture shows (colours, offsets, texts, artwork)
// is pinned by them all at once. Each channel of each pixel may differ by a few steps; more fails,
// and the picture made is left in the test artefacts folder to look at.
//
// After an intended change of the look, run this test with TORNELIX_REGENERATE_REFERENCES=1: it
// then rewrites the references instead of comparing (and fails, so that a run with the variable
// set never passes unnoticed). Look at the new pictures before committing them. Nothing else ever
// writes them. The panel's pictures are shrunk by averaging blocks of pixels, to keep them small;
// an offset of a pixel still moves the averages of the blocks it crosses by far more than the
// tolerance.
namespace
{
constexpr int tolerance = 3; // steps of 255, per channel

bool regenerating()
{
    const char* v = std::getenv ("TORNELIX_REGENERATE_REFERENCES");
    return v != nullptr && std::strcmp (v, "1") == 0;
}

juce::File referenceFile (const juce::String& name)
{
    return juce::File (TORNELIX_SOURCE_DIR).getChildFile ("tests/resources/references").getChildFile (name + ".png");
}

// The picture shrunk by the average of each `factor` x `factor` block (only whole blocks).
juce::Image shrunk (const juce::Image& image, int factor)
{
    const auto w = image.getWidth() / factor, h = image.getHeight() / factor;
    juce::Image out (juce::Image::ARGB, w, h, true);
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int sum[4] {};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const auto c = in.getPixelColour (x * factor + dx, y * factor + dy);
                    sum[0] += c.getAlpha();
                    sum[1] += c.getRed();
                    sum[2] += c.getGreen();
                    sum[3] += c.getBlue();
                }
            const auto n = factor * factor;
            const auto avg = [n] (int s) { return (juce::uint8) ((s + n / 2) / n); };
            out.setPixelAt (x, y, juce::Colour (avg (sum[1]), avg (sum[2]), avg (sum[3]), avg (sum[0])));
        }
    return out;
}

void write (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

// Compares the picture with its reference, or rewrites the reference when regenerating.
void compareWithReference (const juce::Image& made, const juce::String& name)
{
    SCOPED_TRACE (name);
    const auto file = referenceFile (name);
    if (regenerating())
    {
        write (made, file);
        FAIL() << "rewrote " << file.getFullPathName() << " (TORNELIX_REGENERATE_REFERENCES=1)";
    }

    const auto reference = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reference.isValid()) << "no reference " << file.getFullPathName();
    ASSERT_EQ (reference.getWidth(), made.getWidth());
    ASSERT_EQ (reference.getHeight(), made.getHeight());

    int differing = 0, worst = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < made.getHeight(); ++y)
        for (int x = 0; x < made.getWidth(); ++x)
        {
            const auto a = made.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            const auto d = std::max ({ std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
            worst = std::max (worst, d);
            if (d > tolerance)
            {
                where = differing++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            }
        }
    if (differing > 0)
        write (made, juce::File (TORNELIX_TEST_ARTEFACTS).getChildFile ("references").getChildFile (name + ".png"));
    EXPECT_EQ (differing, 0) << "pixels beyond the tolerance, in " << where.toString() << ", worst by " << worst;
}

juce::Image panelAtRest (float scale)
{
    testsupport::ProcessorHarness harness { "reference-panel" };
    FunView view (harness.processor);
    view.setSize (900, 500);
    view.setLogos (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize));
    // Four seconds of frames: every animation has come to rest.
    double t = 100.0;
    for (int i = 0; i < 240; ++i)
        view.advance (t += 1.0 / 60.0, 1.0 / 60.0);

    juce::Image picture (juce::Image::ARGB, (int) std::ceil (900 * scale), (int) std::ceil (500 * scale), true);
    juce::Graphics g (picture);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.markChanged();
    view.paint (g);
    return picture;
}

juce::Image toolbarAtRest (float scale)
{
    testsupport::ProcessorHarness harness { "reference-toolbar" };
    ka::Hooks hooks;
    hooks.logo = juce::ImageCache::getFromMemory (BinaryData::kelvane_png, BinaryData::kelvane_pngSize);
    hooks.font = TornelixAudioProcessorEditor::barFont();
    hooks.product = harness.session.config.product;
    hooks.version = harness.session.config.version;
    ka::Toolbar toolbar (harness.session, std::move (hooks));
    toolbar.setBounds (0, 0, 900, 30);
    toolbar.timerCallback(); // what it shows: the preset's name, undo and redo
    return toolbar.createComponentSnapshot ({ 0, 0, 900, 30 }, true, scale);
}

TEST (ReferencePictures, PanelAtRest)
{
    compareWithReference (shrunk (panelAtRest (1.0f), 3), "panel-100");
    compareWithReference (shrunk (panelAtRest (2.0f), 6), "panel-200");
}

TEST (ReferencePictures, ToolbarAtRest)
{
    compareWithReference (toolbarAtRest (1.0f), "toolbar-100");
    compareWithReference (toolbarAtRest (2.0f), "toolbar-200");
}
} // namespace
