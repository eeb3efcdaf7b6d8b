#include "editor/TelemetryEvent.h"
#include "tests/editor/EditorFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace karvelon::test
{
namespace
{

TEST (TelemetryEvent, CarriesBothChannelsOfEachLevelAsDoublesThenTheSequence)
{
    KarvelonAudioProcessor processor;
    processor.inputPeakDb[0] = -6.02f;
    processor.outputPeakDb[0] = -3.5f;
    processor.meterSequence = (uint64_t { 1 } << 40) + 7;

    const auto event = karvelon::editor::makeTelemetryEvent (processor);
    EXPECT_EQ (juce::JSON::toString (event, true),
               juce::JSON::toString (juce::JSON::parse (R"({"inputPeakDb":[-6.019999980926514,-300.0],)"
                                                        R"("outputPeakDb":[-3.5,-300.0],"sequence":1099511627783})"), true));
    EXPECT_TRUE (event["sequence"].isInt64());
    EXPECT_TRUE (event["inputPeakDb"][0].isDouble());
}

class TelemetryFeedTest : public EditorWindowTest
{
protected:
    void startRecording()
    {
        evaluate ("window.telemetry = []; window.__JUCE__.backend.addEventListener('telemetry', e => window.telemetry.push(e)); true");
    }

    juce::Array<juce::var> takeRecorded()
    {
        const auto recorded = juce::JSON::parse (evaluate ("(() => { const t = JSON.stringify(window.telemetry); window.telemetry = []; return t; })()").toString());
        return recorded.isArray() ? *recorded.getArray() : juce::Array<juce::var> {};
    }
};

TEST_F (TelemetryFeedTest, SendsAboutThirtyEventsASecondWhetherOrNotAudioRuns)
{
    processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    processor.prepareToPlay (48000.0, 480);
    openEditorWithPage();
    startRecording();

    // Before the first block: silence on both channels and no blocks counted.
    runMessageLoopFor (300);
    using Clock = std::chrono::steady_clock;
    const auto windowStart = Clock::now(); // the page's snapshot below is taken after this
    const auto ticksBefore = editor->getTelemetryTickCount();
    auto events = takeRecorded();
    ASSERT_FALSE (events.isEmpty());
    const auto first = events.getFirst();
    for (const auto* key : { "inputPeakDb", "outputPeakDb" })
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ ((double) first[key][channel], -300.0) << key << channel;
    EXPECT_EQ ((juce::int64) first["sequence"], 0);

    // A host playing a mono sine at -6 dBFS in 10 ms blocks.
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (1, 480);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (playing)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
                buffer.setSample (0, i, (float) (0.5 * std::sin (phase)));
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });
    runMessageLoopFor (2000);
    const auto ticks = static_cast<int> (editor->getTelemetryTickCount() - ticksBefore);
    events = takeRecorded();
    const double windowMs = std::chrono::duration<double, std::milli> (Clock::now() - windowStart).count();
    playing = false;
    audio.join();

    // One event a tick of the editor's timer, every 33 ms. A loaded machine delays ticks but never
    // brings one early, so the page's count is held to the window as it was measured from above
    // only, with a few ticks of slack for events still on their way into the page when it began.
    // The page must have had an event for every tick the timer counted in the window, give or take
    // those on their way at either end, however few ticks a loaded machine managed.
    EXPECT_EQ (editor->getTelemetryIntervalMs(), 33);
    EXPECT_LE (events.size(), static_cast<int> (windowMs / 33.0) + 4) << "in " << windowMs << " ms";
    EXPECT_GE (ticks, 10) << "in " << windowMs << " ms";
    EXPECT_NEAR (events.size(), ticks, 4) << "events the page had for the timer's ticks in " << windowMs << " ms";
    ASSERT_GE (events.size(), 2);
    EXPECT_GT ((juce::int64) events.getLast()["sequence"], (juce::int64) events.getFirst()["sequence"]);
    for (int i = 1; i < events.size(); ++i)
        EXPECT_GE ((juce::int64) events[i]["sequence"], (juce::int64) events[i - 1]["sequence"]);
    EXPECT_NEAR ((double) events.getLast()["inputPeakDb"][0], -6.02, 0.05);
    EXPECT_EQ ((double) events.getLast()["inputPeakDb"][1], -300.0);
    EXPECT_EQ ((double) events.getLast()["outputPeakDb"][1], -300.0);
    EXPECT_EQ (events.getLast().getDynamicObject()->getProperties().getName (0).toString(), "inputPeakDb");

    // Stopped: events keep coming with the same content.
    runMessageLoopFor (100);
    takeRecorded();
    runMessageLoopFor (500);
    events = takeRecorded();
    EXPECT_GE (events.size(), 2);
    for (const auto& event : events)
        EXPECT_EQ (juce::JSON::toString (event), juce::JSON::toString (events.getFirst()));
}

} // namespace
} // namespace karvelon::test
