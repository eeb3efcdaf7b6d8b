#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace karvelon
{

// Reads the XML that saved states are written in: an optional declaration, then one element tree
// of tags with attributes, with whitespace, comments and entity references where XML allows them.
// Anything else (text or CDATA inside an element, a processing instruction or document type after
// the start, unmatched or misnested tags, a duplicate attribute, nesting deeper or more attributes
// on one element than a state ever has) is refused with nullptr. Saved states come from outside,
// and the framework's general parser never returns on some malformed text and recurses without
// bound on deep nesting; this reader walks the text once, front to back, at a cost in proportion
// to its length, and stops at the first fault. `text` need not end in a null byte; a null byte
// ends it.
std::unique_ptr<juce::XmlElement> readStateXml (const char* text, int numBytes);

} // namespace karvelon
