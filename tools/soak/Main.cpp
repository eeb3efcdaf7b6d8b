// karvelon-soak: the seeded automation soak through the plug-in's processor, for as long as asked.
#include "tools/soak/AutomationSoak.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
const char* usage = R"(usage: karvelon-soak [--seconds N] [--seed N]

Runs N seconds of audio (default 3600), at rates from 22.05 kHz to 384 kHz, through the processor
under random automation and host block sizes, and checks every output sample and every change.
Exits with 0 when every check passed, 1 when one failed, 2 on bad arguments.
)";
} // namespace

int main (int argc, char** argv)
{
    // Without flags the run is 3600 s of audio, not the 60 s that Options defaults to.
    karvelon::soak::Options options;
    options.audioSeconds = 3600.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Either flag must be followed by a value; a flag at the end of the arguments falls
        // through to the usage message.
        if ((arg == "--seconds" || arg == "--seed") && i + 1 < argc)
        {
            char* end = nullptr;
            const std::string value = argv[++i];
            if (arg == "--seconds")
                options.audioSeconds = std::strtod (value.c_str(), &end);
            else
                options.seed = std::strtoull (value.c_str(), &end, 10);
            // Rejects an empty value or trailing characters ("10s" leaves end on 's'); the seconds
            // test also catches zero, negative and NaN.
            if (end == value.c_str() || *end != '\0' || ! (options.audioSeconds > 0.0))
            {
                std::cerr << usage;
                return 2;
            }
        }
        else
        {
            std::cerr << usage;
            // --help prints the usage and exits 0; any other unknown argument exits 2.
            return arg == "--help" ? 0 : 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // The \r progress line is drawn only on a terminal, so logs stay free of it.
    const bool terminal = isatty (STDERR_FILENO) != 0;
    const auto started = std::chrono::steady_clock::now();
    double lastShown = -1.0;
    const auto result = karvelon::soak::run (options, [&] (const karvelon::soak::Result& r) {
        // Progress is redrawn at most once per 10 s of audio; from lastShown = -1 the first draw
        // comes at 9 s.
        if (terminal && r.audioSeconds - lastShown >= 10.0)
        {
            lastShown = r.audioSeconds;
            std::fprintf (stderr, "\r%.0f of %.0f s of audio", r.audioSeconds, options.audioSeconds);
        }
    });
    if (terminal)
        std::fprintf (stderr, "\n");

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::cout << karvelon::soak::describe (options, result) << "\n(" << wall << " s of wall time)\n";
    // Exit codes follow the usage text: 0 when every check passed, 1 otherwise.
    return result.passed() ? 0 : 1;
}
