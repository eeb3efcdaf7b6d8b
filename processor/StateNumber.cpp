/*
 * Turns a value stored in a state into a double. Numeric and boolean vars convert directly.
 * Strings must pass a strict syntax check before std::from_chars parses them, and any other kind
 * of var yields no number.
 */
#include "processor/StateNumber.h"

#include <charconv>
#include <string_view>

namespace karvelon
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// [+-]? digits [. digits]? or [+-]? . digits, then an optional [eE][+-]? digits: what the state
// writer writes, and what a hand-edited state plausibly holds.
bool isPlainNumber (std::string_view text) noexcept
{
    // Traced on "-.5e3": the sign is taken, no digits come before the point, one comes after, and
    // the exponent has one digit. The text is accepted.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < text.size() && isDigit (text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;
    // digits counts both sides of the point, so "5." and ".5" pass while "." alone does not.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        for (; i < text.size() && isDigit (text[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}
} // namespace

std::optional<double> readStateNumber (const juce::var& value)
{
    // A bool comes out as 0 or 1.
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return static_cast<double> (value);
    if (! value.isString())
        return std::nullopt;

    // The trim lets " 42 " read as 42, while "4 2" still fails the syntax check.
    const auto utf8 = value.toString().trim().toStdString();
    std::string_view text (utf8);
    if (! isPlainNumber (text))
        return std::nullopt;
    // from_chars takes no plus sign; it is locale-independent, unlike strtod.
    if (text.front() == '+')
        text.remove_prefix (1);
    double number = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number);
    // Text such as "1e999" passes the syntax check, but from_chars reports it out of range, so it
    // gives no number. The end check requires every character to be consumed.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace karvelon
