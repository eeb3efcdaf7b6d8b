/*
 * Checks that ScopedAllocationCount sees each heap function once per allocation and once per
 * release, sees a JUCE AudioBuffer grow but not a resize that fits its storage, and counts only
 * the thread that opened it. Each heap case allocates one block and frees it, with escape between
 * the two so that the pair is not optimised away. The counter is always opened after any setup
 * allocation, so only the call under test is counted.
 */
#include "tests/support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <thread>

namespace karvelon::test
{
namespace
{
// Keeps the compiler from pairing up and removing an allocation and its release.
void escape (void* p) { asm volatile ("" : : "g"(p) : "memory"); }

// One parameter of the suite: a label and a callable that makes exactly one allocation and its
// matching release.
struct HeapCall
{
    const char* name;
    std::function<void()> allocateAndRelease;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages instead of the object's raw bytes.
void PrintTo (const HeapCall& c, std::ostream* os) { *os << c.name; }

// Every entry expects one allocation and one release. realloc of a null pointer acts as malloc,
// and the 64-byte alignment of Wide is meant to send new to the aligned operator new overload.
const HeapCall heapCalls[] = {
    { "malloc", [] { void* p = std::malloc (100); escape (p); std::free (p); } },
    { "calloc", [] { void* p = std::calloc (10, 10); escape (p); std::free (p); } },
    { "realloc", [] { void* p = std::realloc (nullptr, 100); escape (p); std::free (p); } },
    { "aligned_alloc", [] { void* p = std::aligned_alloc (64, 128); escape (p); std::free (p); } },
    { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) escape (p); std::free (p); } },
    { "memalign", [] { void* p = memalign (64, 128); escape (p); std::free (p); } },
    { "operator new", [] { auto* p = new int (3); escape (p); delete p; } },
    { "operator new[]", [] { auto* p = new int[30]; escape (p); delete[] p; } },
    { "aligned operator new", [] { struct alignas (64) Wide { char c[64]; }; auto* p = new Wide(); escape (p); delete p; } },
};
} // namespace

class HeapCallCountTest : public ::testing::TestWithParam<HeapCall> {};

TEST_P (HeapCallCountTest, EveryAllocationFunctionAndItsReleaseAreCounted)
{
    // Opened just before the call, so only that call's allocation and release fall inside the
    // count.
    ScopedAllocationCount counter;
    GetParam().allocateAndRelease();
    EXPECT_EQ (counter.allocations(), 1u);
    EXPECT_EQ (counter.releases(), 1u);
}

// GoogleTest accepts only letters, digits and underscores in test names, so every other character
// becomes '_': "operator new[]" gives "operator_new__" and "aligned operator new" gives
// "aligned_operator_new".
INSTANTIATE_TEST_SUITE_P (AllocationCounter, HeapCallCountTest, ::testing::ValuesIn (heapCalls),
                          [] (const auto& callCase) {
                              std::string name = callCase.param.name;
                              for (auto& c : name)
                                  if (! std::isalnum (static_cast<unsigned char> (c)))
                                      c = '_';
                              return name;
                          });

// JUCE's buffers live in a HeapBlock, which allocates with the C functions; a counter of
// operator new alone reported a resize as allocation-free.
TEST (AllocationCounter, SeesAnAudioBufferResizeThatOperatorNewAloneMisses)
{
    // Allocated before the counter opens, so the buffer's first storage is not counted.
    juce::AudioBuffer<float> buffer (2, 64);

    ScopedAllocationCount grow;
    // 8192 samples per channel cannot fit the storage made for 64, so new storage is taken and the
    // old one released.
    buffer.setSize (2, 8192);
    EXPECT_GE (grow.allocations(), 1u);
    EXPECT_GE (grow.releases(), 1u) << "the old storage is handed back";
    // The operator-new figure is known only where operator new is replaced, so this check is
    // skipped under sanitizers.
    if (ScopedAllocationCount::distinguishesOperatorNew())
    {
        EXPECT_EQ (grow.operatorNewAllocations(), 0u) << "invisible to an operator-new-only counter";
    }
}

TEST (AllocationCounter, ReusedStorageCountsNothing)
{
    juce::AudioBuffer<float> buffer (2, 8192);

    ScopedAllocationCount counter;
    // The arguments are keepExistingContent, clearExtraSpace and avoidReallocating; the last keeps
    // the larger block when the new size fits in it.
    buffer.setSize (2, 512, false, false, true); // smaller, keeping the storage
    // 1 channel of 8192 samples still fits the 2 × 8192 storage kept from the constructor.
    buffer.setSize (1, 8192, false, false, true);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
}

// The count belongs to the thread that opened it: the audio thread's checks are not disturbed by
// what other threads do meanwhile.
TEST (AllocationCounter, CountsOnlyTheCallingThread)
{
    // go lets the other thread allocate only after the counter is open, and done ensures its
    // malloc and free are over before the count is read.
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&] {
        while (! go)
            std::this_thread::yield();
        void* p = std::malloc (100);
        escape (p);
        std::free (p);
        done = true;
    });

    uint64_t allocations = 0;
    {
        ScopedAllocationCount counter;
        go = true;
        while (! done)
            std::this_thread::yield();
        // Read while the counter is still alive, since the getters belong to the open count.
        allocations = counter.allocations();
    }
    // Joined before the assertion, so a failing check never leaves the thread running.
    other.join();
    EXPECT_EQ (allocations, 0u);
}

} // namespace karvelon::test
