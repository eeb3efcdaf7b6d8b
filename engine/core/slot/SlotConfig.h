#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/modes/ModeA.h"
#include "engine/core/modes/ModeB.h"
#include "engine/core/modes/ModeC.h"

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
