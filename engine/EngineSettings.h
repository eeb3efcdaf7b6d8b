#pragma once

#include <cstdint>

namespace karvelon
{

// The engine numbers its modes differently from the order the user sees (A, B, C); the processor
// maps one onto the other.
enum class EngineMode : int32_t
{
    A = 0,
    C = 1,
    B = 2,
};

// Parameter values as the engine reads them, handed over whole before every block.
struct EngineSettings
{
    int32_t mode = static_cast<int32_t> (EngineMode::A);
    double drive = 50.0;    // 0 to 100
    double follow = 0.0;    // fraction, 0 to 1
    double mix = 1.0;       // fraction, 1 = fully processed
    double outputDb = 0.0;  // limited to [minOutputDb, maxOutputDb]
    int32_t aType = 0;      // 0 odd, 1 even; matters only in mode A
    int32_t cSens = 1;      // 0 soft, 1 normal, 2 high; matters only in mode B
    bool bypass = false;
    int32_t reserved = 0;   // compared like the others, never set by the processor

    // The output gain's range. The engine holds any value to it, so that the output's bound (see
    // OutputMix.h) does not rest on the caller.
    static constexpr double minOutputDb = -24.0;
    static constexpr double maxOutputDb = 12.0;
};

// Preparation values handed to the engine by the host's prepare call.
struct EngineSpec
{
    double sampleRate = 48000.0;
    int32_t maxBlockSize = 1024;
    int32_t numChannels = 1;
    int32_t oversamplingFactor = 4;
};

} // namespace karvelon
