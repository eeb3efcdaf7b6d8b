// The analysis report's picture, drawn by a Python script: what happens when the script cannot
// draw it. A stand-in matplotlib package, first on PYTHONPATH, plays each way of failing.
#include "tests/host/RenderCommand.h"

namespace karvelon::test
{
namespace
{
ChildCommand::Options withMatplotlib (const juce::File& standIns, const char* behaviour)
{
    const auto package = standIns.getChildFile (behaviour).getChildFile ("matplotlib");
    package.createDirectory();
    const juce::String code = juce::String (behaviour) == "missing"
        ? "raise ImportError('No module named matplotlib (hidden for the test)')\n"
        : juce::String (behaviour) == "broken"
        ? "raise RuntimeError('the font cache is broken')\n"
        : juce::String (behaviour) == "killed"
        ? "import os, signal, sys\n"
          "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + bytes(200))\n"
          "sys.stdout.buffer.flush()\n"
          "os.kill(os.getpid(), signal.SIGKILL)\n"
        : "import sys\nsys.stdout.buffer.write(b'not a picture')\nsys.exit(0)\n"; // "garbage"
    package.getChildFile ("__init__.py").replaceWithText (code);
    ChildCommand::Options options;
    options.environment = { "PYTHONPATH=" + package.getParentDirectory().getFullPathName().toStdString() };
    return options;
}
} // namespace

// Without matplotlib the figures are still measured and written: a warning, exit 0, and --demo
// goes on through every setting. Any other failure of the script is passed on in its own words,
// and a picture is kept only if it decodes: not one cut short by a signal, not one that is no PNG.
TEST_F (RenderCommandTest, ReportWithoutAPictureSaysWhyAndKeepsNoBrokenOne)
{
    const auto standIns = folder.getChildFile ("stand-ins");

    struct Case { const char* behaviour; int exitCode; juce::StringArray says; };
    const Case cases[] = {
        { "missing", 0, { "warning: no picture drawn", "python3-matplotlib", "analysis.json" } },
        { "broken", 1, { "the font cache is broken" } },
        { "killed", 1, { "signal 9" } },
        { "garbage", 1, { "no PNG that decodes" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        const auto report = folder.getChildFile (juce::String ("report-") + c.behaviour);
        const auto result = runRender ({ "--mode", "B", "--analyse", report.getFullPathName() }, withMatplotlib (standIns, c.behaviour));
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        for (const auto& part : c.says)
            EXPECT_TRUE (result.output.contains (part)) << "should say \"" << part << "\": " << result.output;
        if (c.exitCode != 0)
        {
            EXPECT_FALSE (result.output.contains ("install")) << "blames a missing matplotlib: " << result.output;
        }
        EXPECT_TRUE (juce::JSON::parse (report.getChildFile ("analysis.json")).isObject());
        EXPECT_EQ (namesIn (report).joinIntoString (" "), "analysis.json");
    }

    const auto demo = folder.getChildFile ("demo");
    const auto result = runRender ({ "--demo", demo.getFullPathName() }, withMatplotlib (standIns, "missing"));
    EXPECT_EQ (result.exitCode, 0) << result.output;
    for (const char* name : { "A-odd-drive30", "B-high-drive60", "C-drive60" })
    {
        EXPECT_NE (open (demo.getChildFile (juce::String (name) + ".wav")), nullptr) << name << ": " << result.output;
        EXPECT_TRUE (juce::JSON::parse (demo.getChildFile (juce::String (name) + ".json")).isObject()) << name;
        EXPECT_FALSE (demo.getChildFile (juce::String (name) + ".png").exists()) << name;
    }
    EXPECT_EQ (result.output.indexOf ("warning"), result.output.lastIndexOf ("warning")) << "one warning: " << result.output;
}

// Started by its bare name through PATH, as a user runs the installed command, from another folder:
// it still finds its report script (beside it here, in ../share/karvelon when installed).
TEST_F (RenderCommandTest, FindsItsReportScriptWhenStartedThroughPath)
{
    const auto tool = juce::File (KARVELON_RENDER_TOOL);
    auto options = withMatplotlib (folder.getChildFile ("stand-ins"), "missing");
    options.environment.push_back ("PATH=" + tool.getParentDirectory().getFullPathName().toStdString() + ":/usr/bin:/bin");
    options.workingDirectory = folder.getFullPathName().toStdString();
    const auto report = folder.getChildFile ("through-path");
    ChildCommand child ({ "/bin/sh", "-c", "exec karvelon-render --plugin '" + builtBundle().getFullPathName().toStdString()
                                                  + "' --mode B --analyse '" + report.getFullPathName().toStdString() + "'" },
                        options);
    const auto result = child.wait();
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (juce::String (result.output).contains ("neither beside")) << result.output;
    EXPECT_TRUE (juce::String (result.output).contains ("no picture drawn")) << result.output;
    EXPECT_TRUE (report.getChildFile ("analysis.json").existsAsFile());
}

} // namespace karvelon::test
