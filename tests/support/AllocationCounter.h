#pragma once

#include <cstdint>

namespace karvelon::test
{

// Counts heap allocations and releases made by the current thread while a ScopedAllocationCount
// is alive: operator new and delete in all their forms and the C allocation functions (malloc,
// calloc, realloc, the aligned variants and free), which is what JUCE's HeapBlock and so every
// AudioBuffer resize goes through.
//
// A normal build replaces those functions in the test binary that links this file and forwards
// them to the C library. Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap, so
// the count comes from its allocation hooks instead, which see the same calls.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    // Blocks of memory obtained (a realloc counts as one).
    uint64_t allocations() const noexcept;

    // Blocks handed back (free of a null pointer is not counted).
    uint64_t releases() const noexcept;

    // Allocations that came through operator new alone: the only ones an operator-new-only
    // counter would have seen. Known only where operator new is replaced (not under sanitizers).
    uint64_t operatorNewAllocations() const noexcept;

    static bool distinguishesOperatorNew() noexcept;

private:
    uint64_t startAllocations, startReleases, startOperatorNew;
    bool wasCounting;
};

} // namespace karvelon::test
