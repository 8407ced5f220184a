#include "engine/dsp/Voicing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace v = txdsp::voicing;

namespace
{
double toDb (double gain) { return 20.0 * std::log10 (gain); }
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (Voicing, FoldMakeupAtTellingSettings)
{
    struct Row { const char* name; float amount, squash, drive; bool bipolar; double gainDb; double tolerance; };
    const Row rows[] = {
        { "all at zero, Unipolar", 0.0f, 0.0f, 0.0f, false, 30.041443, 1e-4 },
        { "all at zero, Bipolar", 0.0f, 0.0f, 0.0f, true, 32.141441, 1e-4 },
        { "amount 5 %: halfway to the 10 % entry", 5.0f, 0.0f, 0.0f, false, 27.3707, 1e-3 },
        { "amount 100 % Unipolar", 100.0f, 0.0f, 0.0f, false, 0.5, 1e-4 },
        { "amount 100 % Bipolar", 100.0f, 0.0f, 0.0f, true, -0.4, 1e-4 },
        { "amount 100 %: squash and drive are not taken back", 100.0f, 70.0f, 18.0f, true, -0.4, 1e-4 },
        { "amount 80 % Uni: full blend", 80.0f, 40.0f, -6.0f, false, 0.0, 1e-4 },
        // Below full blend (w = 0.5 at 40 %): half of squash/2 + drive - kept is taken back.
        { "amount 40 %, drive +6 dB", 40.0f, 0.0f, 6.0f, false, 7.5 - 0.5 * 6.0, 1e-3 },
        { "amount 40 %, squash 50 %", 40.0f, 50.0f, 0.0f, false, 7.5 - 0.1 - 0.5 * (25.0 - 11.3), 1e-3 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (toDb (v::foldMakeupGain (r.amount, r.squash, r.drive, r.bipolar)), r.gainDb, r.tolerance) << r.name;

    EXPECT_NEAR (v::foldMakeupGain (0.0f, 0.0f, 0.0f, false), 31.77f, 0.01f);
}

TEST (Voicing, MakeupTablesAreHitOnTheirGrid)
{
    for (int i = 1; i <= 10; ++i)
    {
        // With amount at a grid point, 80 % blend or more, or the dry share taken out by zero
        // squash and drive, the makeup is the table entry.
        const float amount = 10.0f * (float) i;
        EXPECT_NEAR (v::distortionMakeupDb (amount, false), v::distortionMakeupUni[i], 1e-4f) << amount;
        EXPECT_NEAR (v::distortionMakeupDb (amount, true), v::distortionMakeupBip[i], 1e-4f) << amount;
    }
    for (int j = 0; j <= 4; ++j)
        EXPECT_NEAR (v::keptMakeupDb (25.0f * (float) j), v::squashKeptMakeupDb[j], 1e-4f) << 25 * j << " %";
    EXPECT_NEAR (v::keptMakeupDb (62.5f), 0.5f * (11.3f + 21.6f), 1e-4f);
    EXPECT_NEAR (v::keptMakeupDb (150.0f), 32.5f, 1e-4f);
    EXPECT_EQ (v::keptMakeupDb (-5.0f), 0.0f);
    EXPECT_EQ (v::keptMakeupDb (notANumber), 0.0f);
}

TEST (Voicing, SquashDrift)
{
    struct Row { const char* name; float amount, squash; bool bipolar; float db; };
    const Row rows[] = {
        { "squash 60 %, amount 30 %, Bipolar", 30.0f, 60.0f, true, 2.82f },
        { "squash 50 %: row 0", 20.0f, 50.0f, false, -3.6f },
        { "squash 25 %: half of row 0", 20.0f, 25.0f, false, -1.8f },
        { "squash 100 %: row 1", 45.0f, 100.0f, true, 4.7f },
        { "squash above 100 % counts as 100 %", 45.0f, 180.0f, true, 4.7f },
        { "between columns", 15.0f, 50.0f, false, -2.75f },
        { "no squash", 30.0f, 0.0f, true, 0.0f },
        { "amount 80 % and up", 80.0f, 70.0f, false, 0.0f },
        { "amount 95 %", 95.0f, 70.0f, true, 0.0f },
        { "negative amount counts as 0", -20.0f, 70.0f, true, 0.0f },
        { "NaN amount", notANumber, 70.0f, true, 0.0f },
        { "NaN squash", 30.0f, notANumber, true, 0.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (v::squashDriftDb (r.amount, r.squash, r.bipolar), r.db, 1e-4f) << r.name;
}

TEST (Voicing, MakeupHasNoStepsAlongTheKnobs)
{
    // Turning "amount" or "squash" slowly never makes the level jump: the tables join up,
    // including the 0 % start value, the 50 % squash row change and the 80 % blend edge.
    for (bool bipolar : { false, true })
        for (float squash : { 0.0f, 30.0f, 50.0f, 75.0f, 100.0f })
        {
            double previous = toDb (v::foldMakeupGain (0.0f, squash, 3.0f, bipolar));
            for (float amount = 0.01f; amount <= 100.0f; amount += 0.01f)
            {
                const double db = toDb (v::foldMakeupGain (amount, squash, 3.0f, bipolar));
                ASSERT_LT (std::abs (db - previous), 0.1) << "amount " << amount << " squash " << squash << " bipolar " << bipolar;
                previous = db;
            }
        }
    for (bool bipolar : { false, true })
        for (float amount : { 0.0f, 15.0f, 40.0f, 79.9f, 90.0f })
        {
            double previous = toDb (v::foldMakeupGain (amount, 0.0f, 0.0f, bipolar));
            for (float squash = 0.01f; squash <= 100.0f; squash += 0.01f)
            {
                const double db = toDb (v::foldMakeupGain (amount, squash, 0.0f, bipolar));
                ASSERT_LT (std::abs (db - previous), 0.1) << "amount " << amount << " squash " << squash;
                previous = db;
            }
        }
}

TEST (Voicing, FoldCountBlendDriveAndTone)
{
    struct Row { float amount; float blend; float count; };
    const Row rows[] = { { 0.0f, 0.0f, 9.0f }, { 40.0f, 0.5f, 9.0f }, { 80.0f, 1.0f, 9.0f },
                         { 90.0f, 1.0f, 12.0f }, { 100.0f, 1.0f, 15.0f }, { notANumber, 1.0f, 9.0f } };
    for (const auto& r : rows)
    {
        EXPECT_NEAR (v::foldBlendTarget (r.amount), r.blend, 1e-6f) << r.amount;
        EXPECT_NEAR (v::foldCount (r.amount), r.count, 1e-5f) << r.amount;
    }
    EXPECT_EQ (v::foldCount (100.0f), 15.0f) << "exactly 15 at full amount";

    EXPECT_NEAR (toDb (v::driveGain (0.0f)), 6.02, 1e-4);
    EXPECT_NEAR (toDb (v::driveGain (-12.0f)), -5.98, 1e-4);
    EXPECT_EQ (v::foldLimit (v::driveGain (0.0f)), 1.0f);
    EXPECT_EQ (v::foldLimit (v::driveGain (-12.0f)), 1.0f);
    EXPECT_NEAR (toDb (v::foldLimit (v::driveGain (12.0f))), 12.0, 1e-4);
    EXPECT_EQ (v::foldLimit (notANumber), 1.0f);

    EXPECT_EQ (v::toneFrequency (16000.0f, 44100.0), 16000.0f);
    EXPECT_EQ (v::toneFrequency (16000.0f, 22050.0), 9922.5f);
    EXPECT_EQ (v::toneFrequency (notANumber, 48000.0), 21600.0f);

    EXPECT_GT (v::outputFactor (false), 0.0f);
    EXPECT_LT (v::outputFactor (true), 0.0f) << "Bipolar's map inverts, its factor turns it back";
}
