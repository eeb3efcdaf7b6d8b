#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/ModeA.h"
#include "engine/core/ModeB.h"
#include "engine/core/ModeC.h"

namespace karvelon
{

// The configuration a slot runs with, computed from one settings record and never changed after.
// All three modes' blocks are always built, whatever the mode.
struct SlotConfig
{
    EngineSettings settings;
    ModeAConfig modeA;
    ModeCConfig modeC;
    ModeBConfig modeB;
};

} // namespace karvelon
