// libFuzzer target: any byte string handed to setStateInformation. Besides no crash and no
// sanitizer report, the rules come from outside the state loader:
// - whatever it reads from a blob, the framework's own envelope and XML parser read the same way
//   (the loader only narrows what is accepted, it never changes what an accepted state means);
// - a blob it does not read, or whose root the framework reads as something other than a
//   PARAMETERS tree, leaves every parameter and the saved state exactly as they were;
// - every parameter stays finite and in its range, and the state then saved restores to itself.
#include "processor/KarvelonAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/StatePersistence.h"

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

juce::MemoryBlock saved (KarvelonAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (KarvelonAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Whether the blob is one the loader reads into a PARAMETERS tree. Where the loader reads it, the
// framework's parser is safe to run on it (the text is strict UTF-8 and well formed, with no
// construct the parser hangs on) and must read the same element.
bool isReadAsParameters (const uint8_t* data, int size)
{
    const auto ours = karvelon::readStateBlob (data, size);
    if (ours == nullptr)
        return false;
    const auto framework = juce::AudioProcessor::getXmlFromBinary (data, size);
    if (framework == nullptr || ! framework->isEquivalentTo (ours.get(), false))
        fail ("the state loader and the framework's parser read an accepted blob differently", 8);
    return framework->hasTagName ("PARAMETERS");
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
    restore (f.processor, f.startState);
    const auto before = f.values();
    const auto savedBefore = saved (f.processor);

    f.processor.setStateInformation (data, sizeInBytes);
    const auto after = f.values();
    const auto savedAfter = saved (f.processor);

    if (! isReadAsParameters (data, sizeInBytes))
    {
        for (size_t i = 0; i < after.size(); ++i)
            if (std::memcmp (&after[i], &before[i], sizeof (float)) != 0)
                fail ("a rejected blob changed a parameter", i);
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

    // What an accepted blob left behind, saved, restores the same values and saves the same again.
    restore (f.processor, f.startState);
    restore (f.processor, savedAfter);
    const auto again = f.values();
    for (size_t i = 0; i < again.size(); ++i)
        if (std::memcmp (&again[i], &after[i], sizeof (float)) != 0)
            fail ("the state saved after an accepted blob restores another value", i);
    if (saved (f.processor) != savedAfter)
        fail ("the state saved after an accepted blob does not save the same again", 8);
    return 0;
}
