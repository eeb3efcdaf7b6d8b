#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce::detail
{
// JUCE's own dispatcher of the Linux message queue; tests run the loop with it as a host does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace karvelon::test
{

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}

        if (condition && condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

inline void runMessageLoopFor (int milliseconds)
{
    runMessageLoopUntil ({}, milliseconds);
}

} // namespace karvelon::test
