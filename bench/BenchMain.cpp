// Runs every benchmark of the program and, after the usual table, prints each benchmark that
// names references (label "vs <reference name>[, <reference name> ...]") as a ratio of its time to the reference's,
// each measured in this run, and as a real-time factor when it reports frames per second
// through the counters "frames" (per iteration) and "sampleRate" (audio seconds processed per
// second of CPU).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && ! r.error_occurred)
                results.push_back ({ r.benchmark_name(), r.report_label,
                                     r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (r.time_unit),
                                     r.counters });
    }

    void printRatios() const
    {
        std::map<std::string, double> timeOf;
        for (const auto& r : results)
            timeOf[r.name] = r.time;
        bool header = false;
        for (const auto& r : results)
        {
            const std::string prefix = "vs ";
            if (r.label.rfind (prefix, 0) != 0)
                continue;
            for (const auto& name : referencesIn (r.label.substr (prefix.size())))
            {
                const auto reference = timeOf.find (name);
                if (reference == timeOf.end() || reference->second <= 0.0)
                    continue;
                if (! header)
                {
                    std::printf ("\n%-72s %10s %14s\n", "benchmark / reference", "ratio", "real-time x");
                    header = true;
                }
                double realTime = 0.0;
                if (const auto frames = r.counters.find ("frames"); frames != r.counters.end())
                    if (const auto rate = r.counters.find ("sampleRate"); rate != r.counters.end() && r.time > 0.0)
                        realTime = (frames->second.value / rate->second.value) / r.time;
                std::printf ("%-72s %10.3f", (r.name + " / " + name).c_str(), r.time / reference->second);
                if (realTime > 0.0)
                    std::printf (" %14.1f", realTime);
                std::printf ("\n");
            }
        }
    }

private:
    // The reference names of a label, separated by ", ".
    static std::vector<std::string> referencesIn (const std::string& list)
    {
        std::vector<std::string> names;
        for (size_t start = 0; start <= list.size();)
        {
            const auto end = std::min (list.find (", ", start), list.size());
            if (end > start)
                names.push_back (list.substr (start, end - start));
            start = end + 2;
        }
        return names;
    }

    struct Result
    {
        std::string name, label;
        double time; // CPU seconds per iteration
        benchmark::UserCounters counters;
    };
    std::vector<Result> results;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
