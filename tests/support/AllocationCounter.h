#pragma once

#include <cstdint>

namespace karvelon::test
{

// Counts heap allocations made by the current thread while a ScopedAllocationCount is alive.
// The counting replaces the global operator new of the test binary that links this file.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    uint64_t allocations() const noexcept;

private:
    uint64_t startCount;
    bool wasCounting;
};

} // namespace karvelon::test
