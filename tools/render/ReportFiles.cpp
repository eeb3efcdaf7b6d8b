#include "tools/render/ReportFiles.h"

#include "tools/render/AtomicOutputFile.h"

#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace karvelon::render
{
namespace
{
constexpr const char* scriptName = "analysis_report.py";
// Debian's interpreter, where python3-matplotlib installs; another python3 first on PATH may lack it.
constexpr const char* python = "/usr/bin/python3";

// The running program's own file. JUCE answers with the name the program was started by, taken
// relative to the working folder: for a command found through PATH, a file that is not there.
juce::File ownFile()
{
    const juce::File self ("/proc/self/exe");
    return self.isSymbolicLink() ? self.getLinkedTarget() : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

// The drawing script beside the tool (the build tree), or in the package's data folder next to
// the folder the tool is installed in (/usr/bin -> /usr/share/karvelon).
juce::File findScript()
{
    const auto tool = ownFile();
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

// The script's exit status for a matplotlib that cannot be imported (see analysis_report.py).
constexpr int noMatplotlib = 3;

struct ScriptRun
{
    bool started = false;
    int exitCode = -1;
    int signal = 0;
    juce::MemoryBlock output;
    juce::String errors;
};

// Runs the script with its standard output (the PNG) in a pipe and its standard error in a
// temporary file, read once it has ended: what it says is what the user needs to see when it
// fails, and a file cannot fill up and stall it the way a second pipe could.
ScriptRun runScript (const juce::StringArray& args)
{
    ScriptRun run;
    std::FILE* errors = std::tmpfile();
    int pipeEnds[2] = { -1, -1 };
    if (errors == nullptr || ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        if (errors != nullptr)
            std::fclose (errors);
        return run;
    }

    std::vector<std::string> strings;
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());
    std::vector<char*> argv;
    for (auto& arg : strings)
        argv.push_back (arg.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, ::fileno (errors), STDERR_FILENO);
    pid_t pid = -1;
    run.started = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (run.started)
    {
        char buffer[65536];
        for (;;)
        {
            const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            run.output.append (buffer, static_cast<size_t> (n));
        }
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED (status))
            run.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            run.signal = WTERMSIG (status);

        std::rewind (errors);
        juce::MemoryOutputStream text;
        for (int n; (n = static_cast<int> (std::fread (buffer, 1, sizeof (buffer), errors))) > 0;)
            text.write (buffer, static_cast<size_t> (n));
        run.errors = text.toUTF8().trim();
    }
    ::close (pipeEnds[0]);
    std::fclose (errors);
    return run;
}

// The script sends the PNG to its standard output, so that the file is put in place here, whole or
// not at all, as every file this tool writes, and only once it is known to decode.
juce::String drawPicture (const juce::File& json, const juce::File& png, juce::String& warning)
{
    const auto script = findScript();
    if (script == juce::File())
        return juce::String ("cannot draw ") + png.getFullPathName() + ": " + scriptName + " is neither beside karvelon-render nor in ../share/karvelon";

    const auto run = runScript ({ python, script.getFullPathName(), json.getFullPathName(), "-" });
    const auto failed = [&] (const juce::String& why) {
        return "drawing " + png.getFullPathName() + " failed: " + why + (run.errors.isEmpty() ? juce::String() : ":\n" + run.errors);
    };
    if (! run.started)
        return juce::String ("cannot draw ") + png.getFullPathName() + ": " + python + " did not start";
    if (run.exitCode == noMatplotlib)
    {
        // matplotlib is only suggested by the package: the figures are all in the JSON.
        warning = "no picture drawn: " + run.errors + "; the figures are in " + json.getFileName();
        return {};
    }
    const auto command = juce::String (python) + " " + script.getFullPathName();
    if (run.signal != 0)
        return failed (command + " was ended by signal " + juce::String (run.signal) + " (" + juce::String (::strsignal (run.signal)) + ")");
    if (run.exitCode != 0)
        return failed (command + " exited with " + juce::String (run.exitCode));

    juce::MemoryInputStream picture (run.output, false);
    juce::PNGImageFormat pngFormat;
    if (! pngFormat.canUnderstand (picture) || ! (picture.setPosition (0), pngFormat.decodeImage (picture).isValid()))
        return failed (command + " gave no PNG that decodes (" + juce::String (run.output.getSize()) + " bytes)");

    AtomicOutputFile output (png);
    if (auto error = output.open(); error.isNotEmpty())
        return error;
    if (! output.createStream()->write (run.output.getData(), run.output.getSize()))
        return output.abandon ("the PNG could not be written");
    return output.commit();
}
} // namespace

juce::String writeAnalysisReport (const juce::File& folder, const juce::String& baseName, const AnalysisReport& report,
                                  juce::String& warning)
{
    const auto json = folder.getChildFile (baseName + ".json");
    if (auto error = writeText (json, toJson (report)); error.isNotEmpty())
        return error;
    return drawPicture (json, folder.getChildFile (baseName + ".png"), warning);
}

} // namespace karvelon::render
