#include "AllocationCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TORNELIX_SANITIZER_ALLOCATOR 1
// The sanitizer runtimes' hook interface (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                         void (*onFree) (const volatile void*));
#else
 #define TORNELIX_SANITIZER_ALLOCATOR 0
#endif

#if ! TORNELIX_SANITIZER_ALLOCATOR
// glibc's own allocator, under the names it exports beside the public ones.
extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void __libc_free (void*) noexcept;
void* memalign (std::size_t, std::size_t) noexcept;
}

#endif

namespace
{
// Plain thread-locals with constant initialisation: reading them never allocates.
thread_local long calls = 0;
thread_local long long bytes = 0;
thread_local long long largest = 0; // of the blocks asked for while counting, since the last reset
thread_local int counting = 0;

inline void note (std::size_t size = 0) noexcept
{
    if (counting > 0)
    {
        ++calls;
        bytes += (long long) size;
        largest = std::max (largest, (long long) size);
    }
}

#if TORNELIX_SANITIZER_ALLOCATOR
// A sanitizer build keeps its own allocator, which must see every block; it reports each allocation
// and each release to these hooks instead.
struct CountingHooks
{
    CountingHooks()
    {
        __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t size) { note (size); },
                                                   [] (const volatile void*) { note(); });
    }
} countingHooks;
#else
void* allocate (std::size_t size)
{
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (void* p = aligned_alloc (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

namespace testsupport
{
ScopedAllocationCount::ScopedAllocationCount() noexcept : start (calls),
                                                          startBytes (::bytes)
{
    ++counting;
    ::largest = 0;
}
ScopedAllocationCount::~ScopedAllocationCount() { --counting; }
long ScopedAllocationCount::count() const noexcept { return calls - start; }
long long ScopedAllocationCount::bytes() const noexcept { return ::bytes - startBytes; }
long long ScopedAllocationCount::largest() const noexcept { return ::largest; }
} // namespace testsupport

#if ! TORNELIX_SANITIZER_ALLOCATOR
// The C allocation functions of the whole program (JUCE's HeapBlock, AudioBuffer and Array use
// them directly), replaced by counting ones that hand the work to glibc.
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    note (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    note (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    note (size);
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    if (p != nullptr)
        note();
    __libc_free (p);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    note (size);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    note (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    note (size);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

// operator new and delete in all their forms go through the functions above.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
#endif
