#pragma once

#include "engine/EngineSettings.h"
#include "engine/SaturationEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// The plug-in instance a host creates for each insert. The audio callback snapshots the
// parameters, lets the engine process in place and publishes peak meters; it never locks or
// allocates. The message thread and the audio thread meet only through atomics.
class KarvelonAudioProcessor : public juce::AudioProcessor
{
public:
    KarvelonAudioProcessor();
    ~KarvelonAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Reads each parameter once and returns the record the engine works from. No side effects.
    karvelon::EngineSettings captureEngineSettings() const noexcept;
    static karvelon::EngineMode engineModeForChoice (int32_t choiceIndex) noexcept;

    // Whether a host reset is waiting for the next audio block.
    bool isResetPending() const noexcept { return resetPending.load(); }

    juce::AudioProcessorValueTreeState valueTreeState;

    // Peak levels of the last block in dBFS, read by the editor; meterSequence is bumped after
    // the four meters are stored, so a reader that sees a new sequence sees that block's meters.
    std::array<std::atomic<float>, 2> inputPeakDb;
    std::array<std::atomic<float>, 2> outputPeakDb;
    std::atomic<uint64_t> meterSequence { 0 };

private:
    karvelon::SaturationEngine engine;
    bool preparedForPlay = false;
    std::atomic<bool> resetPending { false };
    // Set for the one call where an LV2 host's own switch (its lv2:enabled port) bypasses the
    // plug-in; the bypass parameter then stays the page's and the automation's.
    bool hostSwitchedOff = false;
    std::array<std::atomic<float>*, 8> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvelonAudioProcessor)
};
