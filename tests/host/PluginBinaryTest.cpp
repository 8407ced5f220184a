// The built plug-in binaries as LV2 tools and hosts read them: the bundle's turtle, parsed by a
// real turtle reader, and the dynamic symbols each library exports into a host's process.

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace
{
// Runs a tool and returns its standard output; fails the test when it cannot run or fails.
std::string runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << args[0];
        return {};
    }
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_EQ (child.getExitCode(), 0u) << args.joinIntoString (" ");
    return out.toStdString();
}

struct Literal
{
    std::string text, type; // lexical form, XML Schema datatype ("decimal", "integer", ...)
};

// The triples of one of the bundle's turtle files, one a line, as sordi (a real turtle reader)
// writes them: literals with their datatype, relative addresses resolved against the file's own.
std::string bundleTriples (const char* fileName)
{
    const auto turtle = juce::File (TORNELIX_LV2_PATH).getChildFile (fileName);
    EXPECT_TRUE (turtle.existsAsFile()) << fileName;
    return runTool ({ "sordi", "-i", "turtle", "-o", "ntriples", turtle.getFullPathName(),
                      juce::URL::createWithoutParsing ("file://" + turtle.getFullPathName()).toString (false) });
}

TEST (PluginBinary, Lv2ControlRangesAndDefaultsAreFloatLiterals)
{
    const auto triples = bundleTriples ("dsp.ttl");
    const std::regex line (R"re(<([^>]*)> <http://lv2plug\.in/ns/lv2core#(default|minimum|maximum)> "([^"]*)"\^\^<http://www\.w3\.org/2001/XMLSchema#(\w+)> \.)re");
    std::map<std::string, std::map<std::string, Literal>> found; // subject -> property -> literal
    for (std::sregex_iterator it (triples.begin(), triples.end(), line), end; it != end; ++it)
        found[(*it)[1]][(*it)[2]] = { (*it)[3], (*it)[4] };

    juce::ScopedJuceInitialiser_GUI gui;
    TornelixAudioProcessor processor;
    const std::set<std::string> floatTypes { "decimal", "double", "float" };
    for (const auto* id : ParamIds::all)
    {
        SCOPED_TRACE (id);
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        const std::map<std::string, float> expected {
            { "default", p->convertFrom0to1 (p->getDefaultValue()) }, { "minimum", range.start }, { "maximum", range.end }
        };

        const auto subject = found.find (std::string (JucePlugin_LV2URI ":") + id);
        ASSERT_NE (subject, found.end()) << "no ranges for the control";
        for (const auto& [property, value] : expected)
        {
            const auto literal = subject->second.find (property);
            ASSERT_NE (literal, subject->second.end()) << property;
            EXPECT_EQ (floatTypes.count (literal->second.type), 1u) << property << " " << literal->second.text << " is " << literal->second.type;
            EXPECT_NEAR (std::stod (literal->second.text), value, 1.0e-4 * std::max (1.0f, std::abs (value))) << property;
        }
    }
}

// Hosts list the plug-in by its LV2 classes, and show its maintainer's mailbox when it has one: it
// is a distortion as well as a plug-in, and names no mailbox (no e-mail address is configured), in
// particular not the empty address that would resolve to the turtle file itself.
TEST (PluginBinary, Lv2ClassesAndMaintainer)
{
    const auto triples = bundleTriples ("dsp.ttl");
    const std::regex type ("<" JucePlugin_LV2URI R"re(> <http://www\.w3\.org/1999/02/22-rdf-syntax-ns#type> <([^>]*)> \.)re");
    std::set<std::string> classes;
    for (std::sregex_iterator it (triples.begin(), triples.end(), type), end; it != end; ++it)
        classes.insert ((*it)[1]);
    const std::set<std::string> expected { "http://lv2plug.in/ns/lv2core#Plugin", "http://lv2plug.in/ns/lv2core#DistortionPlugin" };
    EXPECT_EQ (classes, expected);

    EXPECT_EQ (triples.find ("<http://xmlns.com/foaf/0.1/mbox>"), std::string::npos) << triples;
    EXPECT_NE (triples.find ("<http://xmlns.com/foaf/0.1/name> \"Kelvane Audio\""), std::string::npos) << triples;
}

TEST (PluginBinary, LibrariesExportOnlyTheirFormatsEntryPoints)
{
    struct Row
    {
        const char* format;
        juce::File library;
        std::set<std::string> entryPoints;
    };
    const Row rows[] = {
        { "VST3", juce::File (TORNELIX_VST3_PATH).getChildFile ("Contents/x86_64-linux/Tornelix.so"),
          { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { "LV2", juce::File (TORNELIX_LV2_PATH).getChildFile ("libTornelix.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.format);
        ASSERT_TRUE (row.library.existsAsFile());
        // "address type name" per defined dynamic symbol.
        const auto listing = juce::StringArray::fromLines (runTool ({ "nm", "-D", "--defined-only", row.library.getFullPathName() }));
        std::set<std::string> exported;
        for (const auto& entry : listing)
            if (const auto fields = juce::StringArray::fromTokens (entry, false); fields.size() >= 3)
                exported.insert (fields[2].toStdString());
        EXPECT_EQ (exported, row.entryPoints);
    }
}
} // namespace
