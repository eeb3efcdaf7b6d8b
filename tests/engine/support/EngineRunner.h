#pragma once

#include "engine/SaturationEngine.h"

#include <cmath>
#include <random>
#include <vector>

namespace karvelon::test
{

// Mode A settings with the given variant (0 odd, 1 even) and drive; the rest at their defaults.
inline EngineSettings modeASettings (int32_t aType, double drive)
{
    EngineSettings s;
    s.mode = static_cast<int32_t> (EngineMode::A);
    s.aType = aType;
    s.drive = drive;
    return s;
}

// Mode B settings with the given sensitivity (0 soft, 1 normal, 2 high) and drive.
inline EngineSettings modeBSettings (int32_t sensitivity, double drive)
{
    EngineSettings s;
    s.mode = static_cast<int32_t> (EngineMode::B);
    s.cSens = sensitivity;
    s.drive = drive;
    return s;
}

// Mode B's configuration at the given drive and sensitivity, as the engine builds it.
inline ModeBConfig modeBConfigFor (double drive, int32_t sensitivity)
{
    ModeBConfig config;
    buildModeBConfig (config, modeBSettings (sensitivity, drive));
    return config;
}

// Runs a stereo engine over whole signals in host blocks, with settings that may change between
// blocks; both channels get the same input.
struct EngineRunner
{
    SaturationEngine engine;
    EngineSettings settings;

    EngineRunner (const EngineSettings& initial, double sampleRate = 48000.0, int32_t maxBlockSize = 512)
        : settings (initial)
    {
        engine.setSettings (settings);
        engine.prepare ({ sampleRate, maxBlockSize, 2, 4 });
    }

    // Processes `input` in host blocks of blockSize and returns the left channel.
    std::vector<float> run (const std::vector<float>& input, size_t blockSize = 512)
    {
        std::vector<float> left (input), right (input);
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const size_t n = std::min (blockSize, input.size() - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            engine.setSettings (settings);
            engine.process (channels, 2, static_cast<uint32_t> (n));
        }
        return left;
    }
};

inline std::vector<float> sine (size_t length, double frequency, double amplitude, double sampleRate = 48000.0)
{
    std::vector<float> samples (length);
    for (size_t i = 0; i < length; ++i)
        samples[i] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / sampleRate));
    return samples;
}

// A low tone under a brighter one with a slow swell, so every mode has something to work on.
inline std::vector<float> musicLike (size_t length)
{
    auto signal = sine (length, 110.0, 0.25);
    const auto upper = sine (length, 1370.0, 0.12);
    for (size_t i = 0; i < length; ++i)
        signal[i] = static_cast<float> ((signal[i] + upper[i]) * (0.6 + 0.4 * std::sin (2.0 * M_PI * 0.7 * static_cast<double> (i) / 48000.0)));
    return signal;
}

inline std::vector<float> seededNoise (size_t length, unsigned seed, float level = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> samples (length);
    for (auto& s : samples)
        s = dist (random);
    return samples;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// Largest sample-to-sample step in [from, to).
inline double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (static_cast<double> (x[i]) - x[i - 1]));
    return step;
}

// Amplitude of the component at `frequency` (a whole number of cycles in the window works best).
inline double toneAmplitude (const std::vector<float>& x, size_t from, size_t to, double frequency, double sampleRate = 48000.0)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double phase = 2.0 * M_PI * frequency * static_cast<double> (i) / sampleRate;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / static_cast<double> (to - from);
}

inline double mean (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / static_cast<double> (to - from);
}

} // namespace karvelon::test
