#include "processor/ParameterIds.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/GestureRecorder.h"
#include "tests/editor/PageLook.h"
#include "tests/support/WindowScreenshot.h"

namespace karvelon::test
{
namespace
{

// Where the window stands on the test display: on the screen whole at its largest size, with room
// above it for the pointer.
const juce::Point<int> windowPosition { 200, 320 };

// The knob's centre in panel pixels.
const juce::Point<int> knobCentre { 150, 196 };

// Chromium's pictures of the page, written by tests/page/reference_screenshots.mjs (a CTest
// fixture).
const juce::File referenceFolder { KARVELON_PAGE_REFERENCE_DIR };

// The window's own pictures, kept for a person to look at.
const juce::File screenshotFolder { KARVELON_WINDOW_SCREENSHOT_DIR };

// Runs a tool to its end while the message loop keeps running, so that what the tool sets off in
// the web view reaches this process as it would reach a host.
bool runTool (const juce::StringArray& command, int timeoutMs = 30000)
{
    juce::ChildProcess tool;
    if (! tool.start (command))
        return false;
    if (! runMessageLoopUntil ([&] { return ! tool.isRunning(); }, timeoutMs))
    {
        tool.kill();
        return false;
    }
    return tool.getExitCode() == 0;
}

// Keeps the X pointer away from the window, so that nothing on the page is drawn hovered.
bool parkPointer() { return runTool ({ "xdotool", "mousemove", "0", "0" }); }

class PageInPluginWindowTest : public EditorWindowTest
{
protected:
    // The editor with its page in a window of the given size at the known place on the screen,
    // once the page has scaled itself to it.
    void openPageAt (int width, int height)
    {
        ASSERT_TRUE (parkPointer()) << "xdotool could not move the pointer";
        openEditorWithPage();
        editor->setTopLeftPosition (windowPosition);
        editor->setSize (width, height);
        const auto scale = juce::String (juce::jmin (width / 560.0, height / 360.0));
        ASSERT_TRUE (waitForScript ("document.querySelector('#panel').style.getPropertyValue('--ui-scale') === '" + scale + "'", 5000))
            << "the page did not scale itself to " << width << " x " << height;
        ASSERT_EQ (editor->getScreenBounds(), juce::Rectangle<int> (windowPosition.x, windowPosition.y, width, height));
    }

    double scale() const { return editor->getWidth() / 560.0; }

    // Where the page's elements matching the selector are, in window pixels, a pixel to spare.
    juce::RectangleList<int> regionOf (const juce::String& selector)
    {
        juce::RectangleList<int> region;
        const auto boxes = juce::JSON::parse (evaluate ("JSON.stringify([...document.querySelectorAll('" + selector + "')].map(e => {"
                                                        " const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; }))")
                                                  .toString());
        if (const auto* list = boxes.getArray())
            for (const auto& box : *list)
                region.add (juce::Rectangle<float> ((float) box[0], (float) box[1], (float) box[2], (float) box[3])
                                .expanded (1.0f).getSmallestIntegerContainer());
        return region;
    }

    // The share of the region's pixels as bright as the panel's cream marks are, and its dark ground is not.
    static double litShare (const juce::Image& image, const juce::RectangleList<int>& region)
    {
        if (! image.isValid())
            return 0.0;
        long lit = 0, all = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (region.containsPoint ({ x, y }))
                {
                    lit += image.getPixelAt (x, y).getPerceivedBrightness() > 0.4f ? 1 : 0;
                    ++all;
                }
        return all > 0 ? (double) lit / (double) all : 0.0;
    }

    juce::RangedAudioParameter& drive() { return parameter (ParameterIds::drive); }
    float driveValue() { return drive().convertFrom0to1 (drive().getValue()); }
};

struct LookCase
{
    const char* label;
    int width, height;
};

void PrintTo (const LookCase& c, std::ostream* os) { *os << c.label; }

class PageInPluginWindowLookTest : public PageInPluginWindowTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P (PageInPluginWindowLookTest, TheFinishedPageLoadsFromTheModuleAndLooksAsInChromium)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (openPageAt (c.width, c.height));
    ASSERT_TRUE (evaluate ("location.href").toString().startsWith (juce::WebBrowserComponent::getResourceProviderRoot()))
        << "served by the module's resource provider";

    drive().setValueNotifyingHost (drive().convertTo0to1 (pageLook::referenceDrive));
    ASSERT_TRUE (waitForScript ("document.querySelector('#driveValue').textContent === '37.5'", 5000))
        << "the page's script runs and shows the host's value";
    evaluate ("document.fonts.ready.then(() => { window.fontsReady = true; }); true");
    ASSERT_TRUE (waitForScript ("window.fontsReady === true", 5000));

    const auto size = juce::String (c.width) + "x" + juce::String (c.height);
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFolder.getChildFile ("chromium-" + size + ".png"));
    ASSERT_TRUE (reference.isValid()) << "no Chromium reference in " << referenceFolder.getFullPathName()
                                      << ": node tests/page/reference_screenshots.mjs writes it (CTest runs it first)";

    // The helper process draws the page into the window in its own time: look until the window
    // shows it, or until it is clear that it never will.
    ASSERT_TRUE (screenshotFolder.createDirectory());
    const auto file = screenshotFolder.getChildFile ("window-" + size + ".png");
    pageLook::Comparison look;
    runMessageLoopUntil ([&]
    {
        look = pageLook::compare (writeScreenshot (*editor, file) ? juce::ImageFileFormat::loadFrom (file) : juce::Image(), reference);
        return look.looksRight();
    }, 15000);
    const auto& inKnob = look.knob;
    const auto& inPanel = look.panel;

    std::cout << "window at " << size << " against Chromium (" << file.getFullPathName() << "): mean difference "
              << inKnob.mean << " of 255 in the knob and " << inPanel.mean << " around it; pixels that differ by more than 48: "
              << inKnob.farShare * 100.0 << "% and " << inPanel.farShare * 100.0 << "%\n";
    // The knob's ticks and their numbers are small against the panel, so they are looked for on
    // their own, where the page says they are: a face that cannot draw the numbers, or ticks not
    // drawn at all, would hide in the panel's mean. The two engines smooth thin lines and small
    // text differently, so what is held against the reference is how much of each is lit.
    const auto shot = juce::ImageFileFormat::loadFrom (file);
    for (const auto* marks : { "line", "text" })
    {
        const auto region = regionOf (".ticks " + juce::String (marks));
        const auto lit = litShare (shot, region), litInReference = litShare (reference, region);
        std::cout << "the knob's tick " << marks << "s: " << lit * 100.0 << "% of their boxes lit (Chromium "
                  << litInReference * 100.0 << "%)\n";
        EXPECT_EQ (region.getNumRectangles(), juce::String (marks) == "line" ? 11 : 3);
        EXPECT_GT (litInReference, 0.05);
        // WebKitGTK draws the numbers bolder than Chromium: measured 1.6 to 1.8 times as much lit.
        EXPECT_GT (lit, 0.4 * litInReference) << "the knob's tick " << marks << "s are not drawn";
        EXPECT_LT (lit, 2.5 * litInReference) << "the knob's tick " << marks << "s";
    }
    ASSERT_TRUE (inPanel.sameSize) << "a screenshot of " << size << " pixels";
    EXPECT_LT (inPanel.mean, pageLook::panelMeanTolerance) << "the panel around the knob";
    EXPECT_LT (inPanel.farShare, pageLook::panelFarTolerance) << "the panel around the knob";
    EXPECT_LT (inKnob.mean, pageLook::knobMeanTolerance) << "the knob";
    EXPECT_LT (inKnob.farShare, pageLook::knobFarTolerance) << "the knob";
}

INSTANTIATE_TEST_SUITE_P (Sizes, PageInPluginWindowLookTest, ::testing::Values (
    LookCase { "Smallest", 560, 360 },
    LookCase { "Largest", 1120, 720 }),
    [] (const ::testing::TestParamInfo<LookCase>& caseInfo) { return std::string (caseInfo.param.label); });

// How soon the whole panel, knob included, is drawn after the host shows the window. The time is
// reported (benchmarks/README.md quotes it), not asserted: a loaded machine takes longer. That the panel is
// drawn whole in the end is asserted.
TEST_F (PageInPluginWindowTest, ThePanelIsDrawnWholeSoonAfterTheWindowIsShown)
{
    ASSERT_TRUE (parkPointer());
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFolder.getChildFile ("chromium-560x360.png"));
    ASSERT_TRUE (reference.isValid());
    drive().setValueNotifyingHost (drive().convertTo0to1 (pageLook::referenceDrive));

    openEditor();
    ASSERT_NE (editor->getWebView(), nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setTopLeftPosition (windowPosition);
    const auto shown = juce::Time::getMillisecondCounterHiRes();
    editor->setVisible (true);

    pageLook::Comparison look;
    double lastLook = 0.0, drawnAfterMs = -1.0;
    runMessageLoopUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastLook < 50.0)
            return false;
        lastLook = now;
        look = pageLook::compare (screenshotOf (*editor), reference);
        if (look.looksRight())
            drawnAfterMs = now - shown;
        return look.looksRight();
    }, 30000);

    std::cout << "the whole panel, knob included, drawn " << juce::roundToInt (drawnAfterMs) << " ms after the window was shown\n";
    EXPECT_GE (drawnAfterMs, 0.0) << "not drawn whole within 30 s: mean difference " << look.knob.mean << " in the knob, "
                                  << look.panel.mean << " around it";
}

// The about card's texts as the page means them, whatever the page was decoded as: the window's
// web view once read the page's two non-ASCII characters as Latin-1 ("1.0.0 \xc3\x82\xc2\xb7 DRAVO").
TEST_F (PageInPluginWindowTest, TheAboutCardReadsAndLooksAsInChromium)
{
    ASSERT_NO_FATAL_FAILURE (openPageAt (560, 360));
    drive().setValueNotifyingHost (drive().convertTo0to1 (pageLook::referenceDrive));
    ASSERT_TRUE (waitForScript ("document.querySelector('#driveValue').textContent === '37.5'", 5000));
    evaluate ("document.querySelector('#seal').click(); true");
    ASSERT_TRUE (waitForScript ("document.querySelector('#about').classList.contains('open')", 5000));

    // JUCE's Linux web view loses evaluation results that hold non-ASCII text, so the texts come
    // back escaped.
    const auto textOf = [this] (const char* selector)
    {
        return juce::URL::removeEscapeChars (evaluate ("encodeURIComponent(document.querySelector('" + juce::String (selector)
                                                       + "').textContent)").toString());
    };
    EXPECT_EQ (textOf (".about-version"), juce::String (juce::CharPointer_UTF8 ("VERSION 1.0.0 \xc2\xb7 DRAVO AUDIO")));
    EXPECT_EQ (textOf ("#support"), juce::String (juce::CharPointer_UTF8 ("Support \xe2\x86\x97")));

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFolder.getChildFile ("chromium-about-560x360.png"));
    ASSERT_TRUE (reference.isValid()) << "no Chromium reference of the about card in " << referenceFolder.getFullPathName();
    ASSERT_TRUE (screenshotFolder.createDirectory());
    const auto file = screenshotFolder.getChildFile ("window-about-560x360.png");
    // The card's text lies across the knob, so the whole window (but the turning lamp) is held to
    // the limits for text.
    juce::RectangleList<int> window (editor->getLocalBounds());
    window.subtract (pageLook::lampBox);
    ImageDifference look;
    runMessageLoopUntil ([&]
    {
        look = differenceBetween (writeScreenshot (*editor, file) ? juce::ImageFileFormat::loadFrom (file) : juce::Image(),
                                  reference, window);
        return look.sameSize && look.mean < pageLook::panelMeanTolerance && look.farShare < pageLook::panelFarTolerance;
    }, 15000);
    std::cout << "about card in the window against Chromium (" << file.getFullPathName() << "): mean difference "
              << look.mean << " of 255, " << look.farShare * 100.0 << "% of pixels differ by more than 48\n";
    ASSERT_TRUE (look.sameSize);
    EXPECT_LT (look.mean, pageLook::panelMeanTolerance);
    EXPECT_LT (look.farShare, pageLook::panelFarTolerance);
}

struct DragCase
{
    const char* label;
    int width, height;
    int screenPixelsUp;
    float wantDrive;
};

void PrintTo (const DragCase& c, std::ostream* os) { *os << c.label; }

class PageInPluginWindowDragTest : public PageInPluginWindowTest, public ::testing::WithParamInterface<DragCase> {};

// xdotool sends real X pointer events, as a user's mouse does; they go through the X server to the
// web view's helper process and the page, whose gestures and value come back through the bridge.
TEST_P (PageInPluginWindowDragTest, RealPointerDragOnTheKnobMovesDriveWithOneGesture)
{
    const auto& c = GetParam();
    GestureRecorder host;
    processor.addListener (&host);
    ASSERT_NO_FATAL_FAILURE (openPageAt (c.width, c.height));
    ASSERT_EQ (driveValue(), 0.0f);

    const auto start = windowPosition + (knobCentre.toDouble() * scale()).roundToInt();
    juce::StringArray command { "xdotool", "mousemove", juce::String (start.x), juce::String (start.y), "sleep", "0.1",
                                "mousedown", "1", "sleep", "0.05" };
    constexpr int steps = 30;
    for (int i = 1; i <= steps; ++i)
        command.addArray ({ "mousemove", juce::String (start.x), juce::String (start.y - c.screenPixelsUp * i / steps),
                            "sleep", "0.02" });
    command.addArray ({ "mouseup", "1", "sleep", "0.05", "mousemove", "0", "0" });
    ASSERT_TRUE (runTool (command)) << command.joinIntoString (" ");

    EXPECT_TRUE (runMessageLoopUntil ([&] { return host.events.size() >= 2; }, 5000));
    runMessageLoopFor (300);            // time for anything more the page might send
    const auto driveName = drive().getName (20);
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin " + driveName, "end " + driveName }));
    EXPECT_NEAR (driveValue(), c.wantDrive, 0.005f);

    processor.removeListener (&host);
}

// A full drag is 450 panel pixels; at the largest size a panel pixel is two screen pixels. The drags
// end inside the window: moves past its edge reach the page only some of the time.
INSTANTIATE_TEST_SUITE_P (Sizes, PageInPluginWindowDragTest, ::testing::Values (
    DragCase { "Smallest", 560, 360, 135, 30.0f },
    DragCase { "Largest", 1120, 720, 360, 40.0f }),
    [] (const ::testing::TestParamInfo<DragCase>& caseInfo) { return std::string (caseInfo.param.label); });

} // namespace
} // namespace karvelon::test
