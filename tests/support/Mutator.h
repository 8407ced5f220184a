#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{
// A small mutation fuzzer: inputs grow from real files the plug-in wrote by flipping, inserting,
// deleting and repeating bytes and by splicing in tokens that have broken readers before.
// Inputs that a reader accepted join the pool the next ones are made from.
//
// Run length: TORNELIX_FUZZ_SECONDS per target (default 1); TORNELIX_FUZZ_SEED fixes the start
// (default: from the clock, printed so that a failure can be run again).
class Mutator
{
public:
    Mutator (std::vector<std::string> seeds, std::vector<std::string> tokens);

    std::string next();
    void keep (const std::string& input); // an input the reader accepted
    juce::int64 seed() const noexcept { return startSeed; }

    // Calls `body` with fresh inputs until the run's time is up; returns how many it made.
    int run (const std::function<void (const std::string&)>& body);

    static double secondsPerTarget();

private:
    juce::int64 startSeed;
    juce::Random random;
    std::vector<std::string> pool, dictionary;
};

// The tokens of XML that have hung, crashed or over-read JUCE's parser.
std::vector<std::string> xmlTokens();
} // namespace testsupport
