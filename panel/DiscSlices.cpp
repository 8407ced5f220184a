#include "DiscSlices.h"

namespace fundisc
{
class SliceRunner::Job final : public juce::ThreadPoolJob
{
public:
    explicit Job (SliceRunner& r) : juce::ThreadPoolJob ("disc slices"),
                                    runner (r) {}

    JobStatus runJob() override
    {
        runner.claimSlices();
        return jobHasFinished;
    }

private:
    SliceRunner& runner;
};

SliceRunner::SliceRunner (juce::ThreadPool& p, int helpers)
    : pool (p)
{
    for (int i = 0; i < pool.getNumThreads(); ++i)
        jobs.push_back (std::make_unique<Job> (*this));
    setHelpers (helpers);
}

SliceRunner::~SliceRunner()
{
    // Passes end with their jobs out of the pool, so there is nothing to wait for here.
    jassert (idle());
}

void SliceRunner::setHelpers (int helpers) noexcept
{
    used = juce::jlimit (0, (int) jobs.size(), helpers);
}

bool SliceRunner::idle() const
{
    for (const auto& job : jobs)
        if (pool.contains (job.get()))
            return false;
    return true;
}

void SliceRunner::claimSlices() noexcept
{
    for (;;)
    {
        const auto i = nextSlice.fetch_add (1, std::memory_order_relaxed);
        if (i >= sliceCount)
            return;
        if (sliceBounds != nullptr)
        {
            work->rows (sliceBounds[i], sliceBounds[i + 1]);
        }
        else
        {
            const auto from = i * perSlice;
            work->rows (from, std::min (from + perSlice, rowCount));
        }
    }
}

void SliceRunner::runPass (Work& w, int n, int slices, const int* bounds)
{
    jassert (work == nullptr && idle());
    if (n <= 0 || slices <= 0)
        return;

    perSlice = (n + std::max (1, slices) - 1) / std::max (1, slices);
    sliceCount = bounds != nullptr ? slices : (n + perSlice - 1) / perSlice; // empty slices are not handed out
    sliceBounds = bounds;
    rowCount = n;
    work = &w;
    nextSlice.store (0, std::memory_order_relaxed);

    // The pool's lock orders these writes before any job reads them, and each job's rows before
    // removeJob below returns.
    const auto helping = std::min (used, sliceCount - 1);
    for (int i = 0; i < helping; ++i)
        pool.addJob (jobs[(size_t) i].get(), false);

    claimSlices();

    // Every slice is claimed now. A job the pool has not started yet is removed unstarted; one
    // that has started is waited for, and it only finishes the slice it is on.
    for (int i = 0; i < helping; ++i)
        pool.removeJob (jobs[(size_t) i].get(), false, -1);

    work = nullptr;
    jassert (idle());
}

std::vector<int> balancedSlices (const std::vector<int>& weights, int slices)
{
    int64_t whole = 0;
    for (auto w : weights)
        whole += w;
    const auto n = (int) weights.size();
    std::vector<int> bounds { 0 };
    int64_t before = 0;
    int64_t next = 1; // the slice whose start is looked for
    for (int i = 0; i < n; ++i)
    {
        if (i > 0 && next < slices && before * slices >= next * whole)
        {
            bounds.push_back (i);
            while (next < slices && before * slices >= next * whole)
                ++next;
        }
        before += weights[(size_t) i];
    }
    if (n > 0)
        bounds.push_back (n);
    return bounds;
}
} // namespace fundisc
