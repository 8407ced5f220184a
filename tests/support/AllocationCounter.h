#pragma once

namespace testsupport
{
// Counts the heap allocations (operator new in all its forms) made by the calling thread while
// an instance is alive; the test program replaces the global allocation functions for this.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    long count() const noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    long start;
};
} // namespace testsupport
