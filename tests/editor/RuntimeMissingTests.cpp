#include "editor/EditorConstants.h"
#include "tests/editor/EditorFixture.h"

#include <cstdlib>

namespace karvelon::test
{
namespace
{

// Without a display no web view can be shown; the editor must say so instead of starting one.
class RuntimeMissingTest : public EditorWindowTest
{
protected:
    juce::String savedDisplay { std::getenv ("DISPLAY") };

    void SetUp() override { ::unsetenv ("DISPLAY"); }
    void TearDown() override
    {
        closeEditor();
        ::setenv ("DISPLAY", savedDisplay.toRawUTF8(), 1);
    }
};

TEST_F (RuntimeMissingTest, ShowsTheMessageCentredInsetByTwentyFourAndCreatesNoWebView)
{
    openEditor();
    EXPECT_EQ (editor->getWebView(), nullptr);

    const auto& label = editor->getRuntimeMissingLabel();
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getParentComponent(), editor.get());
    EXPECT_EQ (label.getText(), juce::String::fromUTF8 ("Microsoft Edge WebView2 Runtime が必要です。\n"
                                                        "Microsoft Edge WebView2 Runtime is required.\n")
                                    + "https://developer.microsoft.com/microsoft-edge/webview2/");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff37322e));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (24, 24, 512, 312));

    // Still resizable within the same limits and at the same ratio.
    editor->setBoundsConstrained ({ 0, 0, 5000, 5000 });
    EXPECT_EQ (editor->getBounds().getWidth(), 1120);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (24, 24, 1072, 672));
    editor->setBoundsConstrained ({ 0, 0, 1000, 360 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 643));
}

// The telemetry timer runs without a page; its ticks must reach nothing and change nothing.
TEST_F (RuntimeMissingTest, TelemetryTicksWithoutAPageChangeNothing)
{
    openEditor();
    const auto ticksBefore = editor->getTelemetryTickCount();
    const auto childrenBefore = editor->getNumChildComponents();
    const auto textBefore = editor->getRuntimeMissingLabel().getText();
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        block.setSample (0, 0, 0.5f);
        processor.processBlock (block, midi);
        runMessageLoopFor (40);
    }
    // 800 ms of message loop: at 33 ms a tick, about 24 ticks, each of which found no page; a
    // loaded machine may manage fewer, never none.
    EXPECT_EQ (editor->getTelemetryIntervalMs(), 33);
    EXPECT_GE (editor->getTelemetryTickCount() - ticksBefore, 5u) << "the timer ticked while the blocks played";
    EXPECT_EQ (editor->getWebView(), nullptr);
    EXPECT_EQ (editor->getNumChildComponents(), childrenBefore);
    EXPECT_EQ (editor->getRuntimeMissingLabel().getText(), textBefore);
    processor.releaseResources();
}

TEST_F (RuntimeMissingTest, LabelWidthNeverGoesNegative)
{
    openEditor();
    editor->setBounds (0, 0, 40, 30); // a host may force any size
    EXPECT_EQ (editor->getRuntimeMissingLabel().getBounds(), juce::Rectangle<int> (24, 24, 0, 0));
}

} // namespace
} // namespace karvelon::test
