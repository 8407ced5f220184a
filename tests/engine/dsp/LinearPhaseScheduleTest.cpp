#include "SignalTools.h"
#include "support/ProcessorProbe.h"

#include "engine/dsp/LinearPhaseSplit.h"
#include "engine/dsp/SplitBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// When the linear-phase split does its partition work: spread evenly over the samples of a block,
// and, in the processor, at block boundaries half a block apart for the two channels, so that no
// sample carries the work of a whole block or of both channels at once.
namespace txdsp
{
struct LinearPhaseSplitProbe
{
    static int64_t partitions (const LinearPhaseSplit& s) { return s.partitions; }
    static int64_t blockPos (const LinearPhaseSplit& s) { return s.blockPos; }

    // Processes x and returns, per sample, the partitions of the next block's result that sample
    // did (the rest of a block's partitions is done at its boundary, counted on its last sample).
    static std::vector<int64_t> workPerSample (LinearPhaseSplit& s, const std::vector<float>& x)
    {
        std::vector<int64_t> work;
        for (auto v : x)
        {
            const auto before = s.partitionsDone;
            s.process (v);
            work.push_back (s.blockPos == 0 ? s.partitions - before : s.partitionsDone - before);
        }
        return work;
    }
};
} // namespace txdsp

using txdsp::LinearPhaseSplitProbe;

TEST (LinearPhaseSchedule, NoSampleOwesMoreThanItsShareOfThePartitions)
{
    const auto x = signaltools::noise (12 * 256, 5u);
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        txdsp::SplitBank bank;
        ASSERT_TRUE (bank.prepare (rate));
        for (int spread : { 256, 100, 32, 1 })
            for (bool glide : { false, true })
            {
                SCOPED_TRACE (std::to_string (rate) + " Hz, spread over " + std::to_string (spread) + (glide ? ", gliding" : ""));
                txdsp::LinearPhaseSplit split;
                ASSERT_TRUE (split.prepare (bank, 6.0f, 0, spread));
                if (glide)
                    split.setTarget (8.5f); // two or three kernels per block for ten blocks
                const auto P = LinearPhaseSplitProbe::partitions (split);
                ASSERT_GT (P, 4);
                const auto work = LinearPhaseSplitProbe::workPerSample (split, x);

                // P (n + 1) / spread partitions are due after sample n: at most P / spread + 1 a
                // sample, nothing after the spread, the whole block's worth by its end.
                const auto share = P / spread + 1;
                for (size_t i = 0; i < work.size(); ++i)
                {
                    const auto n = (int) (i % 256);
                    ASSERT_LE (work[i], share) << "sample " << n << " of block " << i / 256;
                    if (n >= spread)
                    {
                        ASSERT_EQ (work[i], 0) << "sample " << n << " of block " << i / 256;
                    }
                }
                for (size_t b = 256; b < work.size(); b += 256)
                {
                    int64_t sum = 0;
                    for (size_t i = b; i < b + 256; ++i)
                        sum += work[i];
                    EXPECT_EQ (sum, P) << "block " << b / 256;
                }
            }
    }
}

TEST (LinearPhaseSchedule, TheSecondChannelsBlocksStartHalfABlockLater)
{
    TornelixAudioProcessor p;
    for (double rate : { 44100.0, 96000.0 })
        for (int block : { 32, 512 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (block));
            p.prepareToPlay (rate, block);
            const auto& left = ProcessorProbe::split (p, 0);
            const auto& right = ProcessorProbe::split (p, 1);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int i = 0; i < 20; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < block; ++s)
                        buffer.setSample (c, s, 0.1f * (float) std::sin (0.01 * (i * block + s) + c));
                p.processBlock (buffer, midi);
                const auto apart = (LinearPhaseSplitProbe::blockPos (right) - LinearPhaseSplitProbe::blockPos (left) + 256) % 256;
                ASSERT_EQ (apart, 128) << "after block " << i;
            }
        }
}
