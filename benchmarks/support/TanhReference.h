#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace karvelon::bench
{

// The yardstick for saturation cost: JUCE's 4x oversampling (two equiripple half-band stages at
// maximum quality) around std::tanh on every oversampled sample, stereo.
class TanhReference
{
public:
    explicit TanhReference (int blockSize)
        : oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true)
    {
        oversampling.initProcessing (static_cast<size_t> (blockSize));
    }

    void process (juce::dsp::AudioBlock<float> block) noexcept
    {
        auto up = oversampling.processSamplesUp (block);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            float* samples = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                samples[i] = std::tanh (samples[i]);
        }
        oversampling.processSamplesDown (block);
    }

private:
    juce::dsp::Oversampling<float> oversampling;
};

} // namespace karvelon::bench
