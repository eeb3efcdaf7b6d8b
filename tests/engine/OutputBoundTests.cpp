#include "tests/engine/support/EngineRunner.h"
#include "tests/engine/support/Voices.h"

#include "engine/frame/ChannelFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace karvelon::test
{
namespace
{
// The output's bound, as a multiple of the input limit. Every stage after the input limit is a
// stable filter, a bounded nonlinearity or a curve that goes on as a straight line, so the output
// is at most a fixed multiple of the limited input; what that multiple is at the settings and
// signals that make it largest is measured here (about 21, mode A "Even" at full drive on the square) and held under this figure.
// At 1e6 input that is an output of at most 1e9, 29 decades inside a float, so no output sample
// the engine works out from a finite state can be finite as a double and beyond a float.
constexpr double boundRatio = 1000.0;

// Signals that push each part of the chain hardest: a square (the curves' straight ends, held
// long enough for the follower to settle at its lowest gain), the highest frequency (the largest
// gain of the filters' impulse responses), single spikes after silence (the follower at its
// highest gain when a loud sample comes, and the oversampler's ringing), and values far beyond
// the limit that the input stage must hold to it (and infinities, which it takes as silence).
struct Signal
{
    const char* name;
    std::vector<float> samples;
    std::vector<float> asLimited; // what the input stage must make of it, where that differs
};

std::vector<Signal> worstSignals (float peak)
{
    const size_t n = 24000;
    std::vector<Signal> signals;
    std::vector<float> square (n), nyquist (n), spikes (n, 0.0f), beyond (n), limited (n);
    for (size_t i = 0; i < n; ++i)
    {
        square[i] = (i / 2400) % 2 == 0 ? peak : -peak;
        nyquist[i] = i % 2 == 0 ? peak : -peak;
        beyond[i] = (i / 300) % 2 == 0 ? FLT_MAX : -std::numeric_limits<float>::infinity();
        limited[i] = (i / 300) % 2 == 0 ? peak : 0.0f; // a sample that is not finite counts as silence
    }
    for (size_t i = 6000; i < n; i += 6000)
        spikes[i] = (i / 6000) % 2 == 0 ? peak : -peak;
    signals.push_back ({ "square", square, {} });
    signals.push_back ({ "nyquist", nyquist, {} });
    signals.push_back ({ "spikes", spikes, {} });
    signals.push_back ({ "beyond the limit", beyond, limited });
    return signals;
}
} // namespace

// Every voice at both ends of drive and follow, at the largest output gain (and far beyond, which
// the engine limits), fully wet and half wet, with a change of voice halfway so that a crossfade
// is heard too: the output stays within the bound.
TEST (OutputBound, TheLargestOutputIsAFixedMultipleOfTheInputLimitFarInsideAFloat)
{
    const double limit = ChannelFrontEnd::inputLimit;
    double largestRatio = 0.0;
    std::string largestCase;
    for (const auto& signal : worstSignals (static_cast<float> (limit)))
        for (const auto& voice : voices)
            for (double drive : { 0.0, 100.0 })
                for (double follow : { 0.0, 1.0 })
                    for (double outputDb : { EngineSettings::maxOutputDb, 100.0 })
                        for (double mix : { 1.0, 0.5 })
                        {
                            EngineSettings s;
                            s.mode = voice.mode;
                            s.aType = voice.aType;
                            s.cSens = voice.cSens;
                            s.drive = drive;
                            s.follow = follow;
                            s.outputDb = outputDb;
                            s.mix = mix;
                            const auto& next = voices[(&voice - voices + 1) % std::size (voices)];
                            const auto render = [&] (const std::vector<float>& in)
                            {
                                EngineRunner runner (s);
                                const auto half = static_cast<std::ptrdiff_t> (in.size() / 2);
                                auto out = runner.run ({ in.begin(), in.begin() + half });
                                runner.settings.mode = next.mode;
                                runner.settings.aType = next.aType;
                                runner.settings.cSens = next.cSens;
                                const auto rest = runner.run ({ in.begin() + half, in.end() });
                                out.insert (out.end(), rest.begin(), rest.end());
                                return out;
                            };
                            const auto out = render (signal.samples);

                            const std::string name = std::string (signal.name) + ", " + voice.name + ", drive "
                                                     + std::to_string (drive) + ", follow " + std::to_string (follow)
                                                     + ", output " + std::to_string (outputDb) + " dB, mix "
                                                     + std::to_string (mix);
                            if (! signal.asLimited.empty())
                            {
                                ASSERT_EQ (out, render (signal.asLimited)) << name;
                            }
                            for (float y : out)
                            {
                                ASSERT_TRUE (std::isfinite (y)) << name;
                                const double ratio = std::abs (static_cast<double> (y)) / limit;
                                if (ratio > largestRatio)
                                {
                                    largestRatio = ratio;
                                    largestCase = name;
                                }
                            }
                        }

    std::cout << "largest output: " << largestRatio << " times the input limit (" << largestCase << ")\n";
    EXPECT_LT (largestRatio, boundRatio) << largestCase;
}

} // namespace karvelon::test
