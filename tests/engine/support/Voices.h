#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace karvelon::test
{

// A mode and variant a user can pick, as the engine's settings number them.
struct Voice
{
    const char* name;
    int32_t mode, aType, cSens;
};

// Every one of them.
inline constexpr Voice voices[] = {
    { "A odd", 0, 0, 1 }, { "A even", 0, 1, 1 }, { "B soft", 2, 0, 0 },
    { "B normal", 2, 0, 1 }, { "B high", 2, 0, 2 }, { "C", 1, 0, 1 },
};

inline void PrintTo (const Voice& voice, std::ostream* os) { *os << voice.name; }

// The voice's name as a test name may spell it.
inline std::string testNameOf (const Voice& voice)
{
    std::string name = voice.name;
    std::replace (name.begin(), name.end(), ' ', '_');
    return name;
}

} // namespace karvelon::test
