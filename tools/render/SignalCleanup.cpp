#include "tools/render/SignalCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace karvelon::render
{
namespace
{
// A signal handler may only touch lock-free atomics and fixed storage, so the paths live in a
// static table. A slot is claimed by one thread (batch workers open outputs at the same time),
// filled, and only then marked ready for the handler.
enum SlotState : int
{
    slotFree,
    slotClaimed,
    slotReady
};
struct TrackedFile
{
    std::atomic<int> state { slotFree };
    char path[PATH_MAX] {};
};
std::array<TrackedFile, 64> trackedFiles;
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void removeTrackedFilesAndStop (int signalNumber)
{
    for (auto& file : trackedFiles)
        if (file.state.load (std::memory_order_acquire) == slotReady)
            ::unlink (file.path);
    // The handler was installed with SA_RESETHAND, so this ends the process the default way.
    ::raise (signalNumber);
}
} // namespace

void removeTemporaryFilesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTrackedFilesAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, signalNumber);
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (signalNumber, &action, nullptr);
}

int trackTemporaryFile (const char* path)
{
    if (std::strlen (path) >= PATH_MAX)
        return -1;
    for (size_t slot = 0; slot < trackedFiles.size(); ++slot)
    {
        auto& file = trackedFiles[slot];
        int expected = slotFree;
        if (! file.state.compare_exchange_strong (expected, slotClaimed, std::memory_order_acquire))
            continue;
        std::strcpy (file.path, path);
        file.state.store (slotReady, std::memory_order_release);
        return static_cast<int> (slot);
    }
    return -1;
}

void forgetTemporaryFile (int slot)
{
    if (slot >= 0 && slot < static_cast<int> (trackedFiles.size()))
        trackedFiles[static_cast<size_t> (slot)].state.store (slotFree, std::memory_order_release);
}

} // namespace karvelon::render
