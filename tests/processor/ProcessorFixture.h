#pragma once

#include "processor/KarvelonAudioProcessor.h"

#include <gtest/gtest.h>

namespace karvelon::test
{

// A processor as the plug-in client creates it, with JUCE's message machinery alive.
class ProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    KarvelonAudioProcessor processor;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // Sets a parameter in the units the user sees, as a host's automation would.
    void set (const char* id, float realValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    float get (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

    void prepare (double sampleRate = 48000.0, int blockSize = 512, int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setBusesLayout ({ { set }, { set } });
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};

} // namespace karvelon::test
