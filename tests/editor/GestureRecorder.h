#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace karvelon::test
{

// Records what a host sees of automation gestures: "begin <name>" and "end <name>", in order.
struct GestureRecorder : juce::AudioProcessorListener
{
    std::vector<juce::String> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("begin " + p->getParameters()[index]->getName (20));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("end " + p->getParameters()[index]->getName (20));
    }
};

} // namespace karvelon::test
