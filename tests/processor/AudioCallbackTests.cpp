#include "tests/processor/ProcessorFixture.h"

#include "tests/support/AllocationCounter.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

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

// A host reset clears what the engine remembers: after it, a block of silence comes out as exact
// silence, and any block comes out as it would from a freshly prepared instance. Without the reset
// the latency's worth of earlier input and the filters' ringing would still be heard.
TEST_F (AudioCallbackTest, AHostResetClearsTheEngineHistory)
{
    KarvelonAudioProcessor fresh, unreset;
    for (auto* p : { &processor, &fresh, &unreset })
    {
        p->valueTreeState.getParameter ("mode")->setValueNotifyingHost (0.5f); // "B", whose bias states hold a charge
        p->valueTreeState.getParameter ("drive")->setValueNotifyingHost (0.9f);
        p->valueTreeState.getParameter ("follow")->setValueNotifyingHost (0.7f);
        p->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
    }

    juce::AudioBuffer<float> loud (2, 4096);
    juce::Random random (77);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < loud.getNumSamples(); ++n)
            loud.setSample (ch, n, random.nextFloat() * 1.6f - 0.8f);
    juce::MidiBuffer midi;
    for (auto* p : { &processor, &unreset })
    {
        juce::AudioBuffer<float> copy (loud);
        p->processBlock (copy, midi);
    }

    processor.reset();
    juce::AudioBuffer<float> silence (2, 512), tail (2, 512);
    silence.clear();
    tail.clear();
    process (silence);
    unreset.processBlock (tail, midi);
    EXPECT_EQ (silence.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (silence.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_GT (tail.getMagnitude (0, 0, 512), 0.01f) << "without the reset the history is heard";

    juce::AudioBuffer<float> afterReset (loud), fromFresh (loud);
    process (afterReset);
    fresh.processBlock (fromFresh, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < loud.getNumSamples(); ++n)
            ASSERT_EQ (afterReset.getSample (ch, n), fromFresh.getSample (ch, n)) << "channel " << ch << " sample " << n;
}

// A host that bypasses through its own switch calls processBlockBypassed: the plug-in processes
// exactly as it would otherwise, the bypass parameter and its fade included.
TEST_F (AudioCallbackTest, ProcessBlockBypassedGivesExactlyWhatProcessBlockGives)
{
    KarvelonAudioProcessor other;
    for (auto* p : { &processor, &other })
    {
        p->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
        p->setRateAndBufferSizeDetails (44100.0, 256);
        p->prepareToPlay (44100.0, 256);
    }

    juce::Random random (78);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        const float bypass = (block / 10) % 2 == 0 ? 0.0f : 1.0f;
        const float mode = static_cast<float> ((block / 40) % 3);
        for (auto* p : { &processor, &other })
        {
            p->valueTreeState.getRawParameterValue ("bypass")->store (bypass);
            p->valueTreeState.getRawParameterValue ("mode")->store (mode);
            p->valueTreeState.getRawParameterValue ("drive")->store (static_cast<float> (block % 100));
        }

        juce::AudioBuffer<float> a (2, 1 + block * 7 % 300);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < a.getNumSamples(); ++n)
                a.setSample (ch, n, random.nextFloat() - 0.5f);
        juce::AudioBuffer<float> b (a);
        processor.processBlock (a, midi);
        other.processBlockBypassed (b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < a.getNumSamples(); ++n)
                ASSERT_EQ (a.getSample (ch, n), b.getSample (ch, n)) << "block " << block << " channel " << ch << " sample " << n;
        ASSERT_EQ (processor.outputPeakDb[0].load(), other.outputPeakDb[0].load());
    }
    EXPECT_EQ (processor.getLatencySamples(), other.getLatencySamples());
    EXPECT_EQ (processor.meterSequence.load(), other.meterSequence.load());
}

TEST_F (AudioCallbackTest, SurplusOutputChannelsAreCleared)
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

class AudioCallbackAllocationTest : public ProcessorTest
{
protected:
    static constexpr int largestBlock = 8192;
    const std::array<int, 11> blockSizes { 1, 2, 7, 64, 255, 512, 513, 1000, 2048, 4096, largestBlock };

    juce::AudioBuffer<float> source { 2, largestBlock }, storage { 2, largestBlock };
    std::vector<juce::AudioBuffer<float>> views; // host blocks of every size over `storage`
    juce::MidiBuffer midi;
    juce::Random random { 1234 };
    bool nonFinite = false;

    void SetUp() override
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < largestBlock; ++n)
                source.setSample (ch, n, 0.8f * std::sin (0.031f * static_cast<float> (n)) + 0.1f * (random.nextFloat() - 0.5f));
        for (int size : blockSizes)
            views.emplace_back (storage.getArrayOfWritePointers(), 2, size);
    }

    // Automation as the audio thread sees it: new values in the parameters' own storage.
    void store (const char* id, float realValue) { processor.valueTreeState.getRawParameterValue (id)->store (realValue); }

    // Runs at least `samples` samples in host blocks that cycle through every size. Bypass flips
    // at every block, and mix, output and follow get a new target at every block, so their ramps
    // and the bypass fade are always moving.
    void runBlocks (int samples, int& nextSize)
    {
        for (int done = 0; done < samples;)
        {
            auto& view = views[static_cast<size_t> (nextSize++) % views.size()];
            const int n = view.getNumSamples();
            for (int ch = 0; ch < 2; ++ch)
                storage.copyFrom (ch, 0, source, ch, 0, n);

            store ("bypass", (nextSize % 2) == 0 ? 1.0f : 0.0f);
            store ("mix", 100.0f * random.nextFloat());
            store ("output", -24.0f + 36.0f * random.nextFloat());
            store ("follow", 100.0f * random.nextFloat());

            if (nextSize % 3 == 0)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    nonFinite = nonFinite || ! std::isfinite (view.getSample (ch, i));
            done += n;
        }
    }

    // Every kind of configuration change, each followed by enough audio for a structural change
    // to run its whole warm-up and crossfade (7680 samples at 48 kHz), with no reset in between.
    void runEveryKindOfChange()
    {
        const int throughTransition = 9000;
        int nextSize = 0;
        struct Change { const char* id; float value; };
        const Change changes[] = {
            { "aType", 1.0f },  // mode A odd to even: warm-up and crossfade
            { "drive", 85.0f }, // retune in mode A
            { "mode", 1.0f },   // to mode B
            { "cSens", 0.0f },  // mode B sensitivity
            { "cSens", 2.0f },
            { "drive", 20.0f }, // retune in mode B
            { "mode", 2.0f },   // to mode C
            { "drive", 100.0f },
            { "aType", 0.0f },  // means nothing in mode C
            { "cSens", 1.0f },  // nor this
            { "mode", 0.0f },
        };
        for (const auto& change : changes)
        {
            store (change.id, change.value);
            runBlocks (throughTransition, nextSize);
        }

        // A mode change that arrives during a transition waits for it, then runs its own.
        store ("mode", 1.0f);
        runBlocks (3000, nextSize);
        store ("mode", 2.0f);
        store ("drive", 55.0f);
        runBlocks (2 * throughTransition, nextSize);

        // A host reset is carried out on the audio thread.
        processor.reset();
        runBlocks (throughTransition, nextSize);
    }
};

TEST_F (AudioCallbackAllocationTest, NeverAllocatesThroughTransitionsRampsBypassAndEveryBlockSize)
{
    prepare (48000.0, 512, 2);
    store ("drive", 40.0f);
    int warm = 0;
    runBlocks (1, warm);

    ScopedAllocationCount counter;
    runEveryKindOfChange();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
    EXPECT_FALSE (nonFinite);
}

// Preparing again for smaller blocks at the same rate keeps the larger storage; the callback still
// never allocates, whatever the host's block size.
TEST_F (AudioCallbackAllocationTest, NeverAllocatesAfterASecondPrepareForSmallerBlocks)
{
    prepare (48000.0, 2048, 2);
    int warm = 0;
    runBlocks (largestBlock, warm);
    prepare (48000.0, 64, 2);
    runBlocks (1, warm);

    ScopedAllocationCount counter;
    runEveryKindOfChange();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.releases(), 0u);
    EXPECT_FALSE (nonFinite);
}

} // namespace karvelon::test
