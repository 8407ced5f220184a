#include "engine/PluginProcessor.h"
#include "engine/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
struct ParametersTest : ::testing::Test
{
    TornelixAudioProcessor processor;

    // The id has to exist: the lookup yields null for an unknown one, and the result is
    // dereferenced here.
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
};

TEST_F (ParametersTest, OrderNamesAndDefaultTexts)
{
    struct Row { const char* id; const char* name; const char* defaultText; bool automatable; };
    const Row rows[] = {
        { "amount", "Wavefold", "0.0 %", true },    { "drive", "Input", "0.0 dB", true },
        { "squash", "Squash", "Off", true },        { "split", "Split", "100 Hz", true },
        { "mode", "Mode", "Unipolar", true },       { "sub", "Sub", "0.0 dB", true },
        { "toneon", "Tone On", "Off", true },       { "tone", "Tone", "16.0 kHz", true },
        { "mix", "Mix", "100.0 %", true },          { "output", "Output", "0.0 dB", true },
        { "safety", "Soft Clipper", "Off", true },  { "phase", "Phase", "Linear Phase", false },
        { "bypass", "Bypass", "Off", true },
    };

    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (juce::String (ParamIds::all[i]), rows[i].id);
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].defaultText);
        EXPECT_EQ (p->isAutomatable(), rows[i].automatable);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 1) << "the hint a host sees for parameters of the first version";
    }
    EXPECT_EQ (processor.getBypassParameter(), &param ("bypass"));
}

TEST_F (ParametersTest, NormalisedToPlainAndTexts)
{
    struct Row { const char* id; float normalised; float plain; const char* text; };
    // Split follows a geometric curve: 50 * 4^0.3 is 75.8, which snaps to 76, where a linear range
    // would give 95. Squash reads "Off" at 0, while 0.001 already reads "0.1 %".
    const Row rows[] = {
        { "split", 0.0f, 50.0f, "50 Hz" },       { "split", 0.5f, 100.0f, "100 Hz" },
        { "split", 1.0f, 200.0f, "200 Hz" },     { "split", 0.3f, 76.0f, "76 Hz" },
        { "tone", 0.0f, 1500.0f, "1.5 kHz" },    { "tone", 1.0f, 16000.0f, "16.0 kHz" },
        { "drive", 0.0f, -12.0f, "-12.0 dB" },   { "drive", 1.0f, 24.0f, "24.0 dB" },
        { "squash", 0.0f, 0.0f, "Off" },         { "squash", 1.0f, 100.0f, "100.0 %" },
        { "squash", 0.001f, 0.1f, "0.1 %" },     { "amount", 0.5f, 50.0f, "50.0 %" },
        { "sub", 0.0f, -24.0f, "-24.0 dB" },     { "output", 1.0f, 12.0f, "12.0 dB" },
        { "mix", 0.25f, 25.0f, "25.0 %" },       { "mode", 1.0f, 1.0f, "Bipolar" },
        { "phase", 1.0f, 1.0f, "Low Latency" },  { "bypass", 1.0f, 1.0f, "On" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + " at " + juce::String (r.normalised));
        auto& p = param (r.id);
        EXPECT_NEAR (p.convertFrom0to1 (r.normalised), r.plain, 1e-3f);
        EXPECT_EQ (p.getText (r.normalised, 100), r.text);
    }

    // Split only ever takes whole hertz.
    for (int i = 0; i <= 1000; ++i)
    {
        const auto hz = param ("split").convertFrom0to1 ((float) i / 1000.0f);
        EXPECT_EQ (hz, std::round (hz));
    }
}

TEST_F (ParametersTest, SnappingOfPlainValues)
{
    struct Row { const char* id; float plain; float snapped; };
    // Tone moves in steps of 10 Hz with halves going up, so 12345 becomes 12350. Values outside
    // the range go to the nearer limit: 1000 becomes 1500.
    const Row rows[] = {
        { "tone", 12344.0f, 12340.0f }, { "tone", 12345.0f, 12350.0f }, { "tone", 1000.0f, 1500.0f },
        { "tone", 20000.0f, 16000.0f }, { "drive", 3.14f, 3.1f },         { "split", 99.5f, 100.0f },
        { "split", 76.4f, 76.0f },      { "mix", 33.37f, 33.4f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + " " + juce::String (r.plain));
        auto& p = param (r.id);
        EXPECT_NEAR (p.getNormalisableRange().snapToLegalValue (r.plain), r.snapped, 1e-3f);
    }
    EXPECT_EQ (param ("tone").getText (param ("tone").convertTo0to1 (12344.0f), 100), "12.3 kHz");
}

// A "tone" value of k250 Hz is k.25 kHz, exactly halfway between k.2 and k.3 in binary as well:
// fixed notation rounds such a tie to the even digit, k.2. k750 Hz (k.75) rounds to k.8 either way.
TEST_F (ParametersTest, ToneTextsAtExactTiesRoundToEven)
{
    auto& tone = param ("tone");
    for (int k = 2; k <= 15; ++k)
    {
        for (const int hundredths : { 25, 75 })
        {
            const auto hz = (float) (k * 1000 + hundredths * 10);
            const auto tenths = hundredths / 10 + ((hundredths / 10) % 2 == 0 ? 0 : 1); // the even neighbour
            const auto expected = juce::String (k) + "." + juce::String (tenths) + " kHz";
            SCOPED_TRACE (hz);
            EXPECT_EQ (tone.getText (tone.convertTo0to1 (hz), 100), expected);
        }
    }
}

TEST_F (ParametersTest, OutOfRangeAndNonFinitePlainValuesStayInRange)
{
    for (const char* id : { "split", "tone" })
    {
        auto& p = param (id);
        // NaN compares false with both limits, so a clamp built on comparisons alone would pass it
        // on.
        for (float v : { -100.0f, 0.0f, 1.0e9f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            const auto n = p.convertTo0to1 (v);
            EXPECT_TRUE (std::isfinite (n)) << id << " " << v;
            EXPECT_GE (n, 0.0f);
            EXPECT_LE (n, 1.0f);
        }
    }
}

// Every text a parameter shows reads back to the value it shows, so a host that accepts typed
// values sets what the user typed.
TEST_F (ParametersTest, ValueTextsReadBack)
{
    for (auto* raw : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
        for (int i = 0; i <= 20; ++i)
        {
            const auto n = (float) i / 20.0f;
            const auto text = p->getText (n, 100);
            const auto back = p->getValueForText (text);
            // Texts are compared, not positions, because showing a value rounds it: split at 0.05
            // reads "54 Hz", which reads back as about 0.0555.
            EXPECT_EQ (p->getText (back, 100), text) << p->getParameterID() << " " << text;
        }
    }

    auto& tone = param ("tone");
    // A bare number counts as hertz, a "k" multiplies by 1000, and letter case and outer blanks
    // make no difference.
    for (const char* typed : { "8.8 kHz", "8800", "8.8k", "8800 Hz", " 8.8 KHZ " })
        EXPECT_NEAR (tone.convertFrom0to1 (tone.getValueForText (typed)), 8800.0f, 0.5f) << typed;
}

TEST_F (ParametersTest, ChoicesStartAtIndexZero)
{
    for (const char* id : { "mode", "toneon", "safety", "phase", "bypass" })
    {
        // The on/off switches are two-item choices too, not bool parameters, so this cast has to
        // succeed for them as well.
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        ASSERT_NE (c, nullptr) << id;
        EXPECT_EQ (c->getIndex(), 0) << id;
        EXPECT_EQ (c->choices.size(), 2) << id;
    }
}
} // namespace
