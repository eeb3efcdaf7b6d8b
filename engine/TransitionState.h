#pragma once

#include <cstdint>

namespace karvelon
{

// Where the engine is in a change of configuration.
enum class TransitionState : int32_t
{
    Idle = 0,
    WarmUp = 1,    // the other slot runs silently on the new configuration
    Crossfade = 2, // the output moves from the active slot to the other one
    Retune = 3,    // the active slot interpolates from the old configuration to the new one
};

} // namespace karvelon
