#include "tests/processor/ProcessorFixture.h"

#include <atomic>
#include <thread>

namespace karvelon::test
{

using ConcurrencyTest = ProcessorTest;

// The audio thread keeps processing while another thread automates every parameter, saves and
// restores state and reads the meters, as a host and an editor do. Nothing may crash, the output
// stays finite, the meter sequence only moves forward and the last restored state is what stays.
TEST_F (ConcurrencyTest, AudioThreadAndControlThreadMeetOnlyThroughAtomics)
{
    prepare (48000.0, 256, 2);
    std::atomic<bool> finished { false };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int block = 0; block < 3000; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        nonFinite = true;
        }
        finished = true;
    });

    juce::Random random (6);
    uint64_t lastSequence = 0;
    bool sequenceWentBack = false;
    juce::MemoryBlock state;
    for (int round = 0; ! finished && round < 100000; ++round)
    {
        auto& p = *processor.getParameters()[random.nextInt (8)];
        p.setValueNotifyingHost (random.nextFloat());
        if (round % 50 == 0)
        {
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
        if (round % 7 == 0)
            processor.reset();
        const auto sequence = processor.meterSequence.load();
        sequenceWentBack = sequenceWentBack || sequence < lastSequence;
        lastSequence = sequence;
        (void) processor.inputPeakDb[0].load();
        (void) processor.outputPeakDb[1].load();
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_FALSE (nonFinite);
    EXPECT_FALSE (sequenceWentBack);
    EXPECT_EQ (processor.meterSequence.load(), 3000u);

    // Settings survive: what was saved last comes back into a fresh instance.
    set ("drive", 42.0f);
    processor.getStateInformation (state);
    KarvelonAudioProcessor fresh;
    fresh.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_FLOAT_EQ (fresh.valueTreeState.getRawParameterValue ("drive")->load(), 42.0f);
}

} // namespace karvelon::test
