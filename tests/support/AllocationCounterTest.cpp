// The no-allocation tests rely on the counter seeing every way the code can reach the heap.

#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// Blocks pass through here, so the compiler cannot leave out an allocation and its release.
void* volatile sink = nullptr;

template <typename T>
T* escape (T* p)
{
    sink = p;
    return static_cast<T*> (sink);
}

// A ThreadSanitizer build's allocator tells the counter's hooks of an aligned_alloc's release only.
#if defined(__SANITIZE_THREAD__)
constexpr int alignedCalls = 1;
#else
constexpr int alignedCalls = 2;
#endif

TEST (AllocationCounter, SeesEveryWayToTheHeap)
{
    struct Row
    {
        const char* name;
        std::function<void()> call;
        int calls = 2; // at least: an allocation and its release
    };
    const Row rows[] = {
        { "operator new", [] { delete escape (new int (1)); } },
        { "std::vector", [] { std::vector<float> v (64); escape (v.data()); } },
        { "malloc and free", [] { std::free (escape (std::malloc (32))); } },
        { "calloc", [] { std::free (escape (std::calloc (4, 8))); } },
        { "realloc", [] { std::free (escape (std::realloc (nullptr, 16))); } },
        { "aligned_alloc", [] { std::free (escape (std::aligned_alloc (64, 128))); }, alignedCalls },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> b (256); escape (b.get()); } },
        { "juce::AudioBuffer", [] { juce::AudioBuffer<float> b (2, 64); escape (b.getWritePointer (0)); } },
        { "juce::Array", [] { juce::Array<int> a; a.add (1); escape (a.data()); } },
    };
    for (const auto& row : rows)
    {
        testsupport::ScopedAllocationCount count;
        row.call();
        EXPECT_GE (count.count(), row.calls) << row.name << ": an allocation and its release";
    }

    testsupport::ScopedAllocationCount count;
    std::free (nullptr);
    EXPECT_EQ (count.count(), 0);
    EXPECT_EQ (count.bytes(), 0);
}

TEST (AllocationCounter, AddsUpTheBytesAskedFor)
{
    testsupport::ScopedAllocationCount count;
    std::free (escape (std::malloc (1000)));
    std::free (escape (std::calloc (10, 30)));
    {
        std::vector<double> v (100);
        escape (v.data());
    }
    EXPECT_EQ (count.bytes(), 1000 + 10 * 30 + 100 * (long long) sizeof (double));
    EXPECT_EQ (count.largest(), 1000);
}
} // namespace
