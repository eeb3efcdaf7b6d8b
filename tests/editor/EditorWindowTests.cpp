/*
 * Drives the editor in a real window through the fixture. Covered are its initial and constrained
 * sizes, parameter sync both ways through the page's front-end states, the gestures the page sends
 * to the host, the support link, the helper process's environment and relayout. Most tests open
 * the page, act on one side, then run the message loop until the other side matches or a timeout
 * passes. GestureRecorder listeners are added before the page opens and removed before the test
 * returns.
 */
#include "editor/EditorConstants.h"
#include "editor/ScopedBrowserArguments.h"
#include "editor/WebViewPlatform.h"
#include "processor/ParameterIds.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/GestureRecorder.h"
#include "tests/support/ProcessTable.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace karvelon::test
{
namespace
{

// Without the page loaded, the editor must already be 560 by 360, resizable, and wholly covered by
// the visible web view.
TEST_F (EditorWindowTest, OpensAtItsInitialSizeWithTheWebViewAsItsWholeFace)
{
    openEditor();
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 360);
    ASSERT_NE (editor->getWebView(), nullptr);
    EXPECT_TRUE (editor->getWebView()->isVisible());
    EXPECT_EQ (editor->getWebView()->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->getRuntimeMissingLabel().isVisible());
    EXPECT_TRUE (editor->isResizable());

    // WebView2's data folder below the user's configuration folder is made only where WebView2
    // draws the page; WebKitGTK keeps its own data elsewhere (see the WebViewLeftovers tests).
    const auto config = juce::File (std::getenv ("XDG_CONFIG_HOME"));
    // The folder checked is named by the vendor string under XDG_CONFIG_HOME.
    EXPECT_FALSE (config.getChildFile ("Dravo Audio").exists());
}

// The host's other threads may read the environment at any time; the editor leaves it alone where
// the backend takes no switches from it.
TEST_F (EditorWindowTest, OpeningLeavesTheHostsEnvironmentAlone)
{
    ::unsetenv (karvelon::editor::browserArgumentsVariable);
    // The reader thread polls getenv until opened is set, so the variable appearing at any moment
    // during openEditor sets seen.
    std::atomic<bool> opened { false }, seen { false };
    std::thread reader ([&]
    {
        while (! opened)
            if (std::getenv (karvelon::editor::browserArgumentsVariable) != nullptr)
                seen = true;
    });
    openEditor();
    // This is set only after openEditor has returned, so the whole opening is watched before the
    // join.
    opened = true;
    reader.join();
    EXPECT_FALSE (seen) << karvelon::editor::browserArgumentsVariable << " was set while the editor opened";
}

// A requested size, and the size the editor's constraints are expected to give.
struct BoundsCase
{
    const char* label;
    int askedWidth, askedHeight, width, height;
};

void PrintTo (const BoundsCase& c, std::ostream* os) { *os << c.label; }

class EditorResizeTest : public EditorWindowTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P (EditorResizeTest, StaysWithinItsLimitsAtItsRatioWithTheWebViewFillingIt)
{
    const auto& c = GetParam();
    openEditor();
    editor->addToDesktop (0);
    // setBoundsConstrained goes through the editor's constrainer, which applies both the size
    // limits and the ratio.
    editor->setBoundsConstrained ({ 0, 0, c.askedWidth, c.askedHeight });

    // The tolerance of one pixel allows for rounding when the ratio sets one side from the other.
    EXPECT_NEAR (editor->getWidth(), c.width, 1);
    EXPECT_NEAR (editor->getHeight(), c.height, 1);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 560.0 / 360.0, 0.01);
    EXPECT_EQ (editor->getWebView()->getBounds(), editor->getLocalBounds());
    // The runtime-missing label is inset 24 pixels on every side, so at 560 by 360 it is (24, 24,
    // 512, 312).
    EXPECT_EQ (editor->getRuntimeMissingLabel().getBounds(),
               juce::Rectangle<int> (24, 24, editor->getWidth() - 48, editor->getHeight() - 48));
}

// The limits run from 560 by 360 to 1120 by 720 at the 560:360 ratio. At a width of 1000 the
// height becomes 1000 * 360 / 560, about 642.9, so 643. At a height of 700 the width becomes about
// 1088.9, so 1089.
INSTANTIATE_TEST_SUITE_P (Sizes, EditorResizeTest, ::testing::Values (
    BoundsCase { "Initial", 560, 360, 560, 360 },
    BoundsCase { "TooSmall", 100, 50, 560, 360 },
    BoundsCase { "TooLarge", 3000, 2000, 1120, 720 },
    BoundsCase { "Between", 840, 540, 840, 540 },
    BoundsCase { "LargestExactly", 1120, 720, 1120, 720 },
    // Sizes within the limits on both sides but off the ratio: only the ratio brings them back.
    BoundsCase { "WiderThanTheRatio", 1000, 360, 1000, 643 },
    BoundsCase { "SquareWithinTheLimits", 700, 700, 1089, 700 }),
    [] (const ::testing::TestParamInfo<BoundsCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST_F (EditorWindowTest, ParametersAndPageStatesFollowEachOther)
{
    openEditorWithPage();

    // From the host to the page.
    parameter (ParameterIds::drive).setValueNotifyingHost (0.75f);
    // For three choices, index 2 converts to a normalised 1.0.
    parameter (ParameterIds::mode).setValueNotifyingHost (parameter (ParameterIds::mode).convertTo0to1 (2.0f));
    parameter (ParameterIds::bypass).setValueNotifyingHost (1.0f);
    // Host changes reach the page asynchronously, so each state is polled rather than read once.
    EXPECT_TRUE (waitForScript ("Math.abs(window.frontEnd.getSliderState('drive').getNormalisedValue() - 0.75) < 1e-6", 5000));
    EXPECT_TRUE (waitForScript ("window.frontEnd.getComboBoxState('mode').getChoiceIndex() === 2", 5000));
    EXPECT_TRUE (waitForScript ("window.frontEnd.getToggleState('bypass').getValue() === true", 5000));

    // From the page to the parameters.
    evaluate ("window.frontEnd.getSliderState('mix').setNormalisedValue(0.25); "
              "window.frontEnd.getComboBoxState('aType').setChoiceIndex(1); "
              "window.frontEnd.getToggleState('bypass').setValue(false); true");
    // Normalised mix 0.25 is 25 on its 0 to 100 range. For the two-choice aType, a value above 0.5
    // means index 1.
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        return std::abs (parameter (ParameterIds::mix).getValue() - 0.25f) < 1e-6f
            && parameter (ParameterIds::aType).getValue() > 0.5f
            && parameter (ParameterIds::bypass).getValue() < 0.5f;
    }, 5000)) << "mix " << parameter (ParameterIds::mix).getValue();
}

// What the page shows of each host change, in the real web view: the page's state and, where the
// panel writes a value out, its text.
TEST_F (EditorWindowTest, HostAutomationOfFollowOutputAndSensitivityReachesThePage)
{
    openEditorWithPage();
    auto& output = parameter (ParameterIds::output);
    parameter (ParameterIds::follow).setValueNotifyingHost (0.4f);
    // The output level is given in dB and converted, so -6 dB is checked on the page as a scaled
    // value and as text.
    output.setValueNotifyingHost (output.convertTo0to1 (-6.0f));
    parameter (ParameterIds::cSens).setValueNotifyingHost (parameter (ParameterIds::cSens).convertTo0to1 (2.0f));

    EXPECT_TRUE (waitForScript ("Math.abs(window.frontEnd.getSliderState('follow').getNormalisedValue() - 0.4) < 1e-6", 5000));
    EXPECT_TRUE (waitForScript ("Math.abs(window.frontEnd.getSliderState('output').getScaledValue() + 6) < 1e-4", 5000));
    EXPECT_TRUE (waitForScript ("window.frontEnd.getComboBoxState('cSens').getChoiceIndex() === 2", 5000));
    // The panel writes the value with one decimal and a " dB" suffix.
    EXPECT_TRUE (waitForScript ("document.querySelector('#outputValue').textContent === '-6.0 dB'", 5000))
        << evaluate ("document.querySelector('#outputValue').textContent").toString();
}

// The OUTPUT slider moved as a user moves it (its input events) sets the parameter.
TEST_F (EditorWindowTest, ThePagesOutputSliderSetsTheParameter)
{
    openEditorWithPage();
    // The value is set as a string and a bubbling input event is dispatched, as a user's drag
    // would.
    evaluate ("const o = document.querySelector('#output'); o.value = '-12'; o.dispatchEvent(new Event('input', { bubbles: true })); true");
    auto& output = parameter (ParameterIds::output);
    // The comparison is made in dB through convertFrom0to1, to within a thousandth.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (output.convertFrom0to1 (output.getValue()) + 12.0f) < 1e-3f; }, 5000))
        << output.convertFrom0to1 (output.getValue());
}

// A page element to click, the parameter it sets, and the normalised value expected afterwards.
struct ButtonCase
{
    const char* label;
    const char* selector;
    const char* parameterId;
    float wantNormalised;
};

void PrintTo (const ButtonCase& c, std::ostream* os) { *os << c.label; }

class PageButtonTest : public EditorWindowTest, public ::testing::WithParamInterface<ButtonCase> {};

// A host records automation between a gesture's begin and end: a click on a button must bring both.
TEST_P (PageButtonTest, AClickReachesTheHostAsOneCompleteGesture)
{
    const auto& c = GetParam();
    GestureRecorder host;
    processor.addListener (&host);
    openEditorWithPage();
    // The parameter name, up to 20 characters, builds the event strings the recorder is expected
    // to hold.
    const auto name = parameter (c.parameterId).getName (20);

    evaluate ("document.querySelector('" + juce::String (c.selector) + "').click(); true");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return host.events.size() >= 2; }, 5000));
    // Waiting longer after the first two events lets any extra events arrive, so the equality
    // check below would catch them.
    runMessageLoopFor (200); // time for anything more the page might send
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin " + name, "end " + name }));
    EXPECT_NEAR (parameter (c.parameterId).getValue(), c.wantNormalised, 1e-6f);
    processor.removeListener (&host);
}

// Each click is expected to give normalised 1.0: the third of three modes, the second of two
// types, and bypass on.
INSTANTIATE_TEST_SUITE_P (Buttons, PageButtonTest, ::testing::Values (
    ButtonCase { "ModeC", ".mode[data-mode=\"2\"]", ParameterIds::mode, 1.0f },
    ButtonCase { "ATypeEven", "#aType button[data-value=\"1\"]", ParameterIds::aType, 1.0f },
    ButtonCase { "Bypass", "#bypass", ParameterIds::bypass, 1.0f }),
    [] (const ::testing::TestParamInfo<ButtonCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST_F (EditorWindowTest, PageGesturesReachTheHostOncePerParameter)
{
    GestureRecorder host;
    processor.addListener (&host);
    openEditorWithPage();
    const auto driveName = parameter (ParameterIds::drive).getName (20);

    // A second begin while drive is open, and a second end once it is closed, must add no events:
    // the host sees exactly one begin and one end.
    EXPECT_EQ (callNative ("beginGesture", "'drive'"), "ok");
    EXPECT_EQ (callNative ("beginGesture", "'drive'"), "ok");
    EXPECT_EQ (callNative ("endGesture", "'drive'"), "ok");
    EXPECT_EQ (callNative ("endGesture", "'drive'"), "ok");
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin " + driveName, "end " + driveName }));

    // Nothing open to end, names that take no gestures, wrong case, no or odd arguments.
    host.events.clear();
    // Ending mix with no gesture open reaches the host as nothing, yet still answers "ok".
    EXPECT_EQ (callNative ("endGesture", "'mix'"), "ok");
    // follow and bypass take no gestures, "Drive" differs in case, and the empty and numeric
    // arguments are odd. Every one must answer "ok" and send nothing.
    for (const auto* arguments : { "'follow'", "'bypass'", "'Drive'", "", "42" })
    {
        EXPECT_EQ (callNative ("beginGesture", arguments), "ok") << arguments;
        EXPECT_EQ (callNative ("endGesture", arguments), "ok") << arguments;
    }
    EXPECT_TRUE (host.events.empty()) << host.events.front();

    processor.removeListener (&host);
}

TEST_F (EditorWindowTest, ClosingTheEditorEndsTheGesturesThePageLeftOpen)
{
    GestureRecorder host;
    processor.addListener (&host);
    openEditorWithPage();
    const auto outputName = parameter (ParameterIds::output).getName (20);
    const auto mixName = parameter (ParameterIds::mix).getName (20);

    EXPECT_EQ (callNative ("beginGesture", "'output'"), "ok");
    EXPECT_EQ (callNative ("beginGesture", "'mix'"), "ok");
    closeEditor();

    // Closing the editor ends the open gestures in reverse order of their begins: mix first, then
    // output.
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin " + outputName, "begin " + mixName,
                                                         "end " + mixName, "end " + outputName }));
    processor.removeListener (&host);
}

TEST_F (EditorWindowTest, SupportLinkOpensTheMakersSupportPageInTheDesktopsBrowser)
{
    // A stand-in opener first on PATH records what the desktop would open.
    const auto bin = juce::File::createTempFile ("opener");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = bin.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes to a .tmp file and then renames it, so the record appears only when
    // complete. This matters because the test polls for its existence.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + ".tmp'\n"
                                         "mv '" + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    // Putting the temporary folder first on PATH makes this xdg-open the one found. PATH is
    // restored before the test returns.
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    openEditorWithPage();
    // The arguments passed leave no trace in the opened address, as the expected string shows.
    EXPECT_EQ (callNative ("openSupportUrl", "'ignored', 1"), "ok");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return record.existsAsFile(); }, 5000));
    EXPECT_EQ (record.loadFileAsString(), "https://www.dravoaudio.com/support?product=karvelon&from=plugin");

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    bin.deleteRecursively();
}

// Where the backend reads its extra switches from the environment (WebView2), its process starts
// with them after any value the host had; elsewhere it starts with the host's value as it was.
// Either way the host's own value (or none) is what it was once the editor is open.
class HelperEnvironmentTest : public EditorWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P (HelperEnvironmentTest, HelperStartsWithTheHostsValueAndOurSwitchesOnlyWhereTheBackendReadsThem)
{
    const juce::String hostValue (GetParam());
    if (hostValue.isNotEmpty())
        ::setenv (editor::browserArgumentsVariable, hostValue.toRawUTF8(), 1);
    else
        ::unsetenv (editor::browserArgumentsVariable);

    // The process ids taken before opening let the helper be found as a new process whose parent
    // is this one.
    const auto before = runningProcessIds();
    openEditor();
    const char* after = std::getenv (editor::browserArgumentsVariable);
    // After opening, the host's variable must be as it was, or still unset.
    EXPECT_EQ (juce::String (after == nullptr ? "<unset>" : after), hostValue.isEmpty() ? "<unset>" : hostValue);

    juce::StringArray helperValues;
    int helpers = 0;
    for (const auto pid : runningProcessIds())
        if (before.count (pid) == 0 && parentProcessId (pid) == ::getpid())
        {
            ++helpers;
            for (const auto& entry : processEnvironment (pid))
                if (entry.startsWith (juce::String (editor::browserArgumentsVariable) + "="))
                    helperValues.add (entry.fromFirstOccurrenceOf ("=", false, false));
        }

    ASSERT_EQ (helpers, 1) << "one helper process started by the editor";
    juce::StringArray expected;
    // A backend that reads switches expects the host value, a space, then the extra arguments, or
    // the arguments alone when the host had none. Any other backend expects the host's value
    // unchanged, or the variable absent.
    if (editor::platform::backendTakesSwitchesAndDataFolder())
        expected.add ((hostValue.isEmpty() ? juce::String() : hostValue + " ") + editor::additionalBrowserArguments);
    else if (hostValue.isNotEmpty())
        expected.add (hostValue);
    EXPECT_EQ (helperValues, expected);
    ::unsetenv (editor::browserArgumentsVariable);
}

// The empty parameter names the case NoneBefore, and any other value HostValueBefore.
INSTANTIATE_TEST_SUITE_P (HostValues, HelperEnvironmentTest, ::testing::Values ("", "--host-flag=1"),
                          [] (const ::testing::TestParamInfo<const char*>& caseInfo) { return std::string (*caseInfo.param == 0 ? "NoneBefore" : "HostValueBefore"); });

// Counts the web view's resizes.
struct ResizeCounter : juce::ComponentListener
{
    int count = 0;
    // Only resizes are counted, and moves are ignored.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }
};

TEST_F (EditorWindowTest, RelayoutNudgesAFullWebViewAndRestoresAnyOther)
{
    openEditorWithPage();
    // Layout still pending from opening is allowed to settle, so the count starts from rest.
    runMessageLoopFor (200);
    auto& webView = *editor->getWebView();
    ResizeCounter resizes;
    webView.addComponentListener (&resizes);

    // Already filling the editor: one pixel narrower, then back.
    editor->visibilityChanged();
    runMessageLoopFor (100);
    // A web view that already fills the editor is narrowed by one pixel and then restored, which
    // makes two resizes.
    EXPECT_EQ (resizes.count, 2);
    EXPECT_EQ (webView.getBounds(), editor->getLocalBounds());

    // Not filling it: set to the full size once.
    webView.setBounds (0, 0, 100, 100);
    resizes.count = 0;
    editor->parentHierarchyChanged();
    runMessageLoopFor (100);
    // A web view that does not fill the editor is set straight to full size, which makes a single
    // resize.
    EXPECT_EQ (resizes.count, 1);
    EXPECT_EQ (webView.getBounds(), editor->getLocalBounds());

    webView.removeComponentListener (&resizes);
}

} // namespace
} // namespace karvelon::test
