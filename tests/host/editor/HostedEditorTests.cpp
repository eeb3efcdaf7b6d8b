#include "editor/linux/WebViewLibraries.h"
#include "tests/editor/MessageLoop.h"
#include "tests/editor/PageLook.h"
#include "tests/host/HostedPlugin.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/WindowScreenshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace karvelon::test
{
namespace
{

// Processes other than this one that carry this test run's mark in their environment: the web
// view's helper and anything it started.
juce::StringArray processesStartedForThisRun()
{
    const auto mark = "KARVELON_TEST_PROCESS_MARK=" + juce::String (std::getenv ("KARVELON_TEST_PROCESS_MARK"));
    juce::StringArray found;
    for (const auto pid : runningProcessIds())
        if (pid != ::getpid() && ! isZombie (pid) && processEnvironment (pid).contains (mark))
            found.add (processName (pid) + " " + juce::String (pid));
    return found;
}

// Everything below the folders the web view writes into.
juce::StringArray webViewFiles()
{
    juce::StringArray files;
    for (const auto* variable : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR" })
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (std::getenv (variable)), false, "*",
                                                                juce::File::findFilesAndDirectories))
            files.add (entry.getFile().getFullPathName());
    return files;
}

bool isWebViewHelper (const juce::String& process) { return process.startsWith ("temp_"); }

// The web view helpers among them, by name and process id.
juce::StringArray webViewHelpersStartedForThisRun()
{
    juce::StringArray helpers;
    for (const auto& process : processesStartedForThisRun())
        if (isWebViewHelper (process))
            helpers.add (process);
    return helpers;
}

class HostedEditorTest : public HostedPluginTest
{
protected:
    // A host's window with the plug-in's editor embedded in it.
    struct HostWindow : juce::Component
    {
        explicit HostWindow (std::unique_ptr<juce::AudioProcessorEditor> e) : editor (std::move (e))
        {
            setSize (editor->getWidth(), editor->getHeight());
            addAndMakeVisible (*editor);
            addToDesktop (0);
            setVisible (true);
        }
        ~HostWindow() override { editor.reset(); }
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
};

struct PixelSummary
{
    double editorFillShare = 0.0, meanLuminance = 0.0;
    int distinctColours = 0;
};

PixelSummary summarise (const juce::Image& image)
{
    PixelSummary summary;
    std::set<juce::uint32> colours;
    const auto editorFill = juce::Colour (0xfff9f8f4);
    int fill = 0, count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x, ++count)
        {
            const auto c = image.getPixelAt (x, y);
            fill += std::abs (c.getRed() - editorFill.getRed()) + std::abs (c.getGreen() - editorFill.getGreen())
                        + std::abs (c.getBlue() - editorFill.getBlue()) < 12 ? 1 : 0;
            summary.meanLuminance += c.getPerceivedBrightness();
            colours.insert (c.getARGB());
        }
    summary.editorFillShare = count > 0 ? (double) fill / count : 1.0;
    summary.meanLuminance /= juce::jmax (count, 1);
    summary.distinctColours = (int) colours.size();
    return summary;
}

TEST_F (HostedEditorTest, OpensInAHostWindowShowingThePage)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
    ASSERT_NE (window.editor, nullptr);
    EXPECT_EQ (window.getWidth(), 560);
    EXPECT_EQ (window.getHeight(), 360);

    // The page is dark; the editor's own fill behind the web view is light. Wait until the page
    // covers it.
    PixelSummary summary;
    runMessageLoopUntil ([&]
    {
        summary = summarise (screenshotOf (window));
        return summary.editorFillShare < 0.05 && summary.meanLuminance < 0.35 && summary.distinctColours > 8;
    }, 30000);

    EXPECT_LT (summary.editorFillShare, 0.05) << "the page does not cover the window";
    EXPECT_LT (summary.meanLuminance, 0.35);
    EXPECT_GT (summary.distinctColours, 8) << "an empty window";
}

// Chromium's picture of the page at 560 x 360 (the page_reference fixture writes it), or the one
// KARVELON_PAGE_REFERENCE names when the tests run on a system without the build tree.
juce::File chromiumReference()
{
    if (const auto* named = std::getenv ("KARVELON_PAGE_REFERENCE"); named != nullptr && *named != 0)
        return juce::File (named);
    return juce::File (KARVELON_PAGE_REFERENCE_DIR).getChildFile ("chromium-560x360.png");
}

// Where the window's own picture is kept for a person to look at.
juce::File hostedScreenshot()
{
    if (const auto* named = std::getenv ("KARVELON_WINDOW_SCREENSHOT"); named != nullptr && *named != 0)
        return juce::File (named);
    return juce::File (KARVELON_WINDOW_SCREENSHOT_DIR).getChildFile ("hosted-560x360.png");
}

TEST_F (HostedEditorTest, ShowsThePageAsChromiumDrawsIt)
{
    const auto reference = juce::ImageFileFormat::loadFrom (chromiumReference());
    ASSERT_TRUE (reference.isValid()) << "no Chromium reference at " << chromiumReference().getFullPathName();

    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    auto* drive = parameterNamed (*plugin, "Drive");
    ASSERT_NE (drive, nullptr);
    drive->setValueNotifyingHost (pageLook::referenceDrive / 100.0f);
    HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
    ASSERT_NE (window.editor, nullptr);

    // The web view's helper draws the page in its own time: look until it is there.
    pageLook::Comparison look;
    juce::Image shot;
    runMessageLoopUntil ([&]
    {
        shot = screenshotOf (window);
        look = pageLook::compare (shot, reference);
        return look.looksRight();
    }, 60000);

    const auto file = hostedScreenshot();
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    if (juce::FileOutputStream stream (file); shot.isValid() && stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (shot, stream);
    std::cout << "the hosted editor against Chromium (" << file.getFullPathName() << "): mean difference "
              << look.knob.mean << " of 255 in the knob and " << look.panel.mean << " around it; pixels that differ by more than 48: "
              << look.knob.farShare * 100.0 << "% and " << look.panel.farShare * 100.0 << "%\n";
    ASSERT_TRUE (look.panel.sameSize) << "a screenshot of 560 x 360 pixels";
    EXPECT_LT (look.panel.mean, pageLook::panelMeanTolerance) << "the panel around the knob";
    EXPECT_LT (look.panel.farShare, pageLook::panelFarTolerance) << "the panel around the knob";
    EXPECT_LT (look.knob.mean, pageLook::knobMeanTolerance) << "the knob";
    EXPECT_LT (look.knob.farShare, pageLook::knobFarTolerance) << "the knob";
}

// On a system without WebKitGTK 4.1 (the editor then has no web view to show) the plug-in still
// loads and its editor shows the message on its own fill: no helper starts and the host goes on.
TEST_F (HostedEditorTest, WithoutWebKitShowsItsMessage)
{
    // Looked for, not loaded: WebKit loaded into the host by the test itself would not unload.
    for (const auto* folder : { "/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib" })
        if (juce::File (folder).getChildFile (editor::platform::webKit41Libraries[0].runtimeName).exists())
            GTEST_SKIP() << "WebKitGTK 4.1 is installed here";

    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
    ASSERT_NE (window.editor, nullptr);

    // The message is dark text on the editor's light fill.
    PixelSummary summary;
    juce::Image shot;
    runMessageLoopUntil ([&]
    {
        shot = screenshotOf (window);
        summary = summarise (shot);
        return summary.editorFillShare > 0.8 && summary.distinctColours > 8;
    }, 10000);
    runMessageLoopFor (1000);

    const auto file = hostedScreenshot();
    file.getParentDirectory().createDirectory();
    if (juce::FileOutputStream stream (file); shot.isValid() && stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (shot, stream);
    EXPECT_GT (summary.editorFillShare, 0.8) << "the editor's own fill, not a page";
    EXPECT_GT (summary.distinctColours, 8) << "no message drawn on it";
    EXPECT_EQ (webViewHelpersStartedForThisRun(), juce::StringArray());
}

// With tests/support/SlowHelperExit.cpp preloaded (its own CTest entry), the web view's helper
// takes three seconds to exit after "quit": longer than JUCE waits before it sends SIGTERM. The
// editor must still close promptly, and once the helper is reaped it is never signalled again:
// its pid may by then belong to another process.
TEST_F (HostedEditorTest, ClosesPromptlyWhenTheHelperIsSlowToQuit)
{
    const auto* logPath = std::getenv ("KARVELON_SIGNAL_LOG");
    if (logPath == nullptr || *logPath == 0)
        GTEST_SKIP() << "runs with the slow-helper preload (see tests/CMakeLists.txt)";
    const juce::File log (logPath);

    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    for (int round = 0; round < 2; ++round)
    {
        log.deleteFile();
        auto window = std::make_unique<HostWindow> (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
        ASSERT_NE (window->editor, nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return summarise (screenshotOf (*window)).editorFillShare < 0.05; }, 30000))
            << "the page did not appear";
        const auto helpers = webViewHelpersStartedForThisRun();
        ASSERT_EQ (helpers.size(), 1) << helpers.joinIntoString (", ");
        const auto helperPid = helpers[0].fromLastOccurrenceOf (" ", false, false).getIntValue();

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        window.reset();
        const auto closedAfterMs = juce::Time::getMillisecondCounterHiRes() - closing;
        EXPECT_LT (closedAfterMs, 5000.0) << "the editor took this long to close";

        // This process's calls only: WebKit's processes record theirs too.
        const auto self = juce::String (::getpid()) + " ";
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        const auto reaped = lines.indexOf (self + "reaped " + juce::String (helperPid));
        ASSERT_GE (reaped, 0) << "the helper " << helperPid << " was never reaped:\n" << lines.joinIntoString ("\n");
        EXPECT_GE (lines.indexOf (self + "kill " + juce::String (helperPid) + " " + juce::String (SIGTERM)), 0)
            << "the helper quit in time: the slow path was not taken";
        for (int i = reaped + 1; i < lines.size(); ++i)
            EXPECT_FALSE (lines[i].startsWith (self + "kill " + juce::String (helperPid) + " "))
                << "signalled after it was reaped: " << lines[i];
    }
}

TEST_F (HostedEditorTest, OpeningAndClosingFiftyTimesLeavesNoFilesAndNoProcesses)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    // GTK (dconf), Mesa and GStreamer create their per-user caches the first time any program
    // uses them, as every user's folders already hold them; one editor opened and closed first
    // brings the scratch folders to that state.
    {
        HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
        runMessageLoopUntil ([] { return ! processesStartedForThisRun().isEmpty(); }, 5000);
        runMessageLoopFor (1500);
    }
    // What that editor's helper wrote goes once its processes have ended, which takes its time on
    // a loaded machine; the count starts from the folders that stay.
    const auto helperFilesLeft = []
    {
        for (const auto& file : webViewFiles())
            if (file.contains ("_juce_linux_subprocess"))
                return true;
        return false;
    };
    runMessageLoopUntil ([&] { return processesStartedForThisRun().isEmpty() && ! helperFilesLeft(); }, 30000);
    const auto filesBefore = webViewFiles();

    for (int i = 0; i < 50; ++i)
    {
        const auto helpersBefore = webViewHelpersStartedForThisRun();
        HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
        // Each editor starts a helper of its own (a process, under a new name) ...
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            for (const auto& helper : webViewHelpersStartedForThisRun())
                if (! helpersBefore.contains (helper))
                    return true;
            return false;
        }, 5000)) << "no web view helper started for editor " << i;
        // ... and long enough for the helper to start WebKit and for WebKit to create its folders.
        runMessageLoopFor (i < 3 ? 1500 : 150);
    }
    // The editor sweeps once more when WebKit's processes have gone, which takes its time on a
    // loaded machine.
    runMessageLoopUntil ([&] { return processesStartedForThisRun().isEmpty() && webViewFiles() == filesBefore; }, 30000);

    EXPECT_EQ (processesStartedForThisRun(), juce::StringArray()) << processesStartedForThisRun().joinIntoString (", ");
    EXPECT_EQ (webViewFiles(), filesBefore) << "now: " << webViewFiles().joinIntoString (", ")
                                            << "; before: " << filesBefore.joinIntoString (", ");
}

// Processes that carry the mark of a test process started by this one (its scratch folders, and
// so its mark, lie below this process's temporary folder): what a killed host left running.
juce::StringArray processesLeftByChildHosts()
{
    const auto markPrefix = "KARVELON_TEST_PROCESS_MARK=" + juce::String (std::getenv ("TMPDIR")) + "/";
    juce::StringArray found;
    for (const auto pid : runningProcessIds())
        if (pid != ::getpid() && ! isZombie (pid))
            for (const auto& entry : processEnvironment (pid))
                if (entry.startsWith (markPrefix))
                    found.add (processName (pid) + " " + juce::String (pid));
    return found;
}

// Run only as the host that HelperProcessesEndWithAKilledHost starts and kills.
TEST_F (HostedEditorTest, DISABLED_KeepsTheEditorOpenUntilKilled)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
    runMessageLoopFor (120000);
}

// Plays a 220 Hz tone through the plug-in in real time, as a host's audio thread would: at a
// steady -12 dB (the lamp lit and still once it has risen), or swelling from -33 to -3 dB and back
// every 3 s (the lamp never still).
class ToneThread : public juce::Thread
{
public:
    ToneThread (juce::AudioPluginInstance& p, double rate, int blockSize, bool swellingLevel)
        : juce::Thread ("karvelon audio"), plugin (p), sampleRate (rate), swelling (swellingLevel),
          buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
    }

    ~ToneThread() override { stopThread (2000); }

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        const auto blockDuration = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (buffer.getNumSamples() / sampleRate));
        auto due = Clock::now();
        juce::MidiBuffer midi;
        while (! threadShouldExit())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
            {
                const auto t = (double) sample / sampleRate;
                const auto levelDb = swelling ? -18.0 + 15.0 * std::sin (juce::MathConstants<double>::twoPi * t / 3.0) : -12.0;
                const auto value = (float) (juce::Decibels::decibelsToGain (levelDb)
                                            * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, value);
            }
            plugin.processBlock (buffer, midi);
            due += blockDuration;
            std::this_thread::sleep_until (due);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    double sampleRate;
    bool swelling;
    juce::AudioBuffer<float> buffer;
    int64_t sample = 0;
};

// Run only by benchmarks/editor_cpu.py: the editor open with audio running and nobody touching
// it, for KARVELON_EDITOR_OPEN_SECONDS (30 by default) after the page is drawn, with a steady tone
// or, when KARVELON_EDITOR_SIGNAL is "swelling", a swelling one. The message loop
// waits for events as a host's does, so the host's own share is the editor's, not a poll's.
TEST_F (HostedEditorTest, DISABLED_KeepsTheEditorOpenWithAudioRunning)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    auto plugin = createInstance (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    if (auto* drive = parameterNamed (*plugin, "Drive"))
        drive->setValueNotifyingHost (0.6f);
    plugin->prepareToPlay (sampleRate, blockSize);
    const auto* signal = std::getenv ("KARVELON_EDITOR_SIGNAL");
    ToneThread audio (*plugin, sampleRate, blockSize, signal != nullptr && juce::String (signal) == "swelling");
    audio.startThread (juce::Thread::Priority::highest);

    HostWindow window (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded()));
    ASSERT_NE (window.editor, nullptr);
    const auto drawn = runMessageLoopUntil ([&]
    {
        const auto summary = summarise (screenshotOf (window));
        return summary.editorFillShare < 0.05 && summary.meanLuminance < 0.35 && summary.distinctColours > 8;
    }, 60000);
    ASSERT_TRUE (drawn) << "the page was not drawn";
    std::cout << "the page is drawn" << std::endl;

    const auto* seconds = std::getenv ("KARVELON_EDITOR_OPEN_SECONDS");
    const auto openFor = juce::RelativeTime::seconds (seconds != nullptr && *seconds != 0 ? std::atof (seconds) : 30.0);
    const auto end = juce::Time::getCurrentTime() + openFor;
    while (juce::Time::getCurrentTime() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);

    audio.stopThread (2000);
    window.editor.reset();
    plugin->releaseResources();
}

TEST (HostedEditorHostKilled, HelperProcessesEndWithTheHost)
{
    const auto tempFolder = juce::File (std::getenv ("TMPDIR"));
    const auto foldersBefore = tempFolder.findChildFiles (juce::File::findDirectories, false);

    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                 "--gtest_filter=HostedEditorTest.DISABLED_KeepsTheEditorOpenUntilKilled",
                                                 "--gtest_also_run_disabled_tests" },
                             0));

    // The web view's helper and WebKit's processes behind it are running.
    const auto helperAndWebKitRun = []
    {
        const auto processes = processesLeftByChildHosts();
        return processes.size() >= 2 && std::any_of (processes.begin(), processes.end(), isWebViewHelper);
    };
    const auto started = runMessageLoopUntil (helperAndWebKitRun, 30000);
    const auto runningBeforeKill = processesLeftByChildHosts();

    host.kill();
    host.waitForProcessToFinish (5000);
    EXPECT_TRUE (started) << runningBeforeKill.joinIntoString (", ");

    runMessageLoopUntil ([] { return processesLeftByChildHosts().isEmpty(); }, 5000);
    const auto survivors = processesLeftByChildHosts();
    EXPECT_TRUE (survivors.isEmpty()) << "still running after the host was killed: " << survivors.joinIntoString (", ");
    for (const auto& survivor : survivors)
        ::kill (survivor.fromLastOccurrenceOf (" ", false, false).getIntValue(), SIGKILL);

    // The killed host could not remove its scratch folders.
    for (const auto& folder : tempFolder.findChildFiles (juce::File::findDirectories, false))
        if (! foldersBefore.contains (folder))
            folder.deleteRecursively();
}

TEST (HostedEditorWithoutDisplay, HostKeepsRunningAndTheEditorComesAndGoes)
{
    // JUCE's VST3 host asks for an editor by creating one; without a display it must show the
    // message instead of starting a web view helper that dies and takes the host with it.
    const juce::String savedDisplay (std::getenv ("DISPLAY"));
    ::unsetenv ("DISPLAY");

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, builtBundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (plugin->hasEditor());
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        runMessageLoopFor (200);
    }
    EXPECT_EQ (processesStartedForThisRun(), juce::StringArray());

    if (savedDisplay.isNotEmpty())
        ::setenv ("DISPLAY", savedDisplay.toRawUTF8(), 1);
}

} // namespace
} // namespace karvelon::test
