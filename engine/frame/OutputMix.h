#pragma once

#include <cstdint>

namespace karvelon
{

// What the last step of a block reads for one channel: the heard slot's wet and dry signals, the
// other slot's during a crossfade, the front end's delayed dry signal and follow gain, and the
// per-sample mix, output gain and bypass fade.
struct OutputMixInputs
{
    const float* activeWet = nullptr;
    const float* activeDry = nullptr;
    const float* otherWet = nullptr;
    const float* otherDry = nullptr;
    const float* delayedDry = nullptr;
    const float* delayedGain = nullptr;
    const double* mix = nullptr;
    const double* gain = nullptr;
    const double* fade = nullptr;
};

// Where a crossfade to the other slot stands: sample i of the block is at (position + 1 + i) / length.
struct CrossfadePosition
{
    uint32_t position = 0;
    uint32_t length = 1;
};

// n output samples of one channel: the wet signal with the follow gain taken back out, mixed with
// the dry one, times the output gain, faded to the delayed input by the bypass fade; with a
// crossfade, wet and dry first move from the heard slot's towards the other's. No sample is written
// infinite or not a number: one that is so as a double is written as 0, and the call then returns
// true (the engine's state behind it is broken); one finite as a double but beyond a float's range
// is written as 0 too, and alone does not make the call return true. The engine never hands over
// such a sample: its input is limited to ChannelFrontEnd::inputLimit and its output gain to
// EngineSettings::maxOutputDb, and every stage between is a stable filter, a bounded nonlinearity
// or a curve that goes on as a straight line, so its output stays within a fixed multiple of the
// input limit (measured about 21 times, held under 1000 by the output bound test), far inside a
// float. The zeroing is there for callers other than the engine.
bool mixOutput (const OutputMixInputs& in, const CrossfadePosition* crossfade, float* out, int32_t n) noexcept;

} // namespace karvelon
