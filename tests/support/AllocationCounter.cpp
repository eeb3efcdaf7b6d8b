/*
 * Counts heap allocations and releases made on the calling thread while a `ScopedAllocationCount`
 * is alive. Under AddressSanitizer or ThreadSanitizer, the sanitizer's malloc and free hooks feed
 * the counters. Otherwise, the C allocation functions and every operator new and delete are
 * replaced here: each counts and then forwards to glibc's `__libc_*` entry points, and operator
 * new also counts separately. The counters are thread-local and rise only while `counting` is set.
 * A scope records their starting values and reports differences, so counts from earlier code are
 * left out, while those from nested scopes are included.
 */
#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Either compiler's way of signalling a sanitizer selects the hook path; without one, the macro
 // stays undefined and the replacements are compiled.
 #define KARVELON_COUNT_WITH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KARVELON_COUNT_WITH_SANITIZER_HOOKS 1
 #endif
#endif

#if KARVELON_COUNT_WITH_SANITIZER_HOOKS
 #include <sanitizer/allocator_interface.h>
#endif

namespace
{
// Plain thread-locals with constant initialisation: reading them never allocates, so the
// allocation functions below can use them from the very first call.
thread_local bool counting = false;
// These only ever increase; scopes read them as differences from their starting values.
thread_local uint64_t allocationCount = 0;
thread_local uint64_t releaseCount = 0;
thread_local uint64_t operatorNewCount = 0;

void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

// Freeing null releases nothing, so it is not counted.
void countRelease (const volatile void* p) noexcept
{
    if (counting && p != nullptr)
        ++releaseCount;
}
} // namespace

#if KARVELON_COUNT_WITH_SANITIZER_HOOKS

// The sanitizer's allocator runs these for every malloc, calloc, realloc, aligned allocation,
// operator new and their releases, on the thread that makes the call.
namespace
{
void mallocHook (const volatile void*, std::size_t) { countAllocation(); }
void freeHook (const volatile void* p) { countRelease (p); }

// Installed while the program is still single-threaded, as the sanitizer requires.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

namespace karvelon::test
{
// The hook path has no operator new counter, so `operatorNewAllocations` stays 0 there.
bool ScopedAllocationCount::distinguishesOperatorNew() noexcept { return false; }
} // namespace karvelon::test

#else

// glibc's own entry points: the replacements below count and then hand every call to them, so
// all blocks stay glibc's and the functions not replaced here (malloc_usable_size, pvalloc,
// strdup and friends, which call malloc) keep working with them.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void __libc_free (void*);
}

extern "C"
{
void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc (count, size);
}

// A realloc obtains a block and, when it was given one, hands that back.
void* realloc (void* p, std::size_t size) noexcept
{
    // Counting both sides means `realloc (nullptr, n)` counts only an allocation, while resizing a
    // block counts one of each.
    countAllocation();
    countRelease (p);
    return __libc_realloc (p, size);
}

void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
{
    // Refuses a product that would wrap around. For example, with size 16, any count above
    // SIZE_MAX / 16 gives ENOMEM and counts nothing. A size of 0 skips the division.
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    // The call goes through `realloc` above, where it is counted.
    return realloc (p, count * size);
}

void free (void* p) noexcept
{
    countRelease (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* valloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_valloc (size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    // The alignment must be a power of two and a multiple of the pointer size; otherwise EINVAL is
    // returned, without counting and without touching `*result`.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

namespace
{
void* allocate (std::size_t size)
{
    if (counting)
        ++operatorNewCount;
    // A request for 0 bytes becomes 1, so operator new still returns a distinct non-null block.
    // The call goes through the replaced `malloc`, so one operator new raises both counters.
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++operatorNewCount;
    // The aligned form also passes through the replaced `memalign`, so it counts as a plain
    // allocation as well.
    if (void* p = memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the `bad_alloc` from `allocate` into a null result.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
// Every delete form goes to the replaced `free`, where it counts as a release; glibc's free needs
// only the pointer, so the size and alignment arguments go unused.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { free (p); }

namespace karvelon::test
{
bool ScopedAllocationCount::distinguishesOperatorNew() noexcept { return true; }
} // namespace karvelon::test

#endif

namespace karvelon::test
{

// The starting values are taken before counting is switched on.
ScopedAllocationCount::ScopedAllocationCount() noexcept
    : startAllocations (allocationCount),
      startReleases (releaseCount),
      startOperatorNew (operatorNewCount),
      wasCounting (counting)
{
    counting = true;
}

// Restoring the earlier flag lets a nested scope end without stopping an outer scope's counting.
ScopedAllocationCount::~ScopedAllocationCount() { counting = wasCounting; }

uint64_t ScopedAllocationCount::allocations() const noexcept { return allocationCount - startAllocations; }
uint64_t ScopedAllocationCount::releases() const noexcept { return releaseCount - startReleases; }
uint64_t ScopedAllocationCount::operatorNewAllocations() const noexcept { return operatorNewCount - startOperatorNew; }

} // namespace karvelon::test
