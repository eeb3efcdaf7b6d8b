#pragma once

#include "engine/core/filters/BiquadSection.h"
#include "engine/core/filters/DriveBlendedFilter.h"
#include "engine/core/filters/FirstOrderAllpass.h"
#include "engine/core/filters/FractionalDelayFir.h"
#include "engine/core/filters/SectionCascade.h"
#include "engine/core/modes/BiasModel.h"
#include "engine/core/oversampling/Oversampler4x.h"
#include "engine/frame/DelayLine512.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace karvelon
{

// One channel of a processing slot: the state of every mode, the oversampler, the work buffers
// and the alignment delays. Only the current mode's parts are configured and run.
struct SlotChannel
{
    DriveBlendedFilter modeAFilter;         // A: post filter (odd) or clean-branch filter (even)
    BiquadSection evenDcBlocker;            // A even: high-pass after the curve
    DriveBlendedFilter modeCPreFilter;      // C: in front of the curve and the kernel
    BiquadSection modeCCurveDcBlocker;      // C: high-pass after the curve
    SectionCascade modeCEnvelopeFilter;     // C: slow envelope filter
    BiquadSection modeCKernelDcBlocker;     // C: high-pass after the kernel
    double modeCEnvelopeCoef = 0.0;
    double modeCEnvelope = 0.0;
    BiasModel biasModel;                    // B
    std::unique_ptr<Oversampler4x> oversampler; // A and C; null unless prepared for 4x
    juce::AudioBuffer<float> workA, workB, wetOut, dryOut;
    DelayLine512 inputDelay, branchDelay, dryAlignDelay, tailDelay;
    FractionalDelayFir delayFir;            // C: fixed delay in front
    FirstOrderAllpass tailAllpass;          // C: fractional part of the alignment

    // Clears the alignment delays, the fixed delay, the tail allpass and the oversampler.
    void clearDelays() noexcept
    {
        inputDelay.fill (0.0);
        branchDelay.fill (0.0);
        dryAlignDelay.fill (0.0);
        tailDelay.fill (0.0);
        delayFir.reset();
        tailAllpass.reset();
        if (oversampler != nullptr)
            oversampler->reset();
    }
};

} // namespace karvelon
