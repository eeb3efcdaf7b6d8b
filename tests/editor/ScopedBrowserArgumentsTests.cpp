#include "editor/ScopedBrowserArguments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace karvelon::test
{
namespace
{
using karvelon::editor::additionalBrowserArguments;
using karvelon::editor::browserArgumentsVariable;
using karvelon::editor::ScopedBrowserArguments;

std::optional<std::string> variable()
{
    const char* value = std::getenv (browserArgumentsVariable);
    return value == nullptr ? std::nullopt : std::optional<std::string> (value);
}

class BrowserArgumentsTest : public ::testing::Test
{
protected:
    void TearDown() override { ::unsetenv (browserArgumentsVariable); }
};

TEST_F (BrowserArgumentsTest, ExtraArgumentsNameTheResourceHostOfJuce)
{
    // The pseudo-host the switch maps must be the one JUCE's resource provider root uses where the
    // runtime reads the switches; a different host would send page requests to the network.
    const juce::String windowsRoot ("https://juce.backend/");
    EXPECT_EQ (juce::String (additionalBrowserArguments),
               "--no-proxy-server --host-resolver-rules=MAP " + juce::URL (windowsRoot).getDomain() + " 127.0.0.1");
}

TEST_F (BrowserArgumentsTest, WithoutAPriorValueTheVariableExistsOnlyInsideTheGuard)
{
    ::unsetenv (browserArgumentsVariable);
    {
        const ScopedBrowserArguments guard;
        EXPECT_TRUE (guard.wasSet());
        EXPECT_EQ (variable(), std::string (additionalBrowserArguments));
    }
    EXPECT_EQ (variable(), std::nullopt);
}

TEST_F (BrowserArgumentsTest, APriorValueStaysInFrontAndComesBack)
{
    ::setenv (browserArgumentsVariable, "--host-flag=1", 1);
    {
        const ScopedBrowserArguments guard;
        EXPECT_EQ (variable(), "--host-flag=1 " + std::string (additionalBrowserArguments));
    }
    EXPECT_EQ (variable(), "--host-flag=1");
}

TEST_F (BrowserArgumentsTest, EditorsOnTwoThreadsNeverSeeEachOthersArguments)
{
    // Each guard must see exactly the host's value plus one copy of the arguments; without the
    // process-wide lock a second guard would read the first one's value and add its own again.
    ::setenv (browserArgumentsVariable, "--host-flag=1", 1);
    const auto expected = "--host-flag=1 " + std::string (additionalBrowserArguments);
    std::atomic<int> wrong { 0 }, inside { 0 }, overlapped { 0 };

    auto openEditors = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            const ScopedBrowserArguments guard;
            if (inside.fetch_add (1) != 0)
                ++overlapped;
            if (variable() != expected)
                ++wrong;
            std::this_thread::yield();
            inside.fetch_sub (1);
        }
    };

    std::thread first (openEditors), second (openEditors);
    first.join();
    second.join();

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (overlapped.load(), 0);
    EXPECT_EQ (variable(), "--host-flag=1");
}

} // namespace
} // namespace karvelon::test
