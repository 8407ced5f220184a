#pragma once

namespace testsupport
{
// Counts the heap calls made by the calling thread while an instance is alive: every allocation
// (operator new in all its forms, malloc, calloc, realloc and the aligned allocators) and every
// free of a block, and the bytes the allocations ask for. The test program replaces the global
// allocation functions for this.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    long count() const noexcept;
    long long bytes() const noexcept;   // how many bytes those allocations asked for
    long long largest() const noexcept; // the largest of them (of the innermost count, if nested)

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    long start;
    long long startBytes;
};
} // namespace testsupport
