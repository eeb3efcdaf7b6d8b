#include "processor/KarvelonAudioProcessor.h"

#include "editor/KarvelonAudioProcessorEditor.h"

#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"
#include "processor/PeakMeter.h"
#include "processor/PluginIdentity.h"
#include "processor/StatePersistence.h"

#include <cmath>

namespace
{
// What a host sees before it has prepared the instance: the latency the engine has at 48 kHz.
constexpr int latencyBeforePrepare = 78;

enum RawValue { rawMode, rawDrive, rawFollow, rawMix, rawOutput, rawBypass, rawAType, rawCSens };

// Rounds halves away from zero and limits to a choice index in [0, 2].
int32_t choiceIndexOf (float value) noexcept
{
    const auto rounded = static_cast<int32_t> (std::round (value));
    return rounded < 0 ? 0 : (rounded > 2 ? 2 : rounded);
}
} // namespace

KarvelonAudioProcessor::KarvelonAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", karvelon::createParameterLayout())
{
    for (auto& meter : inputPeakDb)
        meter.store (karvelon::meterFloorDb);
    for (auto& meter : outputPeakDb)
        meter.store (karvelon::meterFloorDb);

    setLatencySamples (latencyBeforePrepare);

    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = valueTreeState.getRawParameterValue (karvelon::ParameterIds::all[i]);
}

KarvelonAudioProcessor::~KarvelonAudioProcessor() = default;

const juce::String KarvelonAudioProcessor::getName() const { return karvelon::PluginIdentity::name; }

karvelon::EngineMode KarvelonAudioProcessor::engineModeForChoice (int32_t choiceIndex) noexcept
{
    switch (choiceIndex)
    {
        case 1: return karvelon::EngineMode::B;
        case 2: return karvelon::EngineMode::C;
        default: return karvelon::EngineMode::A;
    }
}

karvelon::EngineSettings KarvelonAudioProcessor::captureEngineSettings() const noexcept
{
    const auto value = [this] (RawValue which) { return rawValues[static_cast<size_t> (which)]->load(); };

    karvelon::EngineSettings settings;
    settings.mode = static_cast<int32_t> (engineModeForChoice (choiceIndexOf (value (rawMode))));
    settings.drive = static_cast<double> (value (rawDrive));
    settings.follow = static_cast<double> (value (rawFollow)) / 100.0;
    settings.mix = static_cast<double> (value (rawMix)) / 100.0;
    settings.outputDb = static_cast<double> (value (rawOutput));
    settings.aType = value (rawAType) >= 0.5f ? 1 : 0;
    settings.cSens = choiceIndexOf (value (rawCSens));
    settings.bypass = value (rawBypass) >= 0.5f;
    return settings;
}

void KarvelonAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.setSettings (captureEngineSettings());

    karvelon::EngineSpec spec;
    spec.sampleRate = sampleRate;
    spec.maxBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    spec.numChannels = getTotalNumOutputChannels();
    spec.oversamplingFactor = 4;
    engine.prepare (spec);

    setLatencySamples (engine.getTotalLatency());
    preparedForPlay = true;
}

void KarvelonAudioProcessor::releaseResources() { preparedForPlay = false; }

void KarvelonAudioProcessor::reset()
{
    if (preparedForPlay)
        resetPending.store (true);
}

void KarvelonAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    auto settings = captureEngineSettings();
    settings.bypass = settings.bypass || hostSwitchedOff;
    if (resetPending.exchange (false))
        engine.reset();
    engine.setSettings (settings);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    float* channels[2] = { nullptr, nullptr };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        channels[ch] = buffer.getWritePointer (ch);
        inputPeakDb[static_cast<size_t> (ch)].store (karvelon::peakLevelDb (channels[ch], numSamples));
    }
    for (int ch = numChannels; ch < 2; ++ch)
    {
        inputPeakDb[static_cast<size_t> (ch)].store (karvelon::meterFloorDb);
        outputPeakDb[static_cast<size_t> (ch)].store (karvelon::meterFloorDb);
    }

    engine.process (channels, static_cast<uint32_t> (numChannels), static_cast<uint32_t> (numSamples));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float peak = buffer.hasBeenCleared() ? karvelon::meterFloorDb
                                                   : karvelon::peakLevelDb (buffer.getReadPointer (ch), numSamples);
        outputPeakDb[static_cast<size_t> (ch)].store (peak);
    }

    meterSequence.fetch_add (1);
}

// A bypassed block runs exactly like any other: bypass is the parameter's fade inside the engine,
// so the latency and the signal path stay the same. Only in LV2, which has no bypass parameter
// (see getBypassParameter), does this call mean the host's own switch is off, and it fades to the
// dry signal just as the parameter does.
void KarvelonAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostSwitchedOff = wrapperType == wrapperType_LV2;
    processBlock (buffer, midi);
    hostSwitchedOff = false;
}

double KarvelonAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KarvelonAudioProcessor::acceptsMidi() const { return false; }
bool KarvelonAudioProcessor::producesMidi() const { return false; }

// JUCE's LV2 client writes the host's lv2:enabled port into the bypass parameter at every block,
// which would undo the page's BYPASS button and any automation of it. In LV2 the parameter is an
// ordinary one, and the host's switch arrives through processBlockBypassed instead.
juce::AudioProcessorParameter* KarvelonAudioProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return valueTreeState.getParameter (karvelon::ParameterIds::bypass);
}

juce::AudioProcessorEditor* KarvelonAudioProcessor::createEditor() { return new KarvelonAudioProcessorEditor (*this); }
bool KarvelonAudioProcessor::hasEditor() const { return true; }

int KarvelonAudioProcessor::getNumPrograms() { return 1; }
int KarvelonAudioProcessor::getCurrentProgram() { return 0; }
void KarvelonAudioProcessor::setCurrentProgram (int) {}

// The framework publishes the single program as a one-entry program list, and hosts' validators
// reject an unnamed program in such a list.
const juce::String KarvelonAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

void KarvelonAudioProcessor::changeProgramName (int, const juce::String&) {}

void KarvelonAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    karvelon::saveState (valueTreeState, destData);
}

void KarvelonAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    karvelon::restoreState (valueTreeState, data, sizeInBytes);
}

// Mono to mono and stereo to stereo only.
bool KarvelonAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KarvelonAudioProcessor();
}
