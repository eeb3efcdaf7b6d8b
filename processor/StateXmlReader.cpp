#include "processor/StateXmlReader.h"

#include <cstring>
#include <string>
#include <vector>

namespace karvelon
{
namespace
{
// A saved state is a root with one level of children, each element with at most two attributes;
// a little room beyond that. The framework walks an element's attribute list for every attribute
// it adds, so the bound on attributes is also what keeps reading them linear.
constexpr int maximumDepth = 8;
constexpr int maximumAttributes = 16;

class Reader
{
public:
    Reader (const char* text, int numBytes) : pos (text), end (text + numBytes)
    {
        if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, static_cast<size_t> (numBytes))))
            end = nul;
    }

    std::unique_ptr<juce::XmlElement> readDocument()
    {
        skipWhitespace();
        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return {};
        if (! skipMisc())
            return {};
        auto root = readElement (1);
        // What follows the root is not part of the state and is left unread, as it always was.
        return root;
    }

private:
    const char* pos;
    const char* end;
    std::string decoded; // an attribute value as UTF-8, reused from one attribute to the next

    bool atEnd() const noexcept { return pos >= end; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return static_cast<size_t> (end - pos) >= length && std::memcmp (pos, literal, length) == 0;
    }

    static bool isWhitespace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    static bool isNameChar (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    void skipWhitespace() noexcept
    {
        while (! atEnd() && isWhitespace (*pos))
            ++pos;
    }

    bool skipPast (const char* literal) noexcept
    {
        const auto length = std::strlen (literal);
        for (; static_cast<size_t> (end - pos) >= length; ++pos)
            if (std::memcmp (pos, literal, length) == 0)
            {
                pos += length;
                return true;
            }
        return false;
    }

    // Whitespace and comments between the declaration and the root.
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipWhitespace();
            if (! startsWith ("<!--"))
                return true;
            pos += 4;
            if (! skipPast ("-->"))
                return false;
        }
    }

    bool readName (juce::String& name)
    {
        const auto* start = pos;
        if (atEnd() || ! isNameStart (*pos))
            return false;
        while (! atEnd() && isNameChar (*pos))
            ++pos;
        name = juce::String (start, static_cast<size_t> (pos - start));
        return true;
    }

    void appendAsUtf8 (uint32_t code)
    {
        char encoded[4] {};
        juce::CharPointer_UTF8 writer (encoded);
        writer.write (static_cast<juce::juce_wchar> (code));
        decoded.append (encoded, static_cast<size_t> (writer.getAddress() - encoded));
    }

    // One of the five named entities or a character reference, after the '&'.
    bool readEntity()
    {
        static constexpr struct { const char* name; char character; } named[] = {
            { "lt;", '<' }, { "gt;", '>' }, { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& entity : named)
            if (startsWith (entity.name))
            {
                decoded += entity.character;
                pos += std::strlen (entity.name);
                return true;
            }

        if (! startsWith ("#"))
            return false;
        ++pos;
        const bool hex = ! atEnd() && *pos == 'x';
        if (hex)
            ++pos;
        uint32_t code = 0;
        int digits = 0;
        for (; ! atEnd() && *pos != ';'; ++pos, ++digits)
        {
            const char c = *pos;
            const int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                            : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0 || digits >= 8)
                return false;
            code = code * (hex ? 16u : 10u) + static_cast<uint32_t> (digit);
        }
        if (atEnd() || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++pos; // ';'
        appendAsUtf8 (code);
        return true;
    }

    // The value is gathered as UTF-8 and made a string once: appending to a juce::String copies
    // all of it each time, which would cost the square of a value's length.
    bool readQuoted (juce::String& value)
    {
        const char quote = *pos++;
        decoded.clear();
        const auto* runStart = pos;
        auto flushRun = [&] { decoded.append (runStart, static_cast<size_t> (pos - runStart)); };
        while (! atEnd())
        {
            const char c = *pos;
            if (c == quote)
            {
                flushRun();
                ++pos;
                value = juce::String::fromUTF8 (decoded.data(), static_cast<int> (decoded.size()));
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&')
            {
                flushRun();
                ++pos;
                if (! readEntity())
                    return false;
                runStart = pos;
                continue;
            }
            ++pos;
        }
        return false;
    }

    // Between an element's tags: whitespace, comments and child elements, then the closing tag.
    // The children are linked once the element is complete, each put in front of the ones after
    // it: adding one at the end walks the whole list, which would cost the square of their number.
    bool readContent (juce::XmlElement& element, int depth)
    {
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        for (;;)
        {
            skipWhitespace();
            if (atEnd() || *pos != '<')
                return false;
            if (startsWith ("<!--"))
            {
                pos += 4;
                if (! skipPast ("-->"))
                    return false;
                continue;
            }
            if (startsWith ("</"))
            {
                pos += 2;
                juce::String name;
                if (! readName (name) || name != element.getTagName())
                    return false;
                skipWhitespace();
                if (atEnd() || *pos != '>')
                    return false;
                ++pos;
                for (auto child = children.rbegin(); child != children.rend(); ++child)
                    element.prependChildElement (child->release());
                return true;
            }
            auto child = readElement (depth + 1);
            if (child == nullptr)
                return false;
            children.push_back (std::move (child));
        }
    }

    std::unique_ptr<juce::XmlElement> readElement (int depth)
    {
        if (depth > maximumDepth || atEnd() || *pos != '<')
            return {};
        ++pos;
        juce::String tag;
        if (! readName (tag))
            return {};
        auto element = std::make_unique<juce::XmlElement> (tag);

        for (int attributes = 0;; ++attributes)
        {
            const bool spaced = ! atEnd() && isWhitespace (*pos);
            skipWhitespace();
            if (atEnd())
                return {};
            if (startsWith ("/>"))
            {
                pos += 2;
                return element;
            }
            if (*pos == '>')
            {
                ++pos;
                return readContent (*element, depth) ? std::move (element) : nullptr;
            }

            juce::String name, value;
            if (! spaced || attributes == maximumAttributes || ! readName (name) || element->hasAttribute (name))
                return {};
            skipWhitespace();
            if (atEnd() || *pos != '=')
                return {};
            ++pos;
            skipWhitespace();
            if (atEnd() || (*pos != '"' && *pos != '\'') || ! readQuoted (value))
                return {};
            element->setAttribute (name, value);
        }
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return {};
    return Reader (text, numBytes).readDocument();
}

} // namespace karvelon
