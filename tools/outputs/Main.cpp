// karvelon-engine-outputs: writes what the engine makes of a fixed set of signals and settings, so
// that a change meant to keep the sound can be compared with the build before it sample for sample
// (tools/outputs/compare_outputs.py). Every voice at several drives, follows and rates, steady and
// under automation (retunes, changes of voice, follow, mix, output and bypass moves), in host
// blocks of uneven sizes.
#include "engine/SaturationEngine.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using karvelon::EngineMode;
using karvelon::EngineSettings;

struct Voice { const char* name; int32_t mode, aType, cSens; };
const Voice voices[] = {
    { "A-odd", static_cast<int32_t> (EngineMode::A), 0, 1 }, { "A-even", static_cast<int32_t> (EngineMode::A), 1, 1 },
    { "B-soft", static_cast<int32_t> (EngineMode::B), 0, 0 }, { "B-normal", static_cast<int32_t> (EngineMode::B), 0, 1 },
    { "B-high", static_cast<int32_t> (EngineMode::B), 0, 2 }, { "C", static_cast<int32_t> (EngineMode::C), 0, 1 },
};

EngineSettings settingsOf (const Voice& voice, double drive, double follow)
{
    EngineSettings s;
    s.mode = voice.mode;
    s.aType = voice.aType;
    s.cSens = voice.cSens;
    s.drive = drive;
    s.follow = follow;
    return s;
}

// Two different channels: tones under a swell with noise, a few silent stretches and one loud burst.
std::vector<std::vector<float>> signalAt (double rate, size_t length)
{
    std::vector<std::vector<float>> x (2, std::vector<float> (length));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double swell = 0.1 + 0.8 * (0.5 + 0.5 * std::sin (2.0 * M_PI * 3.0 * t));
        const bool silent = std::fmod (t, 0.1) > 0.085;
        const double burst = (t > 0.12 && t < 0.125) ? 3.0 : 1.0;
        x[0][i] = silent ? 0.0f : static_cast<float> (burst * swell * (0.6 * std::sin (2.0 * M_PI * 110.0 * t) + 0.3 * std::sin (2.0 * M_PI * 2710.0 * t))) + noise (random);
        x[1][i] = silent ? 0.0f : static_cast<float> (burst * swell * 0.7 * std::sin (2.0 * M_PI * 190.0 * t + 1.0)) + noise (random);
    }
    return x;
}

struct Writer
{
    std::FILE* data;
    std::FILE* index;
    void write (const std::string& name, const std::vector<std::vector<float>>& out)
    {
        std::fprintf (index, "%s %zu\n", name.c_str(), out[0].size());
        for (const auto& channel : out)
            std::fwrite (channel.data(), sizeof (float), channel.size(), data);
    }
};

// Runs the engine over the signal in uneven host blocks; `automate` may change the settings before
// each block, given the block's first sample.
template <typename Automate>
std::vector<std::vector<float>> render (const EngineSettings& initial, double rate, std::vector<std::vector<float>> x, Automate&& automate)
{
    karvelon::SaturationEngine engine;
    engine.setSettings (initial);
    engine.prepare ({ rate, 512, 2, 4 });
    const size_t sizes[] = { 512, 100, 333, 1, 64, 512, 257 };
    size_t which = 0;
    for (size_t pos = 0; pos < x[0].size();)
    {
        const size_t n = std::min (sizes[which++ % std::size (sizes)], x[0].size() - pos);
        EngineSettings s = initial;
        if (automate (s, pos, rate))
            engine.setSettings (s);
        float* channels[2] = { x[0].data() + pos, x[1].data() + pos };
        engine.process (channels, 2, static_cast<uint32_t> (n));
        pos += n;
    }
    return x;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: karvelon-engine-outputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Writer writer { std::fopen ((folder + "/outputs.f32").c_str(), "wb"), std::fopen ((folder + "/outputs.txt").c_str(), "w") };
    if (writer.data == nullptr || writer.index == nullptr)
    {
        std::fprintf (stderr, "karvelon-engine-outputs: cannot write into %s\n", folder.c_str());
        return 1;
    }

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto x = signalAt (rate, static_cast<size_t> (0.25 * rate));
        for (const auto& voice : voices)
        {
            for (double drive : { 0.0, 30.0, 60.0, 100.0 })
                for (double follow : { 0.0, 0.5, 1.0 })
                {
                    const auto out = render (settingsOf (voice, drive, follow), rate, x, [] (EngineSettings&, size_t, double) { return false; });
                    writer.write (std::string (voice.name) + "/drive" + std::to_string (static_cast<int> (drive)) + "/follow"
                                      + std::to_string (static_cast<int> (100 * follow)) + "/" + std::to_string (static_cast<int> (rate)),
                                  out);
                }

            // Automation: a drive sweep in steps (retunes), then follow, mix and output moves, a
            // bypass in and out, and changes of voice to and from each other voice.
            const auto automated = render (settingsOf (voice, 40.0, 0.0), rate, x, [&] (EngineSettings& s, size_t pos, double r) {
                const double t = static_cast<double> (pos) / r;
                s.drive = 40.0 + 50.0 * std::sin (2.0 * M_PI * 4.0 * t);
                s.follow = t > 0.1 ? 0.8 : 0.0;
                s.mix = t > 0.15 ? 0.4 : 1.0;
                s.outputDb = t > 0.17 ? -9.0 : 0.0;
                s.bypass = t > 0.19 && t < 0.21;
                return true;
            });
            writer.write (std::string (voice.name) + "/automation/" + std::to_string (static_cast<int> (rate)), automated);

            for (const auto& other : voices)
            {
                if (&other == &voice)
                    continue;
                const auto changed = render (settingsOf (voice, 70.0, 0.3), rate, x, [&] (EngineSettings& s, size_t pos, double r) {
                    const double t = static_cast<double> (pos) / r;
                    if (t > 0.05 && t < 0.2)
                        s = settingsOf (other, 70.0, 0.3);
                    return true;
                });
                writer.write (std::string (voice.name) + "/to-" + other.name + "/" + std::to_string (static_cast<int> (rate)), changed);
            }
        }
    }
    std::fclose (writer.data);
    std::fclose (writer.index);
    return 0;
}
