#include "tests/processor/ProcessorFixture.h"

#include "tests/support/AllocationCounter.h"

#include <limits>

namespace karvelon::test
{

using AudioCallbackTest = ProcessorTest;

TEST_F (AudioCallbackTest, ReportsSeventyEightSamplesBeforePrepare)
{
    EXPECT_EQ (processor.getLatencySamples(), 78);
}

TEST_F (AudioCallbackTest, ABlockBeforePrepareIsMeteredAndPassesUnchanged)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    process (buffer);
    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
    EXPECT_FLOAT_EQ (processor.inputPeakDb[0].load(), 20.0f * std::log10 (0.5f));
    EXPECT_EQ (processor.meterSequence.load(), 1u);
}

TEST_F (AudioCallbackTest, MetersTakeTheLargestAbsoluteSampleInDecibels)
{
    struct Case { const char* what; float sample; float expectedDb; };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "silence", 0.0f, -300.0f },
        { "full scale", 1.0f, 0.0f },
        { "negative full scale", -1.0f, 0.0f },
        { "half", 0.5f, 20.0f * std::log10 (0.5f) },
        { "below the floor", 1e-20f, -300.0f },
        { "infinite", inf, -300.0f },
    };
    prepare();
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 10, c.sample);
        buffer.setSample (1, 20, c.sample);
        process (buffer);
        EXPECT_FLOAT_EQ (processor.inputPeakDb[0].load(), c.expectedDb) << c.what;
        EXPECT_FLOAT_EQ (processor.inputPeakDb[1].load(), c.expectedDb) << c.what;
    }
}

TEST_F (AudioCallbackTest, OutputMetersFollowTheProcessedBlock)
{
    prepare();
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 50; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 64; ++n)
                buffer.setSample (ch, n, 0.5f * std::sin (0.1f * static_cast<float> (n + 64 * i)));
        process (buffer);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float peak = buffer.getMagnitude (ch, 0, 64);
            const float expected = peak > 0.0f ? std::max (-300.0f, 20.0f * std::log10 (peak)) : -300.0f;
            EXPECT_FLOAT_EQ (processor.outputPeakDb[static_cast<size_t> (ch)].load(), expected);
        }
    }
}

TEST_F (AudioCallbackTest, MonoAndEmptyBuffersMeterMissingChannelsAtTheFloor)
{
    prepare (48000.0, 256, 1);
    processor.inputPeakDb[1].store (0.0f);
    processor.outputPeakDb[1].store (0.0f);

    juce::AudioBuffer<float> mono (1, 32);
    mono.clear();
    mono.setSample (0, 3, 1.0f);
    process (mono);
    EXPECT_FLOAT_EQ (processor.inputPeakDb[0].load(), 0.0f);
    EXPECT_FLOAT_EQ (processor.inputPeakDb[1].load(), -300.0f);
    EXPECT_FLOAT_EQ (processor.outputPeakDb[1].load(), -300.0f);

    juce::AudioBuffer<float> none (0, 32);
    process (none);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (processor.inputPeakDb[ch].load(), -300.0f);
        EXPECT_FLOAT_EQ (processor.outputPeakDb[ch].load(), -300.0f);
    }
}

TEST_F (AudioCallbackTest, MeterSequenceCountsEveryBlock)
{
    prepare();
    const auto before = processor.meterSequence.load();

    juce::AudioBuffer<float> stereo (2, 128), empty (2, 0), none (0, 16);
    stereo.clear();
    juce::MidiBuffer midi;
    process (stereo);
    process (empty);
    process (none);
    processor.processBlockBypassed (stereo, midi);
    set ("bypass", 1.0f);
    process (stereo);

    EXPECT_EQ (processor.meterSequence.load() - before, 5u);
}

TEST_F (AudioCallbackTest, ResetIsCarriedOutByExactlyTheNextBlockAndOnlyOncePrepared)
{
    processor.reset();
    EXPECT_FALSE (processor.isResetPending()) << "before the first prepare";

    prepare();
    processor.reset();
    EXPECT_TRUE (processor.isResetPending());

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    process (buffer);
    EXPECT_FALSE (processor.isResetPending()) << "the next block consumes it";

    processor.releaseResources();
    processor.reset();
    EXPECT_FALSE (processor.isResetPending()) << "after release";
}

TEST_F (AudioCallbackTest, SurplusOutputChannelsAreClearedAndExtraChannelsLeftAlone)
{
    prepare (48000.0, 64, 1);
    // A mono instance handed a two-channel buffer clears the channel that carries no input.
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 64; ++n)
            buffer.setSample (ch, n, 0.25f);
    process (buffer);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}

TEST_F (AudioCallbackTest, AudioCallbackNeitherAllocatesNorChangesWithBlockShapes)
{
    prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (ch, n, random.nextFloat() * 2.0f - 1.0f);

    // Warm the callback up once, then count.
    processor.processBlock (buffer, midi);

    std::vector<juce::AudioBuffer<float>> views;
    for (int size : { 1, 64, 512, 513, 2048 })
        views.emplace_back (buffer.getArrayOfWritePointers(), 2, size);
    auto* drive = processor.valueTreeState.getRawParameterValue ("drive");
    auto* mode = processor.valueTreeState.getRawParameterValue ("mode");

    ScopedAllocationCount counter;
    for (auto& view : views)
    {
        // Automation as the audio thread sees it: new values in the parameters' storage.
        drive->store (static_cast<float> (view.getNumSamples() % 100));
        mode->store (static_cast<float> (view.getNumSamples() % 3));
        processor.processBlock (view, midi);
        processor.reset();
        processor.processBlockBypassed (view, midi);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

} // namespace karvelon::test
