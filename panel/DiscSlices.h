#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace fundisc
{
/** Runs a pass over rows in slices shared by the calling thread and a thread pool.

    The slices of a pass are numbered, and whoever is free claims the next number from one atomic
    counter: the pool's jobs and the caller alike. So the caller renders every slice that no pool
    thread has started and waits only for slices already being rendered: a pool thread that is
    starved, or has not started yet, never holds the caller up. Before run returns, every job of
    the pass is out of the pool (a job that had not started is removed unstarted), so no job
    outlives its pass or touches its buffers afterwards.

    The jobs are made once, for the runner's life: a pass allocates nothing. The caller is always
    the same thread (the message thread). */
class SliceRunner
{
public:
    /** Up to `helpers` of the pool's threads join each pass; 0 runs every slice on the caller. */
    SliceRunner (juce::ThreadPool& pool, int helpers);
    ~SliceRunner();

    /** Calls rows (from, to) for the slices [i per, min ((i + 1) per, n)), per = ceil (n / slices),
        and returns when every slice has run. */
    template <typename Rows>
    void run (int n, int slices, Rows&& rows)
    {
        Pass<Rows> pass { rows };
        runPass (pass, n, slices, nullptr);
    }

    /** Calls rows (bounds[i], bounds[i + 1]) for each slice i of the table (ascending bounds),
        and returns when every slice has run. */
    template <typename Rows>
    void run (const std::vector<int>& bounds, Rows&& rows)
    {
        Pass<Rows> pass { rows };
        runPass (pass, bounds.empty() ? 0 : bounds.back(), (int) bounds.size() - 1, bounds.data());
    }

    /** How many pool threads join a pass, at most the pool's thread count. */
    void setHelpers (int helpers) noexcept;
    int helpers() const noexcept { return used; }

    /** No job of this runner is in the pool. */
    bool idle() const;

private:
    struct Work
    {
        virtual ~Work() = default;
        virtual void rows (int from, int to) noexcept = 0;
    };
    template <typename Rows>
    struct Pass final : Work
    {
        explicit Pass (Rows& r) : fn (r) {}
        void rows (int from, int to) noexcept override { fn (from, to); }
        Rows& fn;
    };
    class Job;

    void runPass (Work&, int n, int slices, const int* bounds);
    void claimSlices() noexcept;

    juce::ThreadPool& pool;
    std::vector<std::unique_ptr<Job>> jobs;
    int used = 0;

    // The pass in progress: written before its jobs go to the pool, read by them.
    Work* work = nullptr;
    int rowCount = 0, perSlice = 0, sliceCount = 0;
    const int* sliceBounds = nullptr; // the slices' bounds, or nullptr for slices of perSlice rows
    std::atomic<int> nextSlice { 0 };

    JUCE_DECLARE_NON_COPYABLE (SliceRunner)
};

/** The bounds 0 = b_0 < b_1 < ... < b_m = weights.size() that cut the rows, of those weights,
    into m <= slices runs of about equal weight: each b_i the first row at which the weight before
    it reaches i / slices of the whole. */
std::vector<int> balancedSlices (const std::vector<int>& weights, int slices);
} // namespace fundisc
