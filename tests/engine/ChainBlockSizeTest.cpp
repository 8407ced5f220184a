// The effect chain gives the same output whatever the host's block size: every stage works per
// sample or keeps its own block rhythm (the Linear Phase split's 256-sample blocks, whose heavy
// work is spread over the samples of the block before). The Low Latency crossover glides once per
// chunk, so there the split stays where it is.

#include "ChainHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace chain;

TEST (ChainBlockSize, OutputIsTheSameForEveryBlockSize)
{
    const double rate = 48000.0;
    const auto in = noise (2, 40 * 256 + 77, 0.4f, 11);
    for (int mode : { linearPhase, lowLatency })
    {
        SCOPED_TRACE (mode == linearPhase ? "Linear Phase" : "Low Latency");
        auto runWith = [&] (int block)
        {
            TornelixAudioProcessor p;
            set (p, ParamIds::phase, (float) mode);
            set (p, ParamIds::amount, 90.0f);
            set (p, ParamIds::split, 60.0f);
            p.prepareToPlay (rate, block);
            if (mode == linearPhase)
                set (p, ParamIds::split, 190.0f); // the split glides across the bank while this runs
            return process (p, in, block);
        };
        const auto reference = runWith (512);
        for (int block : { 1, 7, 32, 100, 256, 1000 })
        {
            SCOPED_TRACE (block);
            const auto out = runWith (block);
            for (size_t c = 0; c < out.size(); ++c)
                EXPECT_EQ (out[c], reference[c]) << "channel " << c;
        }
    }
}
} // namespace
