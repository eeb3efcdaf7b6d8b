#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <ostream>

namespace karvelon::test
{

struct RateCase { double sampleRate; int latency; };
inline void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

// Where an impulse at sample 0 comes out of a hosted instance, processing in host blocks of 256,
// and the latency it reports once prepared and once it has run (an LV2 plug-in writes its latency
// port while it runs, so an LV2 host knows it only after a block).
struct ImpulseResult
{
    int position = -1;
    int latencyAfterPrepare = -1;
    int latencyAfterProcessing = -1;
};

inline ImpulseResult sendImpulse (juce::AudioPluginInstance& plugin, double sampleRate)
{
    ImpulseResult result;
    plugin.prepareToPlay (sampleRate, 256);
    result.latencyAfterPrepare = plugin.getLatencySamples();

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 256);
    for (int start = 0; start < 1024; start += 256)
    {
        block.clear();
        if (start == 0)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, 0, 1.0f);
        plugin.processBlock (block, midi);
        for (int i = 0; i < 256; ++i)
            if (result.position < 0 && std::abs (block.getSample (0, i)) > 0.5f)
                result.position = start + i;
    }
    result.latencyAfterProcessing = plugin.getLatencySamples();
    plugin.releaseResources();
    return result;
}

} // namespace karvelon::test
