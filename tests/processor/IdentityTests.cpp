/*
 * Checks what the processor tells a host about itself: a single fixed program, the bus layouts it
 * accepts, its name, its MIDI and precision support, its tail and which parameter serves as the
 * host's bypass.
 */
#include "tests/processor/ProcessorFixture.h"

namespace karvelon::test
{

using IdentityTest = ProcessorTest;

TEST_F (IdentityTest, OneProgramNamedSoHostsCanListIt)
{
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // An index past the only program gives an empty name rather than failing.
    EXPECT_EQ (processor.getProgramName (1), "");

    // Renaming is ignored, and selecting program 0 leaves drive at 42, so the program calls touch
    // no parameter state.
    set ("drive", 42.0f);
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (get ("drive"), 42.0f) << "selecting the program changes nothing";
}

TEST_F (IdentityTest, LayoutsMustMatchAndBeMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* what; Set in, out; bool accepted; };
    // Input and output must be the same set, and that set must be mono or stereo; a disabled side
    // or any other count, such as 5.1 or LCR, is rejected.
    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST_F (IdentityTest, NameMidiTailAndBypassParameter)
{
    EXPECT_EQ (processor.getName(), "KARVELON");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getBypassParameter(), processor.valueTreeState.getParameter ("bypass"));
}

} // namespace karvelon::test
