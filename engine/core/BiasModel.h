#pragma once

namespace karvelon
{

// Per-channel state of mode B's biased curve model.
struct BiasModel
{
    void reset() noexcept {}
};

inline bool statesFinite (const BiasModel&) noexcept { return true; }

} // namespace karvelon
