#include "tools/render/ReportFiles.h"

#include "tools/render/AtomicOutputFile.h"

namespace karvelon::render
{
namespace
{
constexpr const char* scriptName = "analysis_report.py";
// Debian's interpreter, where python3-matplotlib installs; another python3 first on PATH may lack it.
constexpr const char* python = "/usr/bin/python3";

// The drawing script beside the tool (the build tree), or in the package's data folder next to
// the folder the tool is installed in (/usr/bin -> /usr/share/karvelon).
juce::File findScript()
{
    const auto tool = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const juce::File places[] { tool.getSiblingFile (scriptName),
                                tool.getParentDirectory().getSiblingFile ("share").getChildFile ("karvelon").getChildFile (scriptName) };
    for (const auto& place : places)
        if (place.existsAsFile())
            return place;
    return {};
}

juce::String writeText (const juce::File& file, const juce::String& text)
{
    AtomicOutputFile output (file);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    {
        auto stream = output.createStream();
        stream->writeText (text, false, false, "\n");
    }
    return output.commit();
}

// Runs the script on the written JSON; it sends the PNG to its standard output, so that the file
// is put in place here, whole or not at all, as every file this tool writes.
juce::String drawPicture (const juce::File& json, const juce::File& png)
{
    const auto script = findScript();
    if (script == juce::File())
        return juce::String ("cannot draw ") + png.getFullPathName() + ": " + scriptName + " is neither beside karvelon-render nor in ../share/karvelon";

    // matplotlib is only suggested by the package, so a missing one is the likely cause.
    const auto whatToInstall = "install Debian's python3-matplotlib to draw the report; its figures are in " + json.getFileName();

    juce::ChildProcess child;
    if (! child.start (juce::StringArray { python, script.getFullPathName(), json.getFullPathName(), "-" }, juce::ChildProcess::wantStdOut))
        return juce::String ("cannot draw ") + png.getFullPathName() + ": " + python + " did not start (" + whatToInstall + ")";

    juce::MemoryOutputStream picture;
    char buffer[65536];
    for (int n; (n = child.readProcessOutput (buffer, sizeof (buffer))) > 0;)
        picture.write (buffer, static_cast<size_t> (n));
    child.waitForProcessToFinish (60000);
    if (const auto code = child.getExitCode(); code != 0 || picture.getDataSize() == 0)
        return "drawing " + png.getFullPathName() + " failed (" + python + " " + script.getFullPathName() + " exited with "
               + juce::String (code) + "; " + whatToInstall + ")";

    AtomicOutputFile output (png);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    if (! output.createStream()->write (picture.getData(), picture.getDataSize()))
        return output.abandon ("the PNG could not be written");
    return output.commit();
}
} // namespace

juce::String writeAnalysisReport (const juce::File& folder, const juce::String& baseName, const AnalysisReport& report)
{
    const auto json = folder.getChildFile (baseName + ".json");
    if (auto error = writeText (json, toJson (report)); error.isNotEmpty())
        return error;
    return drawPicture (json, folder.getChildFile (baseName + ".png"));
}

} // namespace karvelon::render
