#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace karvelon
{

// A number stored in a saved state, read without the framework's text conversion: that one
// overflows an int on a long exponent or a long run of digits (undefined behaviour, and a value
// no one saved), and takes any text at all for a number. Accepted: optional spaces around an
// optional sign, digits with an optional point, an optional exponent; anything else, and a
// number beyond a double's range, is no number. Values that are already numbers pass as they are.
std::optional<double> readStateNumber (const juce::var& value);

} // namespace karvelon
