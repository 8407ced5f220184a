#include "DiscHarness.h"
#include "panel/DiscLens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

// The disc's two optics passes frame by frame against the pixels they made before they were
// vectorised: for each kind of frame the panel renders (at rest, turned, slow spins whose blur
// fades in across the annulus, steady and accelerating spins, the lens with loud audio, the
// whole-turn blur) at display scales 1, 1.5 and 2, a checksum of the blurred polar picture and
// of the final disc pixels, recorded from the scalar passes and kept below. Each frame is
// rendered with its rows cut into slices in several ways, which must all give those pixels.
using disctest::Panel;

namespace
{
constexpr float scales[] { 1.0f, 1.5f, 2.0f };

struct Frame
{
    const char* name;
    float rotation, rotCos, rotSin; // turns, and the cosine and sine of that angle
    float smear[3];                 // turns, at each of `scales`
    bool lens;
};

// The blur at the outer edge from 0.8 device pixels up is built; from 0.8 to 2.5 pixels long it
// fades in, so the two slow spins keep part of the annulus sharp and part blended.
const Frame frames[] {
    { "rest", 0.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 0.0f }, false },
    { "turned, no blur", 0.3f, -0.309016994f, 0.951056516f, { 0.0f, 0.0f, 0.0f }, false },
    { "slowest spin", 0.1f, 0.809016994f, 0.587785252f, { 0.0012f, 0.0008f, 0.0006f }, false },
    { "slow spin", 0.45f, -0.951056516f, 0.309016994f, { 0.003f, 0.002f, 0.0015f }, false },
    { "steady spin", 0.3f, -0.309016994f, 0.951056516f, { 0.02f, 0.02f, 0.02f }, false },
    { "accelerating, 1", 0.1f, 0.809016994f, 0.587785252f, { 0.035f, 0.035f, 0.035f }, false },
    { "accelerating, 2", 0.45f, -0.951056516f, 0.309016994f, { 0.05f, 0.05f, 0.05f }, false },
    { "accelerating, 3", 0.8f, 0.309016994f, -0.951056516f, { 0.07f, 0.07f, 0.07f }, false },
    { "lens, still disc", 0.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 0.0f }, true },
    { "lens, slow spin", 0.62f, -0.728968627f, -0.684547106f, { 0.003f, 0.002f, 0.0015f }, true },
    { "lens, loud audio", 0.62f, -0.728968627f, -0.684547106f, { 0.3f, 0.3f, 0.3f }, true },
    { "whole-turn blur", 0.9f, 0.809016994f, -0.587785252f, { 1.0f, 1.0f, 1.0f }, false },
    { "whole-turn blur with lens", 0.9f, 0.809016994f, -0.587785252f, { 1.0f, 1.0f, 1.0f }, true },
};

struct Sums
{
    uint64_t blur, pixels; // blur 0 where the frame builds no blur
};

// Recorded from the scalar passes, by scale and frame.
const Sums expected[std::size (scales)][std::size (frames)] {
    // clang-format off
    { // scale 1
        { 0x0000000000000000ull, 0x182eaf75647c2270ull }, // rest
        { 0x0000000000000000ull, 0x03bfff237862c57cull }, // turned, no blur
        { 0x4c8815289fb7337cull, 0xaea21babf1027974ull }, // slowest spin
        { 0x65445e76e6bd7c30ull, 0x86734cd32ed7d2d1ull }, // slow spin
        { 0x75cc6d06dadf8cdcull, 0x6fad907dd724ddb0ull }, // steady spin
        { 0x96e774a7809228b0ull, 0x07b68d7f70919804ull }, // accelerating, 1
        { 0xe366a5c39dd95ef2ull, 0x76e4d187dfe40d79ull }, // accelerating, 2
        { 0xcda68344cd4baf76ull, 0x6886e6d6a6f4d678ull }, // accelerating, 3
        { 0x0000000000000000ull, 0x83dcb16704b1b2f9ull }, // lens, still disc
        { 0x65445e76e6bd7c30ull, 0xb1ba946dd23efcaeull }, // lens, slow spin
        { 0xc923496f39a1388full, 0xe67a80de4f6da0f8ull }, // lens, loud audio
        { 0x72e7427089d629d4ull, 0x3a6cd977fcf1b419ull }, // whole-turn blur
        { 0x72e7427089d629d4ull, 0x74793e3c9c71da8eull }, // whole-turn blur with lens
    },
    { // scale 1.5
        { 0x0000000000000000ull, 0x54672024fc25c0aeull }, // rest
        { 0x0000000000000000ull, 0x8e4756d49e49c158ull }, // turned, no blur
        { 0xa1725ccf794f7b1aull, 0xadb1584188ee6414ull }, // slowest spin
        { 0x3c07f426d9dcbd41ull, 0xbe5631adbe020c90ull }, // slow spin
        { 0xf84cbf9d8a0977c2ull, 0xb0c71ee4d6ee5d6aull }, // steady spin
        { 0xdee5b8a29eb2297bull, 0x6bb963057238a12aull }, // accelerating, 1
        { 0x7bde7db7f8b3b8faull, 0x9876cec723c3404dull }, // accelerating, 2
        { 0x3e2cb93c8ab4f502ull, 0x99dfdb8830dd52b1ull }, // accelerating, 3
        { 0x0000000000000000ull, 0xda4f956083c7fa0aull }, // lens, still disc
        { 0x3c07f426d9dcbd41ull, 0xd200dc604341e9beull }, // lens, slow spin
        { 0xfee8cef73a933337ull, 0x9d7be7f3c1f02424ull }, // lens, loud audio
        { 0xce2914d8eee4caeaull, 0x0c4148663cc4d304ull }, // whole-turn blur
        { 0xce2914d8eee4caeaull, 0xf95629e46851ed31ull }, // whole-turn blur with lens
    },
    { // scale 2
        { 0x0000000000000000ull, 0x3d7c829c17c7c5ccull }, // rest
        { 0x0000000000000000ull, 0x157fc949af47482eull }, // turned, no blur
        { 0x207b1dd588151391ull, 0x8fec0f13c1b18095ull }, // slowest spin
        { 0x747af38ee73ad885ull, 0xc93c3427496b8ebcull }, // slow spin
        { 0x3c72e4df503fbc2full, 0x35d3bdddac95c6b6ull }, // steady spin
        { 0x93204f20b3f0b141ull, 0xac768e1777377dcdull }, // accelerating, 1
        { 0xa83ea87af7e7122eull, 0xaab1e69735da3f07ull }, // accelerating, 2
        { 0x85cb8a0be6cedc78ull, 0x9811b1dd57abe6fbull }, // accelerating, 3
        { 0x0000000000000000ull, 0x100fe390a73c3239ull }, // lens, still disc
        { 0x747af38ee73ad885ull, 0x34878769de934d81ull }, // lens, slow spin
        { 0x04a3c6e5b47cef2eull, 0x479f8bf9cea898cbull }, // lens, loud audio
        { 0x7961b2609a6705e0ull, 0x34bd2d65c50dace8ull }, // whole-turn blur
        { 0x7961b2609a6705e0ull, 0x19ca11a2f7ad236dull }, // whole-turn blur with lens
    },
    // clang-format on
};

uint64_t checksum (const std::vector<uint32_t>& pixels)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (auto p : pixels)
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((p >> (8 * b)) & 0xffu)) * 1099511628211ull;
    return h;
}

// A lens field of fixed pseudo-random displacements: up to 14 logical pixels across, 0.02 turns
// along the circle and 9 pixels along the radius, so that some samples reach past the picture's
// edge and past the polar picture's first and last rows.
void fillLens (std::vector<float>& lens)
{
    uint32_t x = 777;
    const float size[4] { 14.0f, 14.0f, 0.02f, 9.0f };
    for (size_t i = 0; i < lens.size(); ++i)
    {
        x = x * 1664525u + 1013904223u;
        lens[i] = ((float) (x >> 8) / 8388608.0f - 1.0f) * size[i % 4];
    }
}

// Row ranges that cut [0, n) into slices: whole, unevenly, and every row alone.
std::vector<std::vector<int>> cutsOf (int n)
{
    std::vector<int> single { 0 };
    for (int i = 1; i <= n; ++i)
        single.push_back (i);
    return { { 0, n }, { 0, 1, 2, 7, n / 3, n / 3 + 1, n - 3, n }, single };
}

// Sets the optics up as the panel's frame step does for that frame at that scale.
bool setUp (fundisc::Optics& o, const Frame& f, float smear)
{
    o.rotation = f.rotation;
    o.rotCos = f.rotCos;
    o.rotSin = f.rotSin;
    o.smear = smear;
    o.smearOn = smear * juce::MathConstants<float>::twoPi * o.scale * fundisc::Optics::outerRadius > 0.8f;
    o.intensity = fundisc::smoothstep ((smear - 0.004f) / 0.066f);
    o.buildSrgb (1.0f + 0.25f * o.intensity);
    o.lensOn = f.lens;
    if (f.lens)
        fillLens (o.lens);
    else
        std::fill (o.lens.begin(), o.lens.end(), 0.0f);
    o.prepareLensSteps();
    return o.smearOn;
}
} // namespace

TEST (DiscFrames, EveryFrameKeepsItsPixelsInEverySlicing)
{
    Panel p;
    auto& v = *p.view;
    std::string table;
    for (size_t s = 0; s < std::size (scales); ++s)
    {
        v.prepareCd (scales[s]);
        auto& o = v.optics;
        const auto cells = (size_t) o.polarRows * (size_t) o.polarAngles;
        table += "    { // scale " + juce::String (scales[s]).toStdString() + "\n";

        for (size_t i = 0; i < std::size (frames); ++i)
        {
            const auto& f = frames[i];
            const bool blurred = setUp (o, f, f.smear[s]);
            const auto& want = expected[s][i];
            Sums got { 0, 0 };

            if (blurred)
            {
                for (const auto& cuts : cutsOf (o.polarRows))
                {
                    o.smearPixels.assign (cells, 0xdeadbeefu);
                    for (size_t c = 0; c + 1 < cuts.size(); ++c)
                        o.buildSmear (cuts[c], cuts[c + 1]);
                    const auto sum = checksum (o.smearPixels);
                    EXPECT_EQ (sum, want.blur) << f.name << ", scale " << scales[s] << ", blur in " << cuts.size() - 1 << " slices";
                    got.blur = sum;
                }
            }

            // Both forms of the render pass where the processor runs the eight-lane one.
            std::vector<uint32_t> out (v.discSource.size());
            for (const bool wide : { false, true })
            {
                if (wide && ! fundisc::Optics::wideLanesRun())
                    continue;
                o.wideLanes = wide;
                for (const auto& cuts : cutsOf (o.size))
                {
                    out = disctest::markedAnnulus (o, v.discSource);
                    for (size_t c = 0; c + 1 < cuts.size(); ++c)
                        o.renderRows (out.data(), cuts[c], cuts[c + 1]);
                    const auto sum = checksum (out);
                    EXPECT_EQ (sum, want.pixels) << f.name << ", scale " << scales[s] << ", in " << cuts.size() - 1 << " slices"
                                                 << (wide ? ", eight lanes" : ", four lanes");
                    got.pixels = sum;
                }
            }
            o.wideLanes = fundisc::Optics::wideLanesRun();
            if (i == 0)
            {
                EXPECT_EQ (out, v.discSource) << "at rest, the still picture, scale " << scales[s];
            }

            char row[128];
            std::snprintf (row, sizeof (row), "        { 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull }, // %s\n", got.blur, got.pixels, f.name);
            table += row;
        }
        table += "    },\n";
    }
    if (HasFailure())
        std::printf ("The checksums now:\n%s", table.c_str());
}

TEST (DiscFrames, BalancedSlicesCutAtEqualShares)
{
    // Each bound is the first row before which the rows weigh at least i / slices of the whole.
    struct Row
    {
        const char* name;
        std::vector<int> weights;
        int slices;
        std::vector<int> bounds;
    };
    const Row rows[] {
        { "even halves", { 1, 1, 1, 1 }, 2, { 0, 2, 4 } },
        { "ten rows in three", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 3, { 0, 4, 7, 10 } },
        { "a heavy row alone", { 1, 10, 1 }, 3, { 0, 2, 3 } },
        { "more slices than rows", { 5, 5 }, 4, { 0, 1, 2 } },
        { "one slice", { 3, 4, 5 }, 1, { 0, 3 } },
        { "no rows", {}, 4, { 0 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (fundisc::balancedSlices (r.weights, r.slices), r.bounds) << r.name;
}

TEST (DiscFrames, EachPassIsCutIntoSlicesOfAboutEqualWork)
{
    Panel p;
    auto& v = *p.view;
    for (float scale : scales)
    {
        v.prepareCd (scale);
        const auto& o = v.optics;

        // The render pass, its rows weighed by their pixels and 16 more: no slice weighs more than
        // its share of the whole and one row, where four slices of rows hold 69, 100, 100 and
        // 69 thousand pixels at scale 2.
        const auto& b = o.renderSlices;
        constexpr auto slices = fundisc::Optics::slicesPerPass;
        ASSERT_GE (b.size(), 2u);
        EXPECT_EQ (b.front(), 0);
        EXPECT_EQ (b.back(), o.size);
        EXPECT_LE ((int) b.size() - 1, slices);
        const auto weightBefore = [&o] (int row) { return 4 * o.rowQuads[(size_t) row] + 16 * row; };
        int heaviest = 0;
        for (int r = 0; r < o.size; ++r)
            heaviest = std::max (heaviest, weightBefore (r + 1) - weightBefore (r));
        for (size_t i = 0; i + 1 < b.size(); ++i)
        {
            ASSERT_LT (b[i], b[i + 1]) << scale;
            EXPECT_LE (weightBefore (b[i + 1]) - weightBefore (b[i]), weightBefore (o.size) / slices + heaviest)
                << "slice " << i << ", scale " << scale;
        }

        // The blur pass: whole groups of four rows, the last one ending with the picture.
        const auto& m = o.smearSlices;
        ASSERT_GE (m.size(), 2u);
        EXPECT_EQ (m.front(), 0);
        EXPECT_EQ (m.back(), o.polarRows);
        EXPECT_LE ((int) m.size() - 1, slices);
        for (size_t i = 0; i + 1 < m.size(); ++i)
        {
            EXPECT_EQ (m[i] % 4, 0) << scale;
            EXPECT_LE (m[i + 1] - m[i], 4 * ((o.polarRows + 3) / 4 / slices + 1)) << scale;
        }
    }
}

TEST (DiscFrames, SliceTablesRunEveryRowOnceWithAnyNumberOfHelpers)
{
    juce::ThreadPool pool (3);
    for (int helpers = 0; helpers <= 3; ++helpers)
    {
        fundisc::SliceRunner runner (pool, helpers);
        const std::vector<int> tables[] { { 0, 1 }, { 0, 5, 6, 40 }, fundisc::balancedSlices (std::vector<int> (368, 3), 32) };
        for (const auto& bounds : tables)
        {
            std::vector<std::atomic<int>> seen ((size_t) bounds.back());
            runner.run (bounds, [&] (int from, int to) {
                for (int i = from; i < to; ++i)
                    ++seen[(size_t) i];
            });
            for (size_t i = 0; i < seen.size(); ++i)
                ASSERT_EQ (seen[i].load(), 1) << helpers << " helpers, " << bounds.size() - 1 << " slices, row " << i;
            EXPECT_TRUE (runner.idle());
        }
    }
}

TEST (DiscFrames, ThePanelsFramesAreTheSameInlineAndOnThePool)
{
    // Through the panel's own frame step, with the lens and a blur rebuilt: the pool's threads
    // claiming the slices give the pixels the calling thread alone gives.
    for (float scale : scales)
    {
        Panel p;
        auto& v = *p.view;
        v.displayScale = scale;
        p.startAudio();
        p.harness.set (ParamIds::amount, 80.0f);
        p.run (1.0, [&] { p.playFrame (90.0, 0.6f); });
        ASSERT_TRUE (v.discLens()) << scale;

        std::vector<uint32_t> pixels, blur;
        for (int helpers : { 0, 3, 1 })
        {
            v.sliceRunner.setHelpers (helpers);
            v.discPixels = disctest::markedAnnulus (v.optics, v.discSource);
            std::fill (v.optics.smearPixels.begin(), v.optics.smearPixels.end(), 0xdeadbeefu);
            v.optics.smearBuilt = -1.0f; // the blur pass runs too
            ASSERT_TRUE (v.renderOptics (true)) << scale;
            ASSERT_TRUE (v.optics.smearDirty);
            if (pixels.empty())
            {
                pixels = v.discPixels;
                blur = v.optics.smearPixels;
                continue;
            }
            EXPECT_TRUE (v.discPixels == pixels) << helpers << " helpers, scale " << scale;
            EXPECT_TRUE (v.optics.smearPixels == blur) << helpers << " helpers, scale " << scale;
        }
        EXPECT_EQ (std::count (pixels.begin(), pixels.end(), 0xdeadbeefu), 0) << scale;
    }
}

TEST (DiscFrames, TheLensBendsFramesWithinALevelOfTheLibrarysAngles)
{
    // The lens field's angles are found several at a time, each the float nearest the true angle;
    // the C library's atan2f, one at a time, misses that float by its last bit for some angles.
    // Frames bent by either field differ by at most one level in any channel.
    Panel p;
    auto& v = *p.view;
    std::vector<float> source ((size_t) (fundisc::fieldRows * fundisc::bins * 2));
    juce::Random random (5);
    for (auto& x : source)
        x = random.nextFloat() * 80.0f - 40.0f;
    const fundisc::Angles library = [] (const float* y, const float* x, float* out, int n) noexcept {
        for (int i = 0; i < n; ++i)
            out[i] = std::atan2 (y[i], x[i]);
    };

    for (size_t s = 0; s < std::size (scales); ++s)
    {
        v.prepareCd (scales[s]);
        auto& o = v.optics;
        for (const auto& f : frames)
        {
            if (! f.lens)
                continue;
            if (setUp (o, f, f.smear[s]))
            {
                o.smearPixels.resize ((size_t) o.polarRows * (size_t) o.polarAngles);
                o.buildSmear (0, o.polarRows);
            }
            for (const auto mode : { 0.0f, 0.6f, 1.0f })
            {
                const fundisc::LensShape shape { 1.0f, 0.8f, mode, 0.3f, o.intensity };
                std::vector<uint32_t> ours (v.discSource.size()), theirs (ours.size());
                fundisc::buildLensField (o.lens, source, shape);
                o.prepareLensSteps();
                const auto field = o.lens;
                o.renderRows (ours.data(), 0, o.size);
                fundisc::buildLensField (o.lens, source, shape, library);
                o.prepareLensSteps();
                o.renderRows (theirs.data(), 0, o.size);

                size_t angleCells = 0;
                for (size_t i = 2; i < field.size(); i += 4)
                    angleCells += field[i] != o.lens[i] ? 1 : 0;
                EXPECT_GT (angleCells, 0u) << "the two fields are the same: nothing is compared";
                int largest = 0;
                for (size_t i = 0; i < ours.size(); ++i)
                    for (int b = 0; b < 32; b += 8)
                        largest = std::max (largest, std::abs ((int) ((ours[i] >> b) & 0xffu) - (int) ((theirs[i] >> b) & 0xffu)));
                EXPECT_LE (largest, 1) << f.name << ", mode " << mode << ", scale " << scales[s];
            }
        }
    }
}

TEST (DiscFrames, TheLensFieldKeepsItsValues)
{
    // The lens field, a row's cells worked out several at a time, against checksums of its bits
    // recorded from the form that worked them out one by one, for a pseudo-random source in each
    // style, half way between them, quiet and with the blur's light.
    std::vector<float> source ((size_t) (fundisc::fieldRows * fundisc::bins * 2));
    juce::Random random (23);
    for (auto& x : source)
        x = random.nextFloat() * 84.0f - 42.0f;
    std::vector<float> lens ((size_t) (fundisc::fieldRows * fundisc::bins * 4));

    struct Row
    {
        fundisc::LensShape shape;
        uint64_t sum;
    };
    const Row rows[] {
        { { 1.0f, 1.0f, 0.0f, 0.3f, 0.0f }, 0x413171a25715fa4full },
        { { 0.7f, 0.4f, 0.5f, 0.91f, 0.6f }, 0xa20348dbd374f423ull },
        { { 0.35f, 0.0f, 1.0f, 0.0f, 1.0f }, 0x4b6df7a95887f363ull },
        { { 0.9f, 0.8f, 0.8f, 0.55f, 0.2f }, 0x66697e2884e5dc34ull },
    };
    for (const auto& r : rows)
    {
        fundisc::buildLensField (lens, source, r.shape);
        uint64_t h = 14695981039346656037ull; // FNV-1a over the bits
        for (auto v : lens)
        {
            uint32_t bits;
            std::memcpy (&bits, &v, sizeof (bits));
            h = (h ^ bits) * 1099511628211ull;
        }
        EXPECT_EQ (h, r.sum) << "mode " << r.shape.mode << ": 0x" << std::hex << h;
    }
}
