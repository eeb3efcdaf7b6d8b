#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace karvelon::soak
{

// A seeded automation soak through the plug-in's processor, as a host drives it: random parameter
// changes at random sample positions (mode changes during a transition, bypass changes during its
// fade), random host block sizes from 1 to 8192, sample rates from 22.05 kHz to 384 kHz, on noise,
// sines, silence and bursts; every tenth scene has samples no host should send (beyond 1e4 or not
// finite) mixed in. The same seed gives the same run.
struct Options
{
    uint64_t seed = 1;
    double audioSeconds = 60.0; // of audio, summed over the rates used
};

// What the soak checks, per output sample or per change:
//  - finite, and at most `outputBoundFactor` times the larger of 1 and the channel's (cleaned)
//    input magnitude that the signal path can still remember: each sample in full until it has
//    come out through the latency, then fading (see FadingPeak and AutomationSoak.cpp). The factor
//    is +12 dB of output gain and 12 dB for the curves' gain and the filters' overshoot;
//  - no allocation and no release on the audio thread (every processBlock is counted);
//  - with bypass on and its fade over, the output is the cleaned input delayed by the latency;
//  - no click: after a change, no sample-to-sample step is larger than 1.05 times the largest step
//    that each setting involved produces on its own on the same input (each rendered by a fresh
//    instance that never changes), plus the slope of a linear fade between those renderings over
//    the shortest fade the plug-in uses (5 ms), plus that of the crossfade (10 ms) it may overlap.
//    A click is a jump a fade would not make; a fade between two settings is allowed to move as
//    fast as the fade itself. Scenes with samples beyond 1e4 or not finite are checked for
//    everything but clicks; at least `minimumClickCheckedShare` of all episodes must be
//    click-checked.
struct Result
{
    static constexpr double outputBoundFactor = 16.0;
    static constexpr double minimumClickCheckedShare = 0.9;

    double audioSeconds = 0.0;
    uint64_t blocks = 0, changes = 0, episodes = 0, instances = 0;
    uint64_t extremeScenes = 0;       // scenes with input beyond 1e4 or not finite
    uint64_t allocations = 0, releases = 0;
    uint64_t nonFiniteOutputs = 0;
    double worstBoundRatio = 0.0;     // |output| over the remembered input level; must stay <= 16
    uint64_t bypassSamplesChecked = 0;
    double worstBypassError = 0.0;
    uint64_t clickChecks = 0;
    double worstClickRatio = 0.0;     // step seen over step allowed; must stay <= 1
    uint64_t episodesNotClickChecked = 0; // in a scene after input beyond 1e4 or not finite
    std::vector<std::string> failures; // the first few, with seed, rate and position

    double clickCheckedShare() const noexcept
    {
        return episodes == 0 ? 1.0 : static_cast<double> (episodes - episodesNotClickChecked) / static_cast<double> (episodes);
    }

    bool passed() const noexcept
    {
        return failures.empty() && allocations == 0 && releases == 0 && nonFiniteOutputs == 0
               && clickCheckedShare() >= minimumClickCheckedShare;
    }
};

Result run (const Options& options, const std::function<void (const Result&)>& progress = {});

// One paragraph for a log or a README.
std::string describe (const Options& options, const Result& result);

} // namespace karvelon::soak
