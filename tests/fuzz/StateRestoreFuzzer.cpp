// libFuzzer target: any byte string handed to setStateInformation. The rule it checks, besides no
// crash and no sanitizer report: a blob the processor rejects leaves every parameter and the saved
// state exactly as they were, and an accepted one leaves every parameter finite and in its range.

#include "processor/KarvelonAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/StateXmlReader.h"
#include "processor/StrictUtf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    KarvelonAudioProcessor processor;
    juce::MemoryBlock startState; // every parameter away from its default

    Fixture()
    {
        const std::array<float, 8> normalised { 1.0f, 0.61f, 0.4f, 0.755f, 0.25f, 1.0f, 1.0f, 0.0f };
        for (size_t i = 0; i < normalised.size(); ++i)
            processor.valueTreeState.getParameter (karvelon::ParameterIds::all[i])->setValueNotifyingHost (normalised[i]);
        processor.getStateInformation (startState);
    }

    std::array<float, 8> values() const
    {
        std::array<float, 8> v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = processor.valueTreeState.getRawParameterValue (karvelon::ParameterIds::all[i])->load();
        return v;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

[[noreturn]] void fail (const char* what, size_t parameter)
{
    std::fprintf (stderr, "state rule broken: %s (parameter %s)\n", what,
                  parameter < 8 ? karvelon::ParameterIds::all[parameter] : "-");
    std::abort();
}

// What the processor is meant to accept: the binary XML envelope ("VC2!", a positive length, the
// text cut to the data that is there) around strict UTF-8 that parses as a PARAMETERS tree.
bool isAcceptable (const uint8_t* data, int size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;
    const int32_t length = static_cast<int32_t> (static_cast<uint32_t> (data[4]) | static_cast<uint32_t> (data[5]) << 8
                                                 | static_cast<uint32_t> (data[6]) << 16 | static_cast<uint32_t> (data[7]) << 24);
    if (length <= 0)
        return false;
    const auto* text = reinterpret_cast<const char*> (data + 8);
    const int textBytes = std::min (size - 8, static_cast<int> (length));
    if (! karvelon::isStrictUtf8 (text, textBytes))
        return false;
    const auto xml = karvelon::readStateXml (text, textBytes);
    if (xml == nullptr)
        return false;
    // Text our reader takes is text the framework's parser reads the same way: the reader only
    // narrows what is accepted, it never changes what an accepted state means.
    const auto general = juce::parseXML (juce::String::fromUTF8 (text, textBytes));
    if (general == nullptr || ! general->isEquivalentTo (xml.get(), false))
        fail ("the state reader and the framework's parser read an accepted text differently", 8);
    const auto tree = juce::ValueTree::fromXml (*xml);
    return tree.isValid() && tree.hasType ("PARAMETERS");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;
    const int sizeInBytes = static_cast<int> (size);

    auto& f = fixture();
    // Every input starts from the same state, so a crash reproduces from its input alone.
    f.processor.setStateInformation (f.startState.getData(), static_cast<int> (f.startState.getSize()));
    const auto before = f.values();
    juce::MemoryBlock savedBefore;
    f.processor.getStateInformation (savedBefore);

    f.processor.setStateInformation (data, sizeInBytes);
    const auto after = f.values();

    if (! isAcceptable (data, sizeInBytes))
    {
        for (size_t i = 0; i < after.size(); ++i)
            if (std::memcmp (&after[i], &before[i], sizeof (float)) != 0)
                fail ("a rejected blob changed a parameter", i);
        juce::MemoryBlock savedAfter;
        f.processor.getStateInformation (savedAfter);
        if (savedAfter != savedBefore)
            fail ("a rejected blob changed the saved state", 8);
        return 0;
    }

    for (size_t i = 0; i < after.size(); ++i)
    {
        auto* parameter = f.processor.valueTreeState.getParameter (karvelon::ParameterIds::all[i]);
        const auto& range = parameter->getNormalisableRange();
        if (! std::isfinite (after[i]) || after[i] < range.start || after[i] > range.end)
            fail ("an accepted blob left a parameter non-finite or out of its range", i);
    }
    return 0;
}
